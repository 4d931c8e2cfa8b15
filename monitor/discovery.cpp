#include "monitor/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/fs/unique_fd.h"
#include "platform/ini/ini.h"
#include "platform/log/log_hook.h"
#include "platform/text/ascii.h"
#include "platform/time/clock.h"

namespace monitor {
namespace {

// The text starting at `at` up to its NUL or the datagram's end; nothing when
// `at` lies beyond the datagram.
std::optional<std::string_view> TextAt(const uint8_t* datagram, size_t length, size_t at) {
    if (at >= length) return std::nullopt;
    const char* start = reinterpret_cast<const char*>(datagram) + at;
    return std::string_view(start, ::strnlen(start, length - at));
}

}  // namespace

DiscoveryTarget DiscoveryTargetFromIni(const std::string& systemIni) {
    DiscoveryTarget target;
    target.port = static_cast<uint16_t>(
        platform::AtoiValue(platform::Ini::GetString("Net", "BroadcastPort", "991", systemIni)) &
        0xFFFF);
    return target;
}

std::optional<DiscoveredEngine> ParseDiscoveryReply(const uint8_t* datagram, size_t length,
                                                    const std::string& sender) {
    const auto mark = TextAt(datagram, length, 0);
    if (!mark || *mark != kDiscoveryMark) return std::nullopt;
    // Each field is followed by its NUL and one filler byte.
    const auto name = TextAt(datagram, length, mark->size() + 2);
    if (!name) return std::nullopt;
    const auto version = TextAt(datagram, length, mark->size() + 2 + name->size() + 2);
    if (!version) return std::nullopt;
    return DiscoveredEngine{std::string(*name), std::string(*version), sender};
}

std::vector<DiscoveredEngine> DiscoverEngines(const DiscoveryTarget& target) {
    std::vector<DiscoveredEngine> engines;
    platform::UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.Valid()) return engines;
    const int yes = 1;
    if (::setsockopt(fd.Get(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes) != 0) return engines;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(target.port);
    if (::inet_pton(AF_INET, target.address.c_str(), &to.sin_addr) != 1) return engines;
    // The mark with its NUL: 11 bytes.
    if (::sendto(fd.Get(), kDiscoveryMark, sizeof kDiscoveryMark, 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0) {
        platform::PlatformLog('B', "Vistra2: t[Discovery not sent] e[%s]", std::strerror(errno));
        return engines;
    }
    platform::SleepMs(target.waitMs);
    for (;;) {
        uint8_t datagram[kDiscoveryDatagramSize];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = ::recvfrom(fd.Get(), datagram, sizeof datagram, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            // A refused datagram (nobody on a port of this PC) leaves an error
            // behind that one receive reports; the replies after it still count.
            if (errno == EINTR || errno == ECONNREFUSED) continue;
            break;
        }
        char sender[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, sender, sizeof sender);
        if (auto engine = ParseDiscoveryReply(datagram, static_cast<size_t>(n), sender))
            engines.push_back(std::move(*engine));
    }
    return engines;
}

}  // namespace monitor
