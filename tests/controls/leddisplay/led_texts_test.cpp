// The lines the two display families decode from their 16 status bytes,
// written out case by case: every character rule at its edges, the clock,
// the "F" lines and their number formats, the letter lines, the second
// line's raw bytes and the mark.

#include "controls/leddisplay/led_texts.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace {

using led::LedTexts;
using led::StatusBytes;

// Status bytes from (index, value) pairs; the rest 0.
StatusBytes Bytes(std::initializer_list<std::pair<int, uint8_t>> set) {
    // Value-initialised, so every index not named in the list stays 0; the pairs are applied in
    // order, so a later pair for the same index overwrites an earlier one.
    StatusBytes b{};
    for (const auto& [i, v] : set) b[static_cast<size_t>(i)] = v;
    return b;
}

// One expected decode: a name for the failure trace, the input bytes, and the three fields the
// decoder must produce from them.
struct Case {
    const char* name;
    StatusBytes bytes;
    LedTexts texts;
};

// Compares field by field rather than whole structs, so a failure names which of main, second or
// bullet differs; the decoder is passed in so both display families run the same kind of table.
void Check(const Case& c, LedTexts (*decode)(const StatusBytes&)) {
    SCOPED_TRACE(c.name);
    const LedTexts t = decode(c.bytes);
    EXPECT_EQ(t.main, c.texts.main);
    EXPECT_EQ(t.second, c.texts.second);
    EXPECT_EQ(t.bullet, c.texts.bullet);
}

// Index of the byte that picks the mode: the cases leave it 0 for the plain number line, set 1 for
// the clock, F, letter and bulleted lines, and show that 2, 3 and 0xFF give empty lines.
constexpr int kMode = 15;

TEST(LedTextsTest, StatusWordsGiveTheirBytesLowFirst) {
    // Each word holds the next four indices from its least to its most significant byte, so byte i
    // comes out as i only if the words are unpacked low byte first.
    const StatusBytes b = led::LedStatusBytes({{0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}});
    for (size_t i = 0; i < b.size(); ++i) EXPECT_EQ(b[i], i);
}

TEST(LedTextsTest, TheLedDisplaysLines) {
    // In mode 0, bytes 0-4 are the main line's digits with the point before the last two, and
    // leading zeros are blanked down to the one before the point: bytes 1-4 = 1, 2, 3, 4 give "
    // 12.34", and 10 or 0xFF read as 0. Bytes 5-7 make the second line, where 12 shows as a blank.
    const Case cases[] = {
        {"mode 0",
         Bytes({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 7}, {6, 12}, {7, 3}}),
         {" 12.34", "7 3", false}},
        {"mode 0, all zeros", Bytes({}), {"  0.00", "000", false}},
        {"mode 0, a lead digit",
         Bytes({{0, 9}, {1, 0}, {2, 0}, {3, 0}, {4, 5}}),
         {"900.05", "000", false}},
        {"mode 0, no digits",
         Bytes({{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 0xFF}}),
         {"  0.00", "000", false}},
        {"clock",
         Bytes({{kMode, 1}, {11, 0xF0}, {5, 1}, {6, 2}, {7, 3}, {8, 0}, {9, 0x16}}),
         {" 12:30", "   ", false}},
        {"clock with bytes that are no digits",
         Bytes({{kMode, 1}, {11, 0xF0}, {5, 0xAA}}),
         {" 00:00", "   ", false}},
        {"F line",
         Bytes({{kMode, 1}, {9, 0x16}, {6, 4}, {7, 5}, {8, 6}, {10, 2}, {11, 1}}),
         {"  45.6", "F21", false}},
        {"F line, no decimal", Bytes({{kMode, 1}, {9, 0x16}, {8, 0x0A}}), {"   0. ", "F00", false}},
        {"mode 1 with the bullet",
         Bytes({{kMode, 1}, {4, 0}, {5, 0}, {6, 7}, {7, 8}, {8, 9}, {9, 1}, {10, 2}, {11, 3}}),
         {"  7.89", "123", true}},
        {"mode 1, a second line above 9",
         Bytes({{kMode, 1}, {9, 0x20}, {10, 10}, {11, 0x30}}),
         {"  0.00", "   ", true}},
        // 0x46 and 0x20 mean nothing to the LED display.
        {"mode 1, the tank display's codes",
         Bytes({{kMode, 1}, {9, 0x46}, {11, 0x20}}),
         {"  0.00", " 0 ", true}},
        {"mode 2", Bytes({{kMode, 2}, {1, 1}}), {"", "", false}},
        {"mode 0xFF", Bytes({{kMode, 0xFF}}), {"", "", false}},
    };
    // Here 0xF0 in byte 11 picks the clock even though byte 9 also holds the F code 0x16, so the
    // clock wins. The F line writes bytes 10 and 11 after its F and bytes 6-8 with one decimal,
    // and a 10 in byte 8 leaves a blank after the point. In the plain mode 1 line, a second-line
    // byte above 9 shows as a blank.
    for (const Case& c : cases) Check(c, &led::DecodeNum310);
}

TEST(LedTextsTest, TheTankDisplaysLines) {
    // Mode 0 follows the LED display's rules, so one case stands for them here; the rest try what
    // differs in mode 1 and beyond.
    const Case cases[] = {
        {"mode 0 as the LED display",
         Bytes({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 7}, {6, 12}, {7, 3}}),
         {" 12.34", "7 3", false}},
        {"clock",
         Bytes({{kMode, 1}, {11, 0x20}, {5, 2}, {6, 3}, {7, 5}, {8, 9}, {9, 0x46}}),
         {" 23:59", "   ", false}},
        {"the LED display's clock code is a number here",
         Bytes({{kMode, 1}, {11, 0xF0}}),
         {"  0.00", "00 ", true}},
        {"F line, whole number",
         Bytes({{kMode, 1}, {9, 0x46}, {13, 0}, {4, 0}, {5, 1}, {6, 2}, {7, 3}, {8, 4}}),
         {" 1234 ", "F00", false}},
        {"F line, whole number, mark lit",
         Bytes({{kMode, 1}, {9, 0x46}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {10, 1}, {14, 1}}),
         {"   00 ", "F10", true}},
        {"F line, one decimal",
         Bytes({{kMode, 1}, {9, 0x46}, {13, 8}, {6, 4}, {7, 5}, {8, 6}}),
         {"  45.6", "F00", false}},
        {"F line, two decimals",
         Bytes({{kMode, 1}, {9, 0x46}, {13, 2}, {5, 1}, {6, 2}, {7, 3}, {8, 4}}),
         {" 12.34", "F00", false}},
        {"F line, mark not 1",
         Bytes({{kMode, 1}, {9, 0x46}, {13, 2}, {14, 0x11}}),
         {"  0.00", "F00", false}},
        {"S line with its letter",
         Bytes({{kMode, 1}, {9, 0x53}, {4, 0x53}, {5, 0}, {6, 1}, {7, 2}, {8, 3}, {10, 0x4F}}),
         {"S 123 ", "SO0", false}},
        {"A line led by a digit",
         Bytes({{kMode, 1}, {9, 0x41}, {4, 4}, {5, 0}, {6, 0}, {7, 7}, {8, 0xAA}, {14, 1}}),
         {"4007  ", "A00", true}},
        {"S line led by a 0 byte",
         Bytes({{kMode, 1}, {9, 0x53}, {5, 0}, {8, 0}}),
         {std::string("\0   0 ", 6), "S00", false}},
        // "5" sorts after "30" as a text: the second line is raw.
        {"a raw second line",
         Bytes({{kMode, 1}, {9, 5}, {10, 9}, {11, 0x4B}}),
         {"  0.00",
          "\x05"
          "9K",
          true}},
        {"the code 0x31",
         Bytes({{kMode, 1}, {9, 0x31}, {10, 12}}),
         {"  0.00",
          "1\x0C"
          "0",
          true}},
        {"\"3\" sorts before \"30\"",
         Bytes({{kMode, 1}, {9, 3}, {10, 12}, {11, 4}}),
         {"  0.00", "3 4", true}},
        {"the code 0x30", Bytes({{kMode, 1}, {9, 0x30}, {10, 1}}), {"  0.00", " 10", true}},
        {"mode 3", Bytes({{kMode, 3}}), {"", "", false}},
    };
    // Here 0x20 in byte 11 picks the clock ahead of the F code 0x46 in byte 9, while the LED
    // display's 0xF0 clock code falls through to the bulleted number line. Byte 13 sets the F
    // number's format (0 whole, 8 one decimal, 2 two decimals). Byte 14 lights the mark only when
    // it is exactly 1, and 0x53 or 0x41 in byte 9 leads the main line with byte 4, letter or
    // digit.
    for (const Case& c : cases) Check(c, &led::DecodeQdsp310);
}

}  // namespace
