#pragma once
// The bus port's view of its serial line: raw bytes in and out, framing errors
// told apart from data, and the CTS line that says whether the bus interface
// is present and free. A real tty, a pseudo-terminal whose CTS comes from the
// bus simulator's side channel, and a socket pair for in-process tests are
// interchangeable behind this interface.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/serial/cts_channel.h"
#include "platform/sync/event.h"

namespace platform {

// One received item: a data byte, or a line condition at that place in the stream.
struct LineRx {
    enum class Kind : uint8_t {
        Data,          // a byte received without error
        FramingError,  // the UART saw a byte without its stop bit (byte = what it read)
        Break,         // the line was held low for longer than a byte
    };
    Kind kind = Kind::Data;
    uint8_t byte = 0;
};

// Undoes the in-band marking of a line read with PARMRK (and INPCK, without
// IGNPAR): a data byte 0xFF arrives as FF FF, a byte with a framing error or a
// break as FF 00 b. The marking may be split across reads, so the decoder keeps
// its state between calls. An FF followed by anything else is taken as a data
// byte 0xFF followed by that byte.
class ParmrkDecoder {
public:
    // Feeds one raw byte; stores 0, 1 or 2 completed items in out and returns
    // their number. An FF 00 b sequence comes out as Kind::FramingError with
    // byte b; the line decides whether it was really a break.
    int Feed(uint8_t raw, LineRx out[2]);
    // True while a marking sequence is open (one more item may come out of the
    // next byte than it holds).
    bool MidSequence() const { return state_ != State::Normal; }
    void Reset() { state_ = State::Normal; }

private:
    enum class State : uint8_t { Normal, AfterFF, AfterFF00 };
    State state_ = State::Normal;
};

class SerialLine {
public:
    virtual ~SerialLine() = default;
    SerialLine() = default;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Readable (POLLIN) when received bytes wait; the receive thread polls it.
    virtual int DataFd() const = 0;
    // Reads what has arrived without waiting, decoded; returns the number of
    // items stored (0 when nothing is there). Returns 0 and sets *closed when
    // the other side is gone for good.
    virtual size_t Read(LineRx* out, size_t max, bool* closed) = 0;
    // True when the last Read took all the line held (it read less than it had
    // room for): another read now would find nothing, and the receive thread
    // need not ask. False when it cannot tell.
    bool ReadDrained() const { return drained_; }
    // How long one byte takes on the line (ns) when the line keeps a known
    // pace, so that the rest of a frame cannot come sooner; 0 when the line
    // has no pace of its own (a socket pair carries what it is given at once).
    virtual int64_t ByteNs() const { return 0; }
    // Writes every byte, waiting while the output is full, at most timeoutMs in
    // all; false when the line failed or the time ran out.
    virtual bool Write(const uint8_t* data, size_t count, int64_t timeoutMs = 1000) = 0;

    // CTS now (true on a line that has no CTS at all).
    bool IsCtsHigh();
    // True once for every CTS change seen since the last call (by anyone);
    // *high (when given) receives CTS now.
    bool TakeCtsChange(bool* high = nullptr);
    // Descriptors that become readable when CTS may have changed; the receive
    // thread adds them to its poll and then calls TakeCtsChange. By default
    // those of the CTS channel, when the line has one.
    virtual std::vector<int> CtsFds() const;
    // When CTS changes are not announced by a descriptor: how often (ms) the
    // receive thread should look; 0 when they are announced (or there is no CTS).
    virtual int CtsPollIntervalMs() const { return 0; }

    // Framing errors and breaks reported by the line so far (for diagnostics).
    uint64_t FramingErrors() const;

protected:
    // Reads the CTS source (non-blocking); returns the current state. By
    // default the CTS channel's state, or high without one.
    virtual bool ReadCts() { return ctsChannel_ ? ctsChannel_->Read() : true; }
    // CTS comes from the bus simulator's side channel.
    void SetCtsChannel(std::unique_ptr<CtsChannel> channel) { ctsChannel_ = std::move(channel); }
    int CtsChangeFd() const { return ctsChange_.Fd(); }
    // For implementations: a change was seen by other means (a wait thread).
    void NoteCtsChange();
    void CountFramingError();
    // Reads what waits on a non-blocking descriptor (a stream socket, or a tty
    // with VMIN and VTIME 0) and decodes it; see Read.
    size_t ReadMarkedFd(int fd, bool socket, LineRx* out, size_t max, bool* closed);
    // Decodes raw bytes of a PARMRK-marked stream into out (which holds at
    // least count + 1 items) and counts the framing errors and breaks.
    size_t DecodeMarked(const uint8_t* raw, size_t count, LineRx* out);
    // Tells what a marked byte was; a line that can tell breaks apart overrides it.
    virtual LineRx::Kind ClassifyMarked(uint8_t /*byte*/) { return LineRx::Kind::FramingError; }

    bool drained_ = false;

private:
    // Reads CTS; a change is noted, and announced on the change descriptor
    // when announce is set (the receive thread, which takes the change at
    // once, needs no wake-up).
    void Refresh(bool announce);

    std::mutex ctsMutex_;
    bool ctsKnown_ = false;
    bool cts_ = true;
    bool ctsChanged_ = false;
    bool ctsAnnounced_ = false;  // ctsChange_ is set
    FdEvent ctsChange_;
    ParmrkDecoder decoder_;
    std::unique_ptr<CtsChannel> ctsChannel_;
    mutable std::mutex countMutex_;
    uint64_t framingErrors_ = 0;
};

}  // namespace platform
