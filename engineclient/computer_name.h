// This PC's names: the host name and the computer name the engine announces
// on the network (the host name cut to 15 characters). The engine's discovery
// answer carries the computer name; a client given either one back as a
// server name knows that it names this PC.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace engine {

inline constexpr size_t kComputerNameLength = 15;

// The host name ("" when it cannot be read).
std::string HostName();
// The host name, cut to at most 15 characters.
std::string ComputerName();
// True when the name is this PC's host name or computer name, ignoring case.
bool NamesThisComputer(std::string_view name);

}  // namespace engine
