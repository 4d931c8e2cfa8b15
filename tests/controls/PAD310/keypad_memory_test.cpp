// The keypad's memory records as its dialogs read and write them: fast menu
// entries, the code of the CODE prompt, the serial prompts' filters, texts and
// flags.

#include "controls/PAD310/keypad_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pad::FastMenuImage;
using pad::FastMenuItem;
using pad::SerialPrompt;
using Bytes = std::vector<uint8_t>;

Bytes Entry(const FastMenuImage& image, int n) {
    const auto* at = image.data() + 32 * n;
    return Bytes(at, at + 32);
}

Bytes EntryOf(std::initializer_list<uint8_t> head, const char* info) {
    Bytes e(head);
    e.resize(16, 0);
    for (int i = 0; i < 16; ++i) e.push_back(static_cast<uint8_t>(info[i]));
    return e;
}

TEST(KeypadMemoryTest, FastMenuEntriesAsTheModuleKeepsThem) {
    const std::vector<FastMenuItem> items{
        {"20000220", "Print All", "1234"},            // a PIN of four
        {"00010002", "Two", "12"},                    // a shorter PIN ends with a zero
        {"2000", "Print by transno", ""},             // no second code: 0
        {"abcd1234", "SeventeenCharsXYZ", "123456"},  // cut to 16 and 4
    };
    const FastMenuImage image = pad::EncodeFastMenu(items);
    EXPECT_EQ(Entry(image, 0),
              EntryOf({0x00, 0x20, 0x20, 0x02, '1', '2', '3', '4'}, "Print All       "));
    EXPECT_EQ(Entry(image, 1),
              EntryOf({0x01, 0x00, 0x02, 0x00, '1', '2', 0, 0}, "Two             "));
    EXPECT_EQ(Entry(image, 2), EntryOf({0x00, 0x20, 0x00, 0x00}, "Print by transno"));
    EXPECT_EQ(Entry(image, 3),
              EntryOf({0xCD, 0xAB, 0x34, 0x12, '1', '2', '3', '4'}, "SeventeenCharsXY"));
    // The entry after the last keeps its zero first code: the list ends there.
    for (int n = 4; n < 16; ++n) EXPECT_EQ(Entry(image, n), Bytes(32, 0)) << n;

    // Read back: the codes in upper case, the information with its padding.
    const std::vector<FastMenuItem> back = pad::DecodeFastMenu(image);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_EQ(back[0], (FastMenuItem{"20000220", "Print All       ", "1234"}));
    EXPECT_EQ(back[1], (FastMenuItem{"00010002", "Two             ", "12"}));
    EXPECT_EQ(back[2], (FastMenuItem{"20000000", "Print by transno", ""}));
    EXPECT_EQ(back[3], (FastMenuItem{"ABCD1234", "SeventeenCharsXY", "1234"}));
    // The same bytes again.
    EXPECT_EQ(pad::EncodeFastMenu(back), image);
}

TEST(KeypadMemoryTest, TheFastMenuHoldsSixteenEntriesAndEndsAtAZeroFirstCode) {
    std::vector<FastMenuItem> items;
    for (int n = 1; n <= 17; ++n) items.push_back({"1000000" + std::to_string(n % 10), "x", ""});
    EXPECT_EQ(pad::DecodeFastMenu(pad::EncodeFastMenu(items)).size(), 16u);

    FastMenuImage image{};
    image[0] = 0x01;       // entry 1
    image[32 + 2] = 0x05;  // entry 2: first code 0, second 5: the end
    image[64] = 0x07;      // entry 3 is not read
    EXPECT_EQ(pad::DecodeFastMenu(image).size(), 1u);
    // A PIN and an information text read up to their end, never past their bytes.
    image.fill('A');
    const auto all = pad::DecodeFastMenu(image);
    ASSERT_EQ(all.size(), 16u);
    EXPECT_EQ(all[15].pin, "AAAA");
    EXPECT_EQ(all[15].info, std::string(16, 'A'));
}

TEST(KeypadMemoryTest, CodesOfItemsAndOfTheCodePrompt) {
    struct Case {
        const char* text;
        bool itemCode;
        uint32_t value;  // as the CODE prompt reads the text
    };
    const Case cases[] = {
        {"00010002", true, 0x00020001},
        {"2000", true, 0x00002000},
        {"1", true, 0x00000001},
        {"0000FFFF", false, 0xFFFF0000},
        {"", false, 0},
        {"123456789", false, 0x56781234},
        {"12x45678", false, 0x56780012},
        {"0", false, 0},
        {"2000 0220", false, 0x00002000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pad::IsFastMenuCode(c.text), c.itemCode) << c.text;
        EXPECT_EQ(pad::CodeValue(c.text), c.value) << c.text;
    }
    EXPECT_EQ(pad::CodeText(0x00020001), "00010002");
    EXPECT_EQ(pad::CodeText(0xABCD00EF), "00efabcd");
    EXPECT_EQ(pad::CodeValue(pad::CodeText(0xDEADBEEF)), 0xDEADBEEFu);
    for (uint8_t b : {0, 1, 2, 3, 4, 255})
        EXPECT_EQ(pad::DefaultPromptOf(b), b >= 1 && b <= 3 ? b : 1);
}

TEST(KeypadMemoryTest, FiltersPromptsAndFlags) {
    pad::SerialPrompts prompts;
    // Prompt 1 accepts character 33 only.
    prompts[0] = {true, std::string(33, '0') + "1", "Reel", true, false, true, false};
    // Prompt 2 has no filter; its text is cut to 16.
    prompts[1] = {false, "1111", "A prompt of twenty", false, true, false, true};
    // Prompt 3 has a filter that accepts nothing; prompt 4 characters 0-7 and 255.
    prompts[2] = {true, "", "", true, true, false, false};
    prompts[3] = {
        true, std::string(8, '1') + std::string(247, 'x') + "1", "Vol", false, false, true, true};
    const pad::SerialArea area = pad::EncodeSerialArea(prompts);
    Bytes filter1(32, 0);
    filter1[4] = 0x40;
    EXPECT_EQ(Bytes(area.begin(), area.begin() + 32), filter1);
    EXPECT_EQ(Bytes(area.begin() + 32, area.begin() + 64), Bytes(32, 0xFF));
    EXPECT_EQ(Bytes(area.begin() + 64, area.begin() + 96), Bytes(32, 0));
    Bytes filter4(32, 0);
    filter4[0] = 0xFF;
    filter4[31] = 0x01;
    EXPECT_EQ(Bytes(area.begin() + 96, area.begin() + 128), filter4);
    Bytes record1{'R', 'e', 'e', 'l'};
    record1.resize(23, 0);
    record1.push_back(0x01);
    EXPECT_EQ(Bytes(area.begin() + 128, area.begin() + 152), record1);
    Bytes record2{'A', ' ', 'p', 'r', 'o', 'm', 'p', 't', ' ', 'o', 'f', ' ', 't', 'w', 'e', 'n'};
    record2.resize(23, 0);
    record2.push_back(0x02);
    EXPECT_EQ(Bytes(area.begin() + 152, area.begin() + 176), record2);
    EXPECT_EQ(area[176 + 23], 0x03);
    const uint8_t flags = pad::EncodeSerialFlags(prompts);
    EXPECT_EQ(flags, 0x01 | 0x08 | 0x20 | 0x80);

    const pad::SerialPrompts back = pad::DecodeSerialPrompts(area, flags);
    EXPECT_EQ(back[0], prompts[0]);  // the same text again
    EXPECT_EQ(back[1], (SerialPrompt{false, "", "A prompt of twen", false, true, false, true}));
    EXPECT_EQ(back[2], (SerialPrompt{true, "", "", true, true, false, false}));
    EXPECT_EQ(back[3].filter, std::string(8, '1') + std::string(247, '0') + "1");
    // Every bit set is no filter; a text of 256 '1's saves as that.
    EXPECT_EQ(pad::FilterText(Bytes(32, 0xFF).data()), "");
    prompts[0].filter = std::string(256, '1');
    EXPECT_FALSE(pad::DecodeSerialPrompts(pad::EncodeSerialArea(prompts), 0)[0].filterEnabled);
}

}  // namespace
