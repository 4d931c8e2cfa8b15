/*
 * Answers UDP discovery requests. Bind opens a non-blocking datagram socket on all local addresses
 * and keeps its descriptor only when the bind succeeds, so IsBound, BoundPort and OnReceive treat
 * a failed bind as an unbound socket. OnReceive drains every waiting datagram and sends each one
 * the text that ReplyTo builds back to its sender; ReplyTo returns nothing for a request that is
 * not exactly the mark. The reply is the mark, two NULs, the computer name, two NULs, the answer
 * text and a final NUL.
 */
#include "engine/app/broadcast_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/log_writer.h"

namespace engine {

CBroadcastSocket::CBroadcastSocket(std::string answerText, uint16_t port)
    : answer_(std::move(answerText)), port_(port) {}

bool CBroadcastSocket::Bind() {
    platform::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port_);
    // A failing socket() and a failing bind() give the same log line, and in both cases fd_ is
    // left as it was.
    if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        support::LogWrite('B', "BCS Could not connect");
        return false;
    }
    fd_ = std::move(fd);
    return true;
}

uint16_t CBroadcastSocket::BoundPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (!fd_.Valid() || ::getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
}

std::string CBroadcastSocket::ReplyTo(const uint8_t* request, size_t length) const {
    if (length > kDiscoveryRequestSize) length = kDiscoveryRequestSize;
    const char* text = reinterpret_cast<const char*>(request);
    // strnlen stops at the first NUL inside length, so "ENGINEMARK\0xyz" matches, while
    // "ENGINEMARKX" and "ENGINE" do not.
    if (std::string_view(text, ::strnlen(text, length)) != kDiscoveryMark) return {};
    std::string reply(kDiscoveryMark);
    reply.append(2, '\0');
    reply += ComputerName();
    reply.append(2, '\0');
    reply += answer_;
    reply.push_back('\0');
    return reply;
}

int CBroadcastSocket::OnReceive() {
    if (!fd_.Valid()) return 0;
    int answered = 0;
    for (;;) {
        uint8_t buffer[kDiscoveryRequestSize];
        sockaddr_storage from{};
        socklen_t fromSize = sizeof from;
        ssize_t n = ::recvfrom(fd_.Get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        // On a non-blocking socket an empty queue ends the loop with EAGAIN; only EINTR retries.
        if (n < 0) {
            if (errno == EINTR) continue;
            break;  // nothing more waiting, or a receive error
        }
        std::string reply = ReplyTo(buffer, static_cast<size_t>(n));
        // Datagrams that are not the mark are dropped without a reply and are not counted.
        if (reply.empty()) continue;
        // Send errors are ignored: the requester asks again.
        ::sendto(fd_.Get(), reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&from),
                 fromSize);
        ++answered;
    }
    return answered;
}

}  // namespace engine
