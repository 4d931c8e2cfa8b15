#pragma once
// The status words of modules that report their status as text. Clients read
// every module through the same 16 status bytes, so the engine derives them
// from the key=value pairs a text-status module has sent, by module type,
// with the byte layout the binary modules of that type use.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

using PropertyList = std::vector<std::pair<std::string, std::string>>;

// The 16 status bytes for the module's accumulated pairs, chosen by the
// value of "t" (compared exactly). Nothing for a type without a layout (or
// no "t"): the module's status is then left as it is.
std::optional<std::array<uint8_t, 16>> DeriveTextStatusWords(const PropertyList& properties);

}  // namespace engine
