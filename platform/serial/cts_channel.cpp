#include "platform/serial/cts_channel.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

namespace platform {

bool CtsChannel::Connect(const std::string& path, int64_t waitMs, std::string* error) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        if (error) *error = "CTS channel path unusable: " + path;
        return false;
    }
    memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.Valid() ||
        connect(fd.Get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        if (error) *error = "cannot connect to CTS channel " + path + ": " + strerror(errno);
        return false;
    }
    fd_ = std::move(fd);
    alive_ = true;
    // The publisher sends the current state as soon as it accepts us.
    pollfd p{fd_.Get(), POLLIN, 0};
    poll(&p, 1, static_cast<int>(waitMs));
    Read();
    return true;
}

bool CtsChannel::Read() {
    if (!alive_ || !fd_.Valid()) return high_;
    unsigned char buf[64];
    for (;;) {
        ssize_t n = recv(fd_.Get(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            for (ssize_t i = 0; i < n; ++i) {
                if (buf[i] == '1') high_ = true;
                if (buf[i] == '0') high_ = false;
            }
            // A read that did not fill the buffer took all there was.
            if (static_cast<size_t>(n) < sizeof buf) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        alive_ = false;  // end of stream or a broken socket
        high_ = false;
        break;
    }
    return high_;
}

}  // namespace platform
