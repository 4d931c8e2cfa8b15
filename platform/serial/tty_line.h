#pragma once
// Serial lines on a terminal device: a real serial port (CTS from the modem
// lines) and a pseudo-terminal of the bus simulator (CTS from its side
// channel). Both are set raw 19200 8N1 without flow control, DTR and RTS off,
// with framing errors marked in-band (PARMRK) and decoded. A real port is opened
// exclusively; a pseudo-terminal is not (see WantsExclusiveMode).

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/fs/unique_fd.h"
#include "platform/serial/serial_line.h"

namespace platform {

class TtyLine : public SerialLine {
public:
    // Opens and configures the device; nullptr with *error set when it fails.
    static std::unique_ptr<TtyLine> Open(const std::string& device, std::string* error);
    ~TtyLine() override;

    int DataFd() const override { return fd_.Get(); }
    size_t Read(LineRx* out, size_t max, bool* closed) override;
    bool Write(const uint8_t* data, size_t count, int64_t timeoutMs = 1000) override;
    std::vector<int> CtsFds() const override;
    int CtsPollIntervalMs() const override;
    // The line is set to 19200 baud, 8N1: ten bits a byte.
    int64_t ByteNs() const override { return kByteNs; }
    static constexpr int64_t kByteNs = 10 * 1000000000LL / 19200;

protected:
    explicit TtyLine(UniqueFd fd);
    // Opens the device (exclusively where it should be) and applies the line settings; an invalid
    // descriptor with *error set when that fails.
    static UniqueFd OpenConfigured(const std::string& device, std::string* error);
    static bool Configure(int fd, std::string* error);
    bool ReadCts() override;
    // Tells a break from a framing error on a marked zero byte.
    LineRx::Kind ClassifyMarked(uint8_t byte) override;

    UniqueFd fd_;

private:
    void StartModemWatch();
    void ModemWatch();

    bool hasModemLines_ = false;
    std::atomic<bool> polling_{false};
    std::atomic<bool> stopWatch_{false};
    std::atomic<bool> watchDone_{true};
    std::thread watcher_;
    bool haveIcount_ = false;
    int lastBreaks_ = 0;
    int pendingBreaks_ = 0;
};

// A pseudo-terminal without modem lines. With a CTS channel its CTS is what the
// simulator publishes there; without one CTS is always high.
class PtyLine final : public TtyLine {
public:
    static std::unique_ptr<PtyLine> Open(const std::string& device, const std::string& ctsChannel,
                                         std::string* error);
    int CtsPollIntervalMs() const override { return 0; }

protected:
    LineRx::Kind ClassifyMarked(uint8_t) override { return LineRx::Kind::FramingError; }

private:
    explicit PtyLine(UniqueFd fd) : TtyLine(std::move(fd)) {}
};

// Whether a terminal device is put in exclusive mode (TIOCEXCL) when the line opens.
// A real serial port is, so that no second program garbles the bus. A pseudo-terminal
// is not: the flag belongs to the terminal, which lives on while the simulator holds
// its other side, and a killed engine closes without clearing it, so every later start
// would find its port "busy". Told by the file system of the node (devpts) or the
// device's major number (pseudo-terminal slaves).
bool WantsExclusiveMode(unsigned deviceMajor, long fileSystemMagic);
// The same for an open descriptor; true when it cannot be told.
bool WantsExclusiveMode(int fd);

// Writes all bytes to a non-blocking descriptor, waiting for room at most timeoutMs.
bool WriteAllFd(int fd, const uint8_t* data, size_t count, int64_t timeoutMs, bool socket);

}  // namespace platform
