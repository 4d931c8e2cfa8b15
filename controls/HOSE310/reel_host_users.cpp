/*
 * Converts between the module's users block of eight 8-byte slots and a list of PIN strings.
 */
#include "controls/HOSE310/reel_host_users.h"

#include <algorithm>
#include <cstring>

namespace hose {

std::vector<std::string> PinsOfUsersBlock(const UsersBlock& block) {
    std::vector<std::string> pins;
    for (size_t slot = 0; slot < kUserSlots; ++slot) {
        const auto* bytes = reinterpret_cast<const char*>(block.data() + slot * kUserSlotSize);
        // Empty slots are skipped, so a gap between used slots closes up in the list, and the next
        // save packs the PINs from slot 0.
        if (bytes[0] == 0) continue;
        // A slot without its NUL ends with the slot.
        pins.emplace_back(bytes, strnlen(bytes, kUserSlotSize));
    }
    return pins;
}

UsersBlock UsersBlockOf(const std::vector<std::string>& pins) {
    UsersBlock block{};
    // Copies at most four characters into each slot and leaves the slot's other bytes zero, so
    // every PIN stays NUL-terminated; "123456" is stored as "1234".
    for (size_t slot = 0; slot < std::min(kUserSlots, pins.size()); ++slot)
        std::memcpy(block.data() + slot * kUserSlotSize, pins[slot].data(),
                    std::min(kUserPinChars, pins[slot].size()));
    return block;
}

}  // namespace hose
