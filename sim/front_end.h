// Front ends: how the PC station reaches the simulated line. A pseudo-terminal
// (the engine opens its slave as its serial port, CTS on a Unix socket beside
// it) or a socket pair for in-process tests (CTS on a second socket pair).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/fs/unique_fd.h"

namespace sim {

using platform::UniqueFd;

// CTS bytes on every side channel: one byte per state, the current state first.
constexpr uint8_t kCtsHighByte = '1';
constexpr uint8_t kCtsLowByte = '0';

// In-band marking on the socket-pair stream towards the PC (the termios PARMRK
// form): a data byte 0xFF arrives as FF FF, a byte with a framing error as FF 00 b.
void AppendMarked(std::vector<uint8_t>& out, uint8_t byte, bool framingError);

class CSimFrontEnd {
public:
    virtual ~CSimFrontEnd() = default;
    // Descriptors the bus thread waits on for input.
    virtual std::vector<int> PollFds() const = 0;
    // `fd` is readable: bytes the PC wrote are appended to `pcBytes`.
    virtual void OnReadable(int fd, std::vector<uint8_t>& pcBytes) = 0;
    // A byte on the line reaches the PC (its own bytes included).
    virtual void Deliver(uint8_t byte, bool framingError) = 0;
    virtual void PublishCts(bool high) = 0;
    // Whether the PC can hear a framing error here: the socket pair marks one
    // in-band; a pseudo-terminal has no way to (see CPtyFrontEnd).
    virtual bool CarriesFramingErrors() const = 0;
    // A PC is still on it (a socket pair whose PC end was closed has none).
    virtual bool Open() const { return true; }
};

// The PC's side of a socket-pair front end, owned by the test or the bus link.
struct SocketPairPcEnd {
    UniqueFd data;  // stream: write raw bytes; read line bytes in the marked form above
    UniqueFd cts;   // stream: read one byte per CTS state ('1' high, '0' low), current state first
};

class CSocketPairFrontEnd : public CSimFrontEnd {
public:
    // Creates both pairs; the PC's ends go to `pcEnd`.
    CSocketPairFrontEnd(SocketPairPcEnd& pcEnd, bool ctsHigh);
    std::vector<int> PollFds() const override;
    void OnReadable(int fd, std::vector<uint8_t>& pcBytes) override;
    void Deliver(uint8_t byte, bool framingError) override;
    void PublishCts(bool high) override;
    bool CarriesFramingErrors() const override { return true; }
    bool Open() const override { return !dead_; }

private:
    UniqueFd data_;
    UniqueFd cts_;
    bool dead_ = false;
};

// Publishes CTS on a Unix stream socket: every client gets the current state
// at once and one byte per change after that.
class CCtsPublisher {
public:
    CCtsPublisher(std::string path, bool high);
    ~CCtsPublisher();
    const std::string& Path() const { return path_; }
    int ListenFd() const { return listen_.Get(); }
    void Accept();
    void Publish(bool high);

private:
    std::string path_;
    UniqueFd listen_;
    std::vector<UniqueFd> clients_;
    bool high_;
};

// A pseudo-terminal carries data bytes only: under the PC's PARMRK a data 0xFF
// arrives doubled, `FF 00 b` written here would arrive as three data bytes, and a
// break written to the master arrives as nothing. So the PC hears a byte with a
// framing error as the plain byte.
class CPtyFrontEnd : public CSimFrontEnd {
public:
    // Opens a pseudo-terminal and the CTS socket `ctsPath`. Throws std::runtime_error.
    CPtyFrontEnd(const std::string& ctsPath, bool ctsHigh);
    const std::string& SlavePath() const { return slavePath_; }
    const std::string& CtsPath() const { return cts_.Path(); }
    std::vector<int> PollFds() const override;
    void OnReadable(int fd, std::vector<uint8_t>& pcBytes) override;
    void Deliver(uint8_t byte, bool framingError) override;
    void PublishCts(bool high) override;
    bool CarriesFramingErrors() const override { return false; }

private:
    UniqueFd master_;
    UniqueFd slave_;  // held open so that the engine may close and reopen the slave
    std::string slavePath_;
    CCtsPublisher cts_;
};

}  // namespace sim
