// A scripted PC station on a socket-pair front end, for tests: sends bytes,
// reads the line back (decoding the in-band marks), follows CTS, and performs
// the PC's side of a transaction the way the engine's link does.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "platform/serial/serial_line.h"
#include "sim/front_end.h"

namespace sim {

class CScriptedPc {
public:
    struct RxByte {
        uint8_t byte;
        bool framingError;
    };
    struct Result {
        bool echoOk = false;
        std::optional<std::vector<uint8_t>> reply;
    };

    explicit CScriptedPc(SocketPairPcEnd end) : end_(std::move(end)) {}

    void Send(const std::vector<uint8_t>& bytes);
    std::optional<RxByte> ReadByte(int64_t timeoutMs);
    // The next complete frame on the line (bytes 0xF0 and above between frames
    // skipped); nullopt when none completes in time or a framing error cuts it.
    // A frame still arriving at the deadline is kept for the next read to finish.
    std::optional<std::vector<uint8_t>> ReadFrame(int64_t timeoutMs);
    // Discards what arrives, and a frame partly read, until the line has been
    // quiet for `quietMs`.
    void Drain(int64_t quietMs);
    bool Cts();  // the latest state on the CTS channel
    bool WaitCts(bool high, int64_t timeoutMs);
    // Takes the bus (CTS high, 0xFF and its echo), sends `frame`, reads its echo
    // and, when asked, the reply to 0x0000 within `replyTimeoutMs`.
    Result Transact(const std::vector<uint8_t>& frame, bool wantReply, int64_t replyTimeoutMs = 50);
    int DataFd() const { return end_.data.Get(); }

private:
    bool Fill(int64_t timeoutMs);

    SocketPairPcEnd end_;
    platform::ParmrkDecoder decoder_;
    std::deque<RxByte> rx_;        // decoded, not yet read
    std::vector<uint8_t> partial_;  // the start of a frame a read's deadline cut
    bool cts_ = false;
    bool ctsKnown_ = false;
};

}  // namespace sim
