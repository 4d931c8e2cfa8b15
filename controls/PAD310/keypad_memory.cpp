/*
 * Converts a keypad module's raw memory bytes to and from the values its properties dialog edits:
 * the default prompt byte, the 32-bit code as eight hexadecimal digits, the 512-byte fast menu
 * image of sixteen 32-byte entries, and the 224-byte serial area of four 32-byte filters followed
 * by four 24-byte prompt records, plus the separate flag byte. Each encoder starts from a
 * zero-filled array, so bytes it does not write stay 0. TextOf and HexGroup keep every read within
 * the size they are given.
 */
#include "controls/PAD310/keypad_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/bytes/little_endian.h"
#include "platform/text/ascii.h"

namespace pad {
namespace {

// Offsets inside one 32-byte fast menu entry: bytes 0-3 hold the two 16-bit code values, 4-7 the
// PIN and 16-31 the information text.
constexpr size_t kPinOffset = 4;
constexpr size_t kPinSize = 4;
constexpr size_t kInfoOffset = 16;
constexpr size_t kInfoSize = 16;
// The last byte of a 24-byte record; the 16 text bytes come first, and bytes 16-22 are left at 0
// by the encoder.
constexpr size_t kFlagsOffset = 23;  // of a prompt record

// The bytes up to the first NUL, at most `size`.
std::string TextOf(const uint8_t* bytes, size_t size) {
    const auto* chars = reinterpret_cast<const char*>(bytes);
    // strnlen stops at `size`, so a text that fills every byte with no NUL is still read without
    // going past the field.
    return std::string(chars, strnlen(chars, size));
}

// Up to four hexadecimal digits; the value stops at the first other character.
uint16_t HexGroup(const std::string& text, size_t from) {
    // At most four digits are taken, so the value fits 16 bits; "12G4" gives 0x12 because the loop
    // stops at 'G'.
    uint32_t value = 0;
    for (size_t i = from; i < text.size() && i < from + 4; ++i) {
        const int digit = platform::HexDigitValue(text[i]);
        if (digit < 0) break;
        value = value << 4 | static_cast<uint32_t>(digit);
    }
    return static_cast<uint16_t>(value);
}

}  // namespace

int DefaultPromptOf(uint8_t value) {
    // 0 and 4-255 fall back to prompt 1.
    return value >= 1 && value <= 3 ? value : 1;
}

std::string CodeText(uint32_t code) {
    char text[16];
    // Code 0x12345678 prints as "56781234": the low half 0x5678 comes first, and each half is
    // zero-padded to four digits.
    std::snprintf(text, sizeof text, "%.4x%.4x", code & 0xFFFF, code >> 16);
    return text;
}

uint32_t CodeValue(const std::string& text) {
    // The inverse of CodeText: "56781234" gives 0x5678 | 0x1234 << 16. A text of four or fewer
    // characters leaves the high half 0, because the second group starts past its end.
    return static_cast<uint32_t>(HexGroup(text, 0)) | static_cast<uint32_t>(HexGroup(text, 4))
                                                          << 16;
}

std::vector<FastMenuItem> DecodeFastMenu(const FastMenuImage& image) {
    std::vector<FastMenuItem> items;
    for (int n = 0; n < kFastMenuEntries; ++n) {
        const uint8_t* entry = image.data() + kFastMenuEntrySize * static_cast<size_t>(n);
        const uint16_t first = platform::ReadLe16(entry);
        // A zero first code value ends the list, which matches the zero entries EncodeFastMenu
        // leaves after the last item.
        if (first == 0) break;
        char code[16];
        // Upper case here, unlike CodeText's lower case.
        std::snprintf(code, sizeof code, "%4.4X%4.4X", first, platform::ReadLe16(entry + 2));
        items.push_back(
            {code, TextOf(entry + kInfoOffset, kInfoSize), TextOf(entry + kPinOffset, kPinSize)});
    }
    return items;
}

FastMenuImage EncodeFastMenu(const std::vector<FastMenuItem>& items) {
    FastMenuImage image{};
    // Items after the sixteenth are dropped.
    const size_t count = std::min<size_t>(items.size(), kFastMenuEntries);
    for (size_t n = 0; n < count; ++n) {
        const FastMenuItem& item = items[n];
        uint8_t* entry = image.data() + kFastMenuEntrySize * n;
        platform::WriteLe16(entry, HexGroup(item.code, 0));
        platform::WriteLe16(entry + 2, HexGroup(item.code, 4));
        // Four characters fill the PIN's bytes; a shorter PIN ends with a zero.
        std::memcpy(entry + kPinOffset, item.pin.data(), std::min(item.pin.size(), kPinSize));
        // Spaces pad a short information text, and no NUL follows it, so TextOf later returns the
        // text with its trailing spaces.
        std::memset(entry + kInfoOffset, ' ', kInfoSize);
        std::memcpy(entry + kInfoOffset, item.info.data(), std::min(item.info.size(), kInfoSize));
    }
    return image;
}

bool IsFastMenuCode(const std::string& text) {
    if (text.empty() || text.size() > 8) return false;
    for (char c : text)
        if (platform::HexDigitValue(c) < 0) return false;
    // All digits are checked, but only the first four must be nonzero: "0000ABCD" is refused and
    // "1" is accepted.
    return HexGroup(text, 0) != 0;
}

std::string FilterText(const uint8_t* filter32) {
    std::string text(kFilterBits, '0');
    bool all = true;
    for (size_t j = 0; j < kFilterBits; ++j) {
        // The bits are taken most significant first: j = 9 reads byte 1 with mask 0x40.
        const bool set = (filter32[j / 8] & (0x80 >> (j % 8))) != 0;
        text[j] = set ? '1' : '0';
        all = all && set;
    }
    if (all) return {};
    // When no bit is set, find_last_not_of returns npos and npos + 1 is 0, so an all-clear filter
    // also gives an empty text.
    text.erase(text.find_last_not_of('0') + 1);
    return text;
}

SerialPrompts DecodeSerialPrompts(const SerialArea& area, uint8_t flags) {
    SerialPrompts prompts;
    for (size_t i = 0; i < prompts.size(); ++i) {
        SerialPrompt& p = prompts[i];
        // Filter i starts at 32 * i. The records begin after the four filters at byte 128, so
        // record i sits at 128 + 24 * i and the last one ends at 224.
        const uint8_t* filter = area.data() + kFilterSize * i;
        p.filter = FilterText(filter);
        // Only an all-0xFF filter, the form EncodeSerialArea writes for a disabled one, counts as
        // disabled.
        p.filterEnabled =
            !std::all_of(filter, filter + kFilterSize, [](uint8_t b) { return b == 0xFF; });
        const uint8_t* record = area.data() + kFilterSize * kSerialPrompts + kPromptRecordSize * i;
        p.text = TextOf(record, kPromptTextSize);
        p.block = (record[kFlagsOffset] & kPromptBlock) != 0;
        p.hide = (record[kFlagsOffset] & kPromptHide) != 0;
        p.decode = (flags & (1u << i)) != 0;
        p.crlf = (flags & (1u << (4 + i))) != 0;
    }
    return prompts;
}

SerialArea EncodeSerialArea(const SerialPrompts& prompts) {
    SerialArea area{};
    for (size_t i = 0; i < prompts.size(); ++i) {
        const SerialPrompt& p = prompts[i];
        uint8_t* filter = area.data() + kFilterSize * i;
        if (!p.filterEnabled) {
            std::fill(filter, filter + kFilterSize, 0xFF);
        } else {
            // Only '1' sets a bit; any other character, and any character past position 256,
            // leaves its bit clear.
            for (size_t j = 0; j < p.filter.size() && j < kFilterBits; ++j)
                if (p.filter[j] == '1') filter[j / 8] |= static_cast<uint8_t>(0x80 >> (j % 8));
        }
        uint8_t* record = area.data() + kFilterSize * kSerialPrompts + kPromptRecordSize * i;
        // A text of 16 or more characters is cut to 16 bytes with no NUL. A shorter one stays
        // NUL-terminated by the zero fill.
        std::memcpy(record, p.text.data(), std::min(p.text.size(), kPromptTextSize));
        record[kFlagsOffset] =
            static_cast<uint8_t>((p.block ? kPromptBlock : 0) | (p.hide ? kPromptHide : 0));
    }
    return area;
}

uint8_t EncodeSerialFlags(const SerialPrompts& prompts) {
    unsigned flags = 0;
    for (size_t i = 0; i < prompts.size(); ++i) {
        if (prompts[i].decode) flags |= 1u << i;
        if (prompts[i].crlf) flags |= 1u << (4 + i);
    }
    return static_cast<uint8_t>(flags);
}

}  // namespace pad
