/*
 * Joins the simulated bus line to a PC-side program in one of two ways. The first uses two Unix
 * socket pairs, one carrying data and one carrying CTS state as single bytes. The second uses a
 * pseudo-terminal, with CTS published over a listening Unix socket. The caller polls the
 * descriptors from PollFds and calls OnReadable when one is ready, which appends the PC's bytes to
 * pcBytes. It calls Deliver for each byte the line carries to the PC and PublishCts when CTS
 * changes. No write ever blocks: when the receiver is not reading, bytes are dropped, as on a real
 * line.
 */
#include "sim/front_end.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sim {

// Escapes bytes in the style of termios PARMRK so a framing error can travel in-band. For example,
// 0x41 gives 41, 0xFF gives FF FF, and 0x41 with a framing error gives FF 00 41. A reader seeing
// FF can therefore tell a literal byte from an error mark by the byte that follows.
void AppendMarked(std::vector<uint8_t>& out, uint8_t byte, bool framingError) {
    if (framingError) {
        out.insert(out.end(), {0xFF, 0x00, byte});
    } else if (byte == 0xFF) {
        out.insert(out.end(), {0xFF, 0xFF});
    } else {
        out.push_back(byte);
    }
}

namespace {

// Reads errno, so it must be built right after the failing call.
std::runtime_error SysError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// Only the simulator's end is made non-blocking; the PC's end stays as created.
void MakeSocketPair(UniqueFd& simEnd, UniqueFd& pcEnd) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw SysError("socketpair");
    simEnd.Reset(fds[0]);
    pcEnd.Reset(fds[1]);
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
}

// Writes without blocking; false when the peer is gone. A full buffer drops the bytes:
// a station that does not listen misses what passes on the line.
bool WriteSome(int fd, const uint8_t* p, size_t n) {
    // EAGAIN drops the unsent rest but still reports the peer as alive. Any other error, such as
    // EPIPE, reports it gone. MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

uint8_t CtsByte(bool high) {
    return high ? kCtsHighByte : kCtsLowByte;
}

}  // namespace

// ---- socket pair -------------------------------------------------------------

CSocketPairFrontEnd::CSocketPairFrontEnd(SocketPairPcEnd& pcEnd, bool ctsHigh) {
    MakeSocketPair(data_, pcEnd.data);
    // The first CTS byte waits in the socket buffer until the PC reads it, so the state is known
    // before any traffic.
    MakeSocketPair(cts_, pcEnd.cts);
    PublishCts(ctsHigh);
}

std::vector<int> CSocketPairFrontEnd::PollFds() const {
    // Once the PC has gone, nothing is polled.
    if (dead_) return {};
    return {data_.Get()};
}

void CSocketPairFrontEnd::OnReadable(int fd, std::vector<uint8_t>& pcBytes) {
    if (fd != data_.Get()) return;
    uint8_t buf[512];
    // The descriptor is non-blocking, so the loop drains it until EAGAIN. A return of 0 is end of
    // file.
    for (;;) {
        ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            pcBytes.insert(pcBytes.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            dead_ = true;  // the PC closed its end
        return;
    }
}

void CSocketPairFrontEnd::Deliver(uint8_t byte, bool framingError) {
    if (dead_) return;
    std::vector<uint8_t> out;
    AppendMarked(out, byte, framingError);
    // A full buffer only loses bytes; only a real write error marks the PC gone.
    if (!WriteSome(data_.Get(), out.data(), out.size())) dead_ = true;
}

void CSocketPairFrontEnd::PublishCts(bool high) {
    const uint8_t b = CtsByte(high);
    // The result is ignored: a lost CTS byte never marks the front end dead.
    WriteSome(cts_.Get(), &b, 1);
}

// ---- CTS publisher -------------------------------------------------------------

CCtsPublisher::CCtsPublisher(std::string path, bool high) : path_(std::move(path)), high_(high) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its terminating null must fit in sun_path.
    if (path_.empty() || path_.size() >= sizeof addr.sun_path)
        throw std::runtime_error("CTS socket path too long: " + path_);
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    listen_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listen_.Valid()) throw SysError("socket");
    ::unlink(path_.c_str());  // a stale socket of an earlier run
    if (::bind(listen_.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        throw SysError("bind " + path_);
    if (::listen(listen_.Get(), 8) != 0) throw SysError("listen " + path_);
}

CCtsPublisher::~CCtsPublisher() {
    ::unlink(path_.c_str());
}

void CCtsPublisher::Accept() {
    for (;;) {
        // Drains every pending connection. Each new client is sent the current state at once, so
        // it need not wait for a change. A client whose first byte cannot be written is not kept.
        int c = ::accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) return;
        UniqueFd client(c);
        const uint8_t b = CtsByte(high_);
        if (WriteSome(client.Get(), &b, 1)) clients_.push_back(std::move(client));
    }
}

void CCtsPublisher::Publish(bool high) {
    // Stored so that clients accepted later get the latest state.
    high_ = high;
    const uint8_t b = CtsByte(high);
    // The list is rebuilt from the clients whose write succeeded; the others are dropped.
    std::vector<UniqueFd> alive;
    for (auto& c : clients_)
        if (WriteSome(c.Get(), &b, 1)) alive.push_back(std::move(c));
    clients_ = std::move(alive);
}

// ---- pseudo-terminal -------------------------------------------------------------

CPtyFrontEnd::CPtyFrontEnd(const std::string& ctsPath, bool ctsHigh) : cts_(ctsPath, ctsHigh) {
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!master_.Valid()) throw SysError("posix_openpt");
    if (::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0)
        throw SysError("grantpt/unlockpt");
    char name[128];
    if (::ptsname_r(master_.Get(), name, sizeof name) != 0) throw SysError("ptsname_r");
    slavePath_ = name;
    // The simulator holds the slave open itself, so reads on the master never see EIO when the
    // engine closes its side.
    slave_.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave_.Valid()) throw SysError("open " + slavePath_);
    // Raw from the start: a cooked slave would echo the line back into the master
    // before the engine has set its own modes.
    termios t{};
    if (::tcgetattr(slave_.Get(), &t) == 0) {
        ::cfmakeraw(&t);
        ::cfsetispeed(&t, B19200);
        ::cfsetospeed(&t, B19200);
        ::tcsetattr(slave_.Get(), TCSANOW, &t);
    }
}

std::vector<int> CPtyFrontEnd::PollFds() const {
    // The master carries data, and the listening socket accepts CTS subscribers.
    return {master_.Get(), cts_.ListenFd()};
}

void CPtyFrontEnd::OnReadable(int fd, std::vector<uint8_t>& pcBytes) {
    if (fd == cts_.ListenFd()) {
        cts_.Accept();
        return;
    }
    if (fd != master_.Get()) return;
    uint8_t buf[512];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            pcBytes.insert(pcBytes.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;  // EAGAIN; EIO cannot happen while we hold the slave open
    }
}

// A pty carries raw bytes only, so the framing-error flag is dropped.
void CPtyFrontEnd::Deliver(uint8_t byte, bool /*framingError: cannot be carried*/) {
    for (;;) {
        ssize_t w = ::write(master_.Get(), &byte, 1);
        if (w == 1) return;
        if (w < 0 && errno == EINTR) continue;
        return;  // nobody reads the slave: the byte passes unheard
    }
}

void CPtyFrontEnd::PublishCts(bool high) {
    cts_.Publish(high);
}

}  // namespace sim
