// A reel host's internal users block on any bytes: the PINs the host
// properties list from its 64 bytes, and the block they save back.
//
// Input: the 64 bytes of module memory at 0x200 (shorter inputs zero-filled,
// longer ones cut).

#include <algorithm>
#include <cstring>

#include "controls/HOSE310/reel_host_users.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    hose::UsersBlock block{};
    std::memcpy(block.data(), data, std::min(size, block.size()));
    const auto pins = hose::PinsOfUsersBlock(block);
    FUZZ_CHECK(pins.size() <= hose::kUserSlots, "more PINs than slots");
    for (const auto& pin : pins)
        FUZZ_CHECK(!pin.empty() && pin.size() <= hose::kUserSlotSize && pin.find('\0') == pin.npos,
                   "a PIN that is empty, longer than its slot or holds a NUL");
    // Saved back: packed from slot 0, each at most four characters and a NUL.
    const auto saved = hose::UsersBlockOf(pins);
    const auto again = hose::PinsOfUsersBlock(saved);
    FUZZ_CHECK(again.size() == pins.size(), "a PIN lost or gained on the way back");
    for (size_t i = 0; i < again.size(); ++i)
        FUZZ_CHECK(again[i] == pins[i].substr(0, hose::kUserPinChars),
                   "a PIN changed on the way back");
    return 0;
}
