#pragma once
// The status words of modules that report their status as text. Clients read
// every module through the same 16 status bytes, so the engine derives them
// from the key=value pairs a text-status module has sent, by module type,
// with the byte layout the binary modules of that type use.

#include <array>
#include <cstdint>
#include <optional>

#include "engine/server/property_list.h"

namespace engine {

// The 16 status bytes for the module's accumulated pairs, chosen by the
// value of "t" (compared exactly). Nothing for a type without a layout (or
// no "t"): the module's status is then left as it is.
std::optional<std::array<uint8_t, 16>> DeriveTextStatusWords(const CPropertyList& properties);

}  // namespace engine
