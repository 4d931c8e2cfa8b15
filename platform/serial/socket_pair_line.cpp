#include "platform/serial/socket_pair_line.h"

#include <errno.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/serial/tty_line.h"

namespace platform {

SocketPairLine::SocketPairLine(UniqueFd data, UniqueFd cts)
    : data_(std::move(data)), cts_(std::move(cts)), hasCts_(cts_.Fd() >= 0) {}

size_t SocketPairLine::Read(LineRx* out, size_t max, bool* closed) {
    if (closed) *closed = false;
    if (max < 2) return 0;
    uint8_t raw[512];
    const size_t want = std::min(max - 1, sizeof raw);
    ssize_t n;
    do {
        n = recv(data_.Get(), raw, want, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
        if (closed) *closed = true;
        return 0;
    }
    if (n < 0) return 0;
    size_t count = 0;
    for (ssize_t i = 0; i < n; ++i) {
        LineRx items[2];
        const int k = decoder_.Feed(raw[i], items);
        for (int j = 0; j < k; ++j) {
            if (items[j].kind == LineRx::Kind::FramingError) CountFramingError();
            out[count++] = items[j];
        }
    }
    return count;
}

bool SocketPairLine::Write(const uint8_t* data, size_t count, int64_t timeoutMs) {
    return WriteAllFd(data_.Get(), data, count, timeoutMs, true);
}

std::vector<int> SocketPairLine::CtsFds() const {
    if (!hasCts_) return {};
    std::vector<int> fds = SerialLine::CtsFds();
    if (cts_.Fd() >= 0) fds.push_back(cts_.Fd());
    return fds;
}

bool SocketPairLine::ReadCts() {
    return hasCts_ ? cts_.Read() : true;
}

}  // namespace platform
