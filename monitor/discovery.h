// The requester side of the engines' network discovery: "ENGINEMARK" and its
// NUL broadcast over UDP; every engine that listens answers with its computer
// name and its main window name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace monitor {

inline constexpr char kDiscoveryMark[] = "ENGINEMARK";
inline constexpr uint16_t kDefaultDiscoveryPort = 991;
inline constexpr size_t kDiscoveryDatagramSize = 256;

struct DiscoveredEngine {
    std::string name;     // the engine PC's computer name, also its server name
    std::string version;  // the engine's main window name
    std::string address;  // the sender, dotted

    bool operator==(const DiscoveredEngine&) const = default;
};

struct DiscoveryTarget {
    std::string address = "255.255.255.255";
    uint16_t port = kDefaultDiscoveryPort;
    int waitMs = 750;
};

// The target of the system INI file: [Net] BroadcastPort (default 991), read
// as the engine's responder reads it.
DiscoveryTarget DiscoveryTargetFromIni(const std::string& systemIni);

// One reply, read only inside the datagram: the mark up to its NUL exactly,
// then the name two bytes after the mark's end and the version two bytes
// after the name's end (a text without NUL ends at the datagram's end).
// Nothing when the mark differs or a field lies beyond the datagram.
std::optional<DiscoveredEngine> ParseDiscoveryReply(const uint8_t* datagram, size_t length,
                                                    const std::string& sender);

// Sends the request, waits, then reads every reply waiting (up to 256 bytes
// each), in arrival order. Any socket failure ends it with what it has.
std::vector<DiscoveredEngine> DiscoverEngines(const DiscoveryTarget& target);

}  // namespace monitor
