#include "platform/serial/tty_line.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <termios.h>
#include <unistd.h>

#include <mutex>

#include "platform/log/log_hook.h"
#include "platform/time/clock.h"

namespace platform {
namespace {

// TIOCMIWAIT blocks until a modem line changes; the only way to end it early
// is a signal. The watcher thread is woken with this one, whose handler does
// nothing and is installed without SA_RESTART.
int WakeSignal() {
    return SIGRTMIN + 5;
}

void IgnoreWake(int) {}

bool InstallWakeHandler() {
    static bool installed = [] {
        struct sigaction old {};
        if (sigaction(WakeSignal(), nullptr, &old) != 0) return false;
        if (old.sa_handler == IgnoreWake) return true;
        if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) return false;
        struct sigaction sa {};
        sa.sa_handler = IgnoreWake;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        return sigaction(WakeSignal(), &sa, nullptr) == 0;
    }();
    return installed;
}

std::string Errno(const std::string& what) {
    return what + ": " + strerror(errno);
}

constexpr long kDevptsMagic = 0x1cd1;

}  // namespace

bool WantsExclusiveMode(unsigned deviceMajor, long fileSystemMagic) {
    if (fileSystemMagic == kDevptsMagic) return false;
    // Slaves of the Unix98 pseudo-terminals (136-143) and of the old BSD ones (3), for a
    // node made outside devpts.
    if (deviceMajor >= 136 && deviceMajor <= 143) return false;
    if (deviceMajor == 3) return false;
    return true;
}

bool WantsExclusiveMode(int fd) {
    struct stat st {};
    struct statfs fs {};
    if (fstat(fd, &st) != 0 || fstatfs(fd, &fs) != 0) return true;
    return WantsExclusiveMode(major(st.st_rdev), static_cast<long>(fs.f_type));
}

bool WriteAllFd(int fd, const uint8_t* data, size_t count, int64_t timeoutMs, bool socket) {
    const int64_t deadline = NowMs() + timeoutMs;
    while (count > 0) {
        ssize_t n =
            socket ? send(fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT) : write(fd, data, count);
        if (n > 0) {
            data += n;
            count -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const int64_t left = deadline - NowMs();
        if (left <= 0) return false;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, static_cast<int>(left > 10 ? 10 : left));
    }
    return true;
}

TtyLine::TtyLine(UniqueFd fd) : fd_(std::move(fd)) {}

TtyLine::~TtyLine() {
    if (watcher_.joinable()) {
        stopWatch_ = true;
        while (!watchDone_) {
            pthread_kill(watcher_.native_handle(), WakeSignal());
            usleep(2000);
        }
        watcher_.join();
    }
}

bool TtyLine::Configure(int fd, std::string* error) {
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        if (error) *error = Errno("not a terminal");
        return false;
    }
    cfmakeraw(&t);
    // Framing errors (and breaks) come in-band as FF 00 b and a data byte FF as
    // FF FF; INPCK is what makes the line discipline mark them. Parity itself
    // stays off (no PARENB), so INPCK checks nothing else.
    t.c_iflag = INPCK | PARMRK;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = CS8 | CREAD | CLOCAL;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        if (error) *error = Errno("cannot set line settings");
        return false;
    }
    tcflush(fd, TCIOFLUSH);
    return true;
}

UniqueFd TtyLine::OpenConfigured(const std::string& device, std::string* error) {
    UniqueFd fd(open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        if (error) *error = Errno("cannot open " + device);
        return fd;
    }
    if (WantsExclusiveMode(fd.Get()) && ioctl(fd.Get(), TIOCEXCL) != 0) {
        if (error) *error = Errno("cannot open " + device + " exclusively");
        return UniqueFd();
    }
    if (!Configure(fd.Get(), error)) return UniqueFd();
    return fd;
}

std::unique_ptr<TtyLine> TtyLine::Open(const std::string& device, std::string* error) {
    UniqueFd fd = OpenConfigured(device, error);
    if (!fd.Valid()) return nullptr;
    std::unique_ptr<TtyLine> line(new TtyLine(std::move(fd)));
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(line->fd_.Get(), TIOCMBIC, &bits);
    int status = 0;
    line->hasModemLines_ = ioctl(line->fd_.Get(), TIOCMGET, &status) == 0;
    serial_icounter_struct ic{};
    if (ioctl(line->fd_.Get(), TIOCGICOUNT, &ic) == 0) {
        line->haveIcount_ = true;
        line->lastBreaks_ = ic.brk;
    }
    if (line->hasModemLines_) line->StartModemWatch();
    return line;
}

void TtyLine::StartModemWatch() {
    if (!InstallWakeHandler()) {
        PlatformLog('p', "Serial: CTS changes are polled (no wake signal for TIOCMIWAIT)");
        polling_ = true;
        return;
    }
    watchDone_ = false;
    watcher_ = std::thread([this] { ModemWatch(); });
}

void TtyLine::ModemWatch() {
    // Only the wake signal may interrupt this thread.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, WakeSignal());
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    while (!stopWatch_) {
        if (ioctl(fd_.Get(), TIOCMIWAIT, TIOCM_CTS) == 0) {
            NoteCtsChange();
            continue;
        }
        if (errno == EINTR) continue;
        // The driver cannot wait for modem changes (or the device went away):
        // the receive thread looks at CTS on its own from now on.
        PlatformLog('p', "Serial: CTS changes are polled (TIOCMIWAIT: %s)", strerror(errno));
        polling_ = true;
        NoteCtsChange();
        break;
    }
    watchDone_ = true;
}

std::vector<int> TtyLine::CtsFds() const {
    if (!hasModemLines_) return SerialLine::CtsFds();
    return {CtsChangeFd()};
}

int TtyLine::CtsPollIntervalMs() const {
    return hasModemLines_ && polling_ ? 10 : 0;
}

bool TtyLine::ReadCts() {
    if (!hasModemLines_) return SerialLine::ReadCts();
    int status = 0;
    if (ioctl(fd_.Get(), TIOCMGET, &status) != 0) return false;  // the device is gone
    return (status & TIOCM_CTS) != 0;
}

LineRx::Kind TtyLine::ClassifyMarked(uint8_t byte) {
    // A break reads as a zero byte with a framing error; the driver's counters
    // tell which of the two it was.
    if (byte != 0) return LineRx::Kind::FramingError;
    if (!haveIcount_) return LineRx::Kind::Break;
    serial_icounter_struct ic{};
    if (ioctl(fd_.Get(), TIOCGICOUNT, &ic) == 0) {
        pendingBreaks_ += ic.brk - lastBreaks_;
        lastBreaks_ = ic.brk;
    }
    if (pendingBreaks_ > 0) {
        --pendingBreaks_;
        return LineRx::Kind::Break;
    }
    return LineRx::Kind::FramingError;
}

size_t TtyLine::Read(LineRx* out, size_t max, bool* closed) {
    return ReadMarkedFd(fd_.Get(), false, out, max, closed);
}

bool TtyLine::Write(const uint8_t* data, size_t count, int64_t timeoutMs) {
    return WriteAllFd(fd_.Get(), data, count, timeoutMs, false);
}

std::unique_ptr<PtyLine> PtyLine::Open(const std::string& device, const std::string& ctsChannel,
                                       std::string* error) {
    UniqueFd fd = OpenConfigured(device, error);
    if (!fd.Valid()) return nullptr;
    std::unique_ptr<PtyLine> line(new PtyLine(std::move(fd)));
    if (!ctsChannel.empty()) {
        auto channel = std::make_unique<CtsChannel>();
        if (!channel->Connect(ctsChannel, 1000, error)) return nullptr;
        line->SetCtsChannel(std::move(channel));
    }
    return line;
}

}  // namespace platform
