#pragma once
// The discovery responder: programs on other PCs broadcast "ENGINEMARK" over
// UDP and every listening engine answers with "ENGINEMARK", its computer name
// and its main window name. The socket is non-blocking; the owner calls
// OnReceive whenever Fd() is readable (on the main thread).

#include <cstdint>
#include <string>
#include <string_view>

#include "engineclient/computer_name.h"
#include "platform/fs/unique_fd.h"

namespace engine {

inline constexpr uint16_t kDefaultBroadcastPort = 991;
inline constexpr std::string_view kDiscoveryMark = "ENGINEMARK";
// Datagrams are read into a buffer of this size; longer ones are cut.
inline constexpr size_t kDiscoveryRequestSize = 64;

class CBroadcastSocket {
public:
    CBroadcastSocket(std::string answerText, uint16_t port = kDefaultBroadcastPort);
    CBroadcastSocket(const CBroadcastSocket&) = delete;
    CBroadcastSocket& operator=(const CBroadcastSocket&) = delete;

    // A datagram socket on the port, all local addresses. On failure logs 'B'
    // "BCS Could not connect" and returns false.
    bool Bind();
    bool IsBound() const { return fd_.Valid(); }
    int Fd() const { return fd_.Get(); }
    // The port actually bound (useful with port 0).
    uint16_t BoundPort() const;

    // Answers every datagram waiting on the socket; returns how many it answered.
    int OnReceive();

    // The reply to a request, or "" when the request (the first `length`
    // bytes, read as text up to the first NUL within them) is not exactly the
    // discovery mark.
    std::string ReplyTo(const uint8_t* request, size_t length) const;

private:
    std::string answer_;
    uint16_t port_;
    platform::UniqueFd fd_;
};

}  // namespace engine
