// A PLC I/O or tank monitor channel item's value bytes (a module's reply body)
// on any bytes, read as each kind the port properties show: a text never runs
// past its 16 bytes, a number never past its 16 bits, a float only ever
// formats with a format closed inside the value.
//
// Input: the reply body (at most 251 bytes, as the engine hands it over).

#include <algorithm>
#include <string>

#include "controls/plcdialogs/channel_items.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size = std::min<size_t>(size, 251);
    using controls::ItemKind;
    const std::string text = controls::ItemDisplayText(ItemKind::Text16, data, size);
    FUZZ_CHECK(text.size() <= 16 && text.size() <= size, "a text past its bytes");
    const std::string number = controls::ItemDisplayText(ItemKind::Number, data, size);
    FUZZ_CHECK(std::stoul(number) <= 0xFFFF, "a number past 16 bits: " + number);
    const std::string hex = controls::ItemDisplayText(ItemKind::HexNumber, data, size);
    FUZZ_CHECK(hex.size() <= 4, "a hexadecimal number past 16 bits: " + hex);
    const std::string value = controls::ItemDisplayText(ItemKind::Float, data, size);
    FUZZ_CHECK(value.size() < 1200, "a float text longer than its buffer");
    return 0;
}
