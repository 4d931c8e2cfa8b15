/*
 * Connects a socket-pair line to the shared read and write helpers, telling them its data
 * descriptor is a socket.
 */
#include "platform/serial/socket_pair_line.h"

#include "platform/serial/tty_line.h"

namespace platform {

SocketPairLine::SocketPairLine(UniqueFd data, UniqueFd cts) : data_(std::move(data)) {
    if (cts.Valid()) SetCtsChannel(std::make_unique<CtsChannel>(std::move(cts)));
}

size_t SocketPairLine::Read(LineRx* out, size_t max, bool* closed) {
    return ReadMarkedFd(data_.Get(), true, out, max, closed);
}

bool SocketPairLine::Write(const uint8_t* data, size_t count, int64_t timeoutMs) {
    // The socket flag sends without SIGPIPE and without blocking.
    return WriteAllFd(data_.Get(), data, count, timeoutMs, true);
}

}  // namespace platform
