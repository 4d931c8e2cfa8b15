// The internal users of a reel host: the PIN codes the module accepts
// without asking the PC, kept in eight slots of 8 bytes at 0x200 of its
// memory, each a NUL-terminated text of at most 4 characters (a slot whose
// first byte is 0 is empty).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hose {

inline constexpr uint32_t kUsersMemoryAddress = 0x200;
inline constexpr size_t kUserSlots = 8;
inline constexpr size_t kUserSlotSize = 8;
inline constexpr size_t kUserPinChars = 4;

using UsersBlock = std::array<uint8_t, kUserSlots * kUserSlotSize>;

// The used slots' PINs in slot order.
std::vector<std::string> PinsOfUsersBlock(const UsersBlock& block);
// The block for the first eight PINs, packed from slot 0, each cut to four
// characters; the rest zero.
UsersBlock UsersBlockOf(const std::vector<std::string>& pins);

}  // namespace hose
