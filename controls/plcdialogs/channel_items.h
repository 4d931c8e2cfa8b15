// The menu items of one channel of a PLC I/O or tank monitor module (an
// output, its input group and its analogue sensor share a channel 1 to 4):
// which field of the port properties shows each, how its value is shown and
// how a field's text becomes the value written back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/plcdialogs/plc_library.h"

namespace controls {

enum class ItemKind {
    Number,     // 32-bit; "%d" of the low 16 bits; written from strtoul, base 0
    HexNumber,  // 32-bit; "%X" of the low 16 bits; written from strtoul, base 16
    Flags,      // 32-bit; the check boxes
    Text16,     // 16 characters; "%.16s"; written cut or NUL-padded to 16 bytes
    Float,      // 32-bit float with the module's format; written from atof
};

struct ChannelItem {
    int item;
    int controlId;  // the field showing it (0 for the check boxes)
    ItemKind kind;
    bool analogue;  // only the model with analogue sensors has it
};

// Item 98, the area from which the module generates its level profile.
constexpr int kAreaItem = 98;

// Every item in the order they are read: 0, 1, 8, 9, then the analogue
// sensor's 2, 3, 4, 5, 6, 7, 16, 17, 18, 19 and the area 98.
const std::vector<ChannelItem>& ChannelItems();
const ChannelItem* FindChannelItem(int item);

// The menu code: (channel index + 1) * 256 + item.
constexpr uint16_t ChannelMenuCode(int channelIndex, int item) {
    return static_cast<uint16_t>((channelIndex + 1) * 256 + item);
}

// The text an item's value bytes (a reply's body) show in its field.
std::string ItemDisplayText(ItemKind kind, const uint8_t* value, size_t count);
// The 32-bit value a field's text writes (Number, HexNumber, Float); the
// 16 bytes of a Text16 field.
uint32_t ItemValue(ItemKind kind, const std::string& text);
std::array<uint8_t, 16> ItemText16(const std::string& text);

// The check boxes of item 1: 230 bit 0, 233 bit 1 set when NOT checked,
// 232 bit 2, 231 bit 3, and in the PLC library 234 bit 4.
struct ChannelChecks {
    bool c230 = false;
    bool c231 = false;
    bool c232 = false;
    bool c233 = false;
    bool c234 = false;
};
uint32_t FlagsFromChecks(PlcLibrary library, const ChannelChecks& checks);
ChannelChecks ChecksFromFlags(PlcLibrary library, uint32_t flags);

}  // namespace controls
