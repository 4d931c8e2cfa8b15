// The status words of text-status modules, one case per layout and per rule
// the layouts share.

#include "engine/server/text_status_words.h"

#include <gtest/gtest.h>

namespace {

using engine::DeriveTextStatusWords;
using engine::CPropertyList;
using Bytes = std::array<uint8_t, 16>;

// One parameter row: the case name, the pairs given to DeriveTextStatusWords, and the 16 bytes it
// must return.
struct WordsCase {
    const char* name;
    CPropertyList pairs;
    std::optional<Bytes> expected;  // nothing: the status is left as it is
};

class TextStatusWordsTest : public ::testing::TestWithParam<WordsCase> {};

TEST_P(TextStatusWordsTest, Derives) {
    const WordsCase& c = GetParam();
    const std::optional<Bytes> bytes = DeriveTextStatusWords(c.pairs);
    // Presence is compared first, so *c.expected below is only read when both sides hold bytes. A
    // nullopt case passes only when nothing is derived.
    ASSERT_EQ(bytes.has_value(), c.expected.has_value());
    if (bytes) {
        // Bytes is a std::array, so all 16 places are compared. A short list such as Bytes{1} is
        // zero-filled, so Bytes{} means 16 zeros, which differs from nullopt.
        EXPECT_EQ(*bytes, *c.expected);
    }
}

// Shared by the tank-monitor and PLC rows, which differ only in the type Typed puts in front.
const CPropertyList kTankMonitorPairs{{"a", "8000"}, {"P1/ab", "1"}, {"P1/mv", "2"}, {"P1/tt", "W"}, {"sc", "1"},
                                     {"sl", "1"},   {"P5/rc", "3"}, {"P6/re", "4"}};

// Returns a list whose first pair is the type "t", then each given pair added through Set.
CPropertyList Typed(const char* type, const CPropertyList& pairs) {
    CPropertyList typed{{"t", type}};
    for (const auto& [key, value] : pairs) typed.Set(key, value);
    return typed;
}

// Names come from WordsCase::name, so each must be unique and a valid test-name identifier. By the
// expected bytes, VTR310 and DIO310 give the same words, while the 410 types give the same except
// a zero last byte. "300" comes back as 44, that is 300 − 256. "x1" reads as 0 and "7x" as 7.
// Service and lock set to 2 leave every byte zero. An unknown, lower-case or missing type derives
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Layouts, TextStatusWordsTest,
    ::testing::Values(
        // 1 x 4 + 2 + 2 = 8 on port 1; S and L on every port; 3 x 16 + 4 in byte 15.
        WordsCase{"TankMonitor", Typed("VTR310", kTankMonitorPairs),
                  Bytes{8, 16, 1, 0, 0, 16, 1, 0, 0, 16, 1, 0, 0, 16, 1, 52}},
        WordsCase{"PlcAsTankMonitor", Typed("DIO310", kTankMonitorPairs),
                  Bytes{8, 16, 1, 0, 0, 16, 1, 0, 0, 16, 1, 0, 0, 16, 1, 52}},
        WordsCase{"NewTankMonitorHasNoInputsByte", Typed("VTR410", kTankMonitorPairs),
                  Bytes{8, 16, 1, 0, 0, 16, 1, 0, 0, 16, 1, 0, 0, 16, 1, 0}},
        WordsCase{"NewPlc", Typed("DIO410", kTankMonitorPairs),
                  Bytes{8, 16, 1, 0, 0, 16, 1, 0, 0, 16, 1, 0, 0, 16, 1, 0}},
        WordsCase{"WarningFlagIsCaseSensitive", Typed("VTR310", {{"P1/mv", "1"}, {"P1/tt", "w"}}), Bytes{1}},
        WordsCase{"ReelHost",
                  Typed("KVNX310", {{"P1/mv", "1"}, {"P1/lsc", "2"}, {"P2/oc", "5"}, {"sc", "3"}, {"sl", "1"}}),
                  Bytes{17, 2, 1, 0, 16, 0, 1, 5, 16, 0, 1, 0, 16, 0, 1, 0}},
        WordsCase{"DecimalKeepsLow8Bits", Typed("KVNX310", {{"P1/lsc", "300"}}), Bytes{0, 44}},
        WordsCase{"ServiceAndLockUseBit0Only", Typed("KVNX310", {{"sc", "2"}, {"sl", "2"}}), Bytes{}},
        WordsCase{"NoDigitsReadAsZero", Typed("KVNX310", {{"P1/mv", "x1"}, {"P1/oc", "7x"}}), Bytes{0, 0, 0, 7}},
        WordsCase{"Printer", Typed("QA410", {{"P1/mv", "1"}, {"sl", "1"}}), Bytes{}},
        WordsCase{"OldPrinter", Typed("QA311", {{"sc", "1"}}), Bytes{}},
        WordsCase{"Keypad", Typed("PAD310", {{"MN/fn", "1a"}, {"bc", "7"}, {"sl", "1"}}), Bytes{0x1A, 0, 0, 0, 7}},
        WordsCase{"OtherKeypad", Typed("ZPAD310", {{"MN/fn", "FF"}}), Bytes{0xFF}},
        WordsCase{"Display", Typed("NUM310", {{"bd", "12345"}, {"sd", "678"}, {"P1/mv", "3"}}),
                  Bytes{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 0, 1}},
        WordsCase{"DisplayReducesLettersToo", Typed("NUM310", {{"bd", "A2345"}, {"sd", "678"}}),
                  Bytes{0, 0, 0, 0, 0x11, 2, 3, 4, 5, 6, 7, 8, 1, 0, 0, 1}},
        WordsCase{"DisplayWithFourCharacterVolume", Typed("NUM310", {{"bd", "1234"}, {"sd", "678"}}), Bytes{}},
        WordsCase{"DisplayWithoutUnit", Typed("NUM310", {{"bd", "12345"}}), Bytes{}},
        WordsCase{"DisplayWithPort", Typed("NUM311", {{"bd", "12345"}, {"sd", "678"}, {"P1/mv", "3"}, {"P1/lsc", "4"}}),
                  Bytes{3, 4, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 1, 0, 0, 1}},
        WordsCase{"DisplayWithPortNeedsBothTexts", Typed("NUM311", {{"bd", "123"}, {"sd", "678"}, {"P1/mv", "3"}}),
                  Bytes{}},
        WordsCase{"QuickDisplayKeepsLetters",
                  Typed("QDSP310", {{"bd", "A2345"},
                                    {"sd", "l7r"},
                                    {"P1/mv", "1"},
                                    {"P1/lsc", "2"},
                                    {"dp", "2"},
                                    {"ps", "3"}}),
                  Bytes{1, 2, 0, 0, 'A', 2, 3, 4, 5, 'l', 7, 'r', 1, 2, 3, 1}},
        // Only the first volume place may be a letter; the others are always reduced.
        WordsCase{"QuickDisplayReducesLaterPlaces", Typed("QDSP310", {{"bd", "1B345"}, {"sd", "678"}}),
                  Bytes{0, 0, 0, 0, 1, 0x12, 3, 4, 5, 6, 7, 8, 1, 0, 0, 1}},
        WordsCase{"UnknownType", Typed("XYZ100", {{"P1/mv", "1"}}), std::nullopt},
        WordsCase{"TypeComparedExactly", Typed("kvnx310", {{"P1/mv", "1"}}), std::nullopt},
        WordsCase{"NoType", CPropertyList{{"a", "1000"}, {"P1/mv", "1"}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
