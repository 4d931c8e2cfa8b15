/*
 * Describes one channel's menu items and converts between their raw value bytes, the text shown in
 * a dialog field and the value written back. ChannelItems is a fixed table that FindChannelItem
 * searches in order. ItemDisplayText goes from bytes to text, and ItemValue and ItemText16 go from
 * text back to a value, each chosen by the item's kind. FlagsFromChecks and ChecksFromFlags map
 * item 1's bits to the check boxes and back.
 */
#include "controls/plcdialogs/channel_items.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/framework/module_menu.h"

namespace controls {
namespace {

// Reads up to four bytes little-endian, and missing bytes read as zero; for example, {0x34, 0x12}
// gives 0x1234.
uint32_t Le32(const uint8_t* value, size_t count) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < count; ++i) v |= static_cast<uint32_t>(value[i]) << (8 * i);
    return v;
}

}  // namespace

const std::vector<ChannelItem>& ChannelItems() {
    // Built once on the first call, in reading order; FindChannelItem returns the first entry that
    // matches.
    static const std::vector<ChannelItem> items{
        {0, 214, ItemKind::Number, false},       {1, 0, ItemKind::Flags, false},
        {8, 221, ItemKind::Text16, false},       {9, 222, ItemKind::Text16, false},
        {2, 215, ItemKind::Number, true},        {3, 216, ItemKind::Float, true},
        {4, 217, ItemKind::Float, true},         {5, 218, ItemKind::Float, true},
        {6, 219, ItemKind::Float, true},         {7, 220, ItemKind::HexNumber, true},
        {16, 223, ItemKind::Float, true},        {17, 225, ItemKind::Float, true},
        {18, 226, ItemKind::Float, true},        {19, 208, ItemKind::Number, true},
        {kAreaItem, 224, ItemKind::Float, true},
    };
    return items;
}

const ChannelItem* FindChannelItem(int item) {
    for (const ChannelItem& i : ChannelItems())
        if (i.item == item) return &i;
    return nullptr;
}

std::string ItemDisplayText(ItemKind kind, const uint8_t* value, size_t count) {
    char text[32];
    switch (kind) {
        case ItemKind::Number:
        case ItemKind::Flags:
            // Only the low 16 bits are shown; for example, 0x00012345 shows as 9029.
            std::snprintf(text, sizeof text, "%d", static_cast<int>(Le32(value, count) & 0xFFFF));
            return text;
        case ItemKind::HexNumber:
            std::snprintf(text, sizeof text, "%X",
                          static_cast<unsigned>(Le32(value, count) & 0xFFFF));
            return text;
        case ItemKind::Text16: {
            // A zero count returns before any byte is read.
            if (count == 0) return {};
            const auto* chars = reinterpret_cast<const char*>(value);
            return std::string(chars, strnlen(chars, std::min<size_t>(count, 16)));
        }
        case ItemKind::Float:
            // The float and the format after it, within the 16 value bytes.
            return MenuFloatText(value, std::min<size_t>(count, 16));
    }
    return {};
}

uint32_t ItemValue(ItemKind kind, const std::string& text) {
    switch (kind) {
        case ItemKind::Number:
        case ItemKind::Flags:
            // Base 0 lets a field hold decimal, 0x hex or leading-0 octal, and the result is cut
            // to 32 bits.
            return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 0));
        case ItemKind::HexNumber:
            return static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
        case ItemKind::Float: {
            // The float's own bit pattern is written; for example, "1" gives 0x3F800000, and text
            // atof cannot read gives 0.0, whose bits are 0.
            const auto f = static_cast<float>(std::atof(text.c_str()));
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            return bits;
        }
        case ItemKind::Text16:
            // Text16 fields are written through ItemText16, so ItemValue gives 0 for them.
            break;
    }
    return 0;
}

std::array<uint8_t, 16> ItemText16(const std::string& text) {
    std::array<uint8_t, 16> bytes{};
    // Longer text is cut at 16 bytes and shorter text is padded with zeros; a text of exactly 16
    // bytes carries no terminator.
    std::memcpy(bytes.data(), text.data(), std::min(text.size(), bytes.size()));
    return bytes;
}

uint32_t FlagsFromChecks(PlcLibrary library, const ChannelChecks& c) {
    uint32_t flags = 0;
    if (c.c230) flags |= 0x01;
    // Box 233 is stored inverted: checking it clears bit 1.
    if (!c.c233) flags |= 0x02;
    if (c.c232) flags |= 0x04;
    if (c.c231) flags |= 0x08;
    // Outside the PLC library, box 234 never sets bit 4, and ChecksFromFlags reads it back as
    // unchecked.
    if (library == PlcLibrary::Plc && c.c234) flags |= 0x10;
    return flags;
}

ChannelChecks ChecksFromFlags(PlcLibrary library, uint32_t flags) {
    ChannelChecks c;
    c.c230 = (flags & 0x01) != 0;
    c.c233 = (flags & 0x02) == 0;
    c.c232 = (flags & 0x04) != 0;
    c.c231 = (flags & 0x08) != 0;
    c.c234 = library == PlcLibrary::Plc && (flags & 0x10) != 0;
    return c;
}

}  // namespace controls
