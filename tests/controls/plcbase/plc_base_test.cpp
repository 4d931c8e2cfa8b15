// What the PLC I/O and tank monitor controls share: their INI timings, the
// analogue values of the engine's properties text, the connector groups and
// the creation maps, byte for byte.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "controls/plcbase/plc_creation_maps.h"
#include "controls/plcbase/plc_properties.h"
#include "controls/plcbase/plc_settings.h"
#include "controls/plcbase/plc_status.h"
#include "platform/ini/ini.h"
#include "tests/controls/framework/framework_test_support.h"

namespace {

using controls::PlcSettings;
using Words = platform::ModuleStatusWords;

// The class id the creation maps are built from; every entry of the expected blocks below starts
// with this same text.
constexpr char kClsid[] = "{D5766985-CD87-4086-BF4C-AFEA778E9DA0}";

// TimingMs reads the text as whole seconds with C base detection (0x for hex, a leading 0 for
// octal, leading blanks skipped). It gives milliseconds raised to the minimum and capped at
// INT_MAX, and text that is empty or has no number gives the minimum: "010" is 8 s, so 8000.
TEST(PlcSettings, TimingsAreSecondsWithTheirMinimum) {
    struct Case {
        const char* value;
        int minimum;
        int ms;
    };
    const Case cases[] = {
        {"1", 2000, 2000},
        {"0x3", 2000, 3000},
        {"10", 2000, 10000},
        {"3", 5000, 5000},
        {"6", 5000, 6000},
        {"", 2000, 2000},
        {"abc", 2000, 2000},
        {"010", 2000, 8000},
        {"  7", 2000, 7000},
        {"99999999999", 2000, INT_MAX},
        // Only 31 characters are read: 31 zeros, then the cut "4000".
        {"00000000000000000000000000000004000", 2000, 2000},
    };
    for (const auto& c : cases) EXPECT_EQ(controls::TimingMs(c.value, c.minimum), c.ms) << c.value;
}

TEST(PlcSettings, ReadFromVistra2AndTheSystemIni) {
    // Both INI files start absent in a fresh temporary folder, so the first read shows the
    // defaults: 10 s and 4 s for the two update times, 2 s for both beep intervals, and sound on.
    support_test::TempDir dir;
    controls::ScopedIniPaths paths(dir.File("Vantoris.ini"), dir.File("Vistra2.ini"));
    PlcSettings s = controls::ReadPlcSettings("VTR310", 5000);
    EXPECT_EQ(s.alUpdateMs, 10000);
    EXPECT_EQ(s.idUpdateMs, 4000);
    EXPECT_EQ(s.daBeepIntervalMs, 2000);
    EXPECT_EQ(s.aaBeepIntervalMs, 2000);
    EXPECT_TRUE(s.sound);
    // Values are read from the section named in the call, so the DIO310 entry has no effect on the
    // VTR310 reads until the DIO310 read at the end.
    platform::Ini::WriteString("VTR310", "AlUpdateTime", "3", dir.File("Vistra2.ini"));
    platform::Ini::WriteString("VTR310", "IdUpdateTime", "1", dir.File("Vistra2.ini"));
    platform::Ini::WriteString("DIO310", "AlUpdateTime", "1", dir.File("Vistra2.ini"));
    platform::Ini::WriteString("VTR310", "AaBeepIntervalTime", "0x5", dir.File("Vistra2.ini"));
    // Sound is on only for a value that parses to 1, hex included, and 0 or 2 turn it off; each
    // pass writes the file and then reads it again.
    for (auto [sound, on] : {std::pair{"0", false}, std::pair{"0x1", true}, std::pair{"2", false},
                             std::pair{"1", true}}) {
        platform::Ini::WriteString("Warning", "Sound", sound, dir.File("Vantoris.ini"));
        s = controls::ReadPlcSettings("VTR310", 5000);
        EXPECT_EQ(s.sound, on) << sound;
    }
    // The values written before the loop hold for the last read: AlUpdateTime's 3 s is raised to
    // the 5000 passed in, IdUpdateTime's 1 s to 2000, and the hex 0x5 beep interval gives 5000.
    EXPECT_EQ(s.alUpdateMs, 5000);
    EXPECT_EQ(s.idUpdateMs, 2000);
    EXPECT_EQ(s.aaBeepIntervalMs, 5000);
    // The DIO310 section's 1 s is raised to this call's minimum of 2000.
    EXPECT_EQ(controls::ReadPlcSettings("DIO310", 2000).alUpdateMs, 2000);
    // The last construction's values are the library's.
    EXPECT_EQ(controls::CurrentPlcSettings().alUpdateMs, 2000);
}

TEST(PlcProperties, TheValuesOfAPortInThePropertiesText) {
    const std::string text =
        ";5000/t=DIO410;5000/P1/rv=500;5000/P1/sv=250.5;5000/P1/v=1234.25;5000/P1/p=42.5"
        ";5000/P2/p=7;5001/P1/p=99;5000/P1/pp=1";
    struct Case {
        uint32_t address;
        int port;
        const char* key;
        std::optional<double> value;
    };
    // The address is matched as the hex text before the first slash, and port 9 reads the P1
    // entries and port 10 the P2 ones. Port 11 has no P3 entry, neither 0x5002 nor 0x15000
    // appears, and the key must match whole, so "pp" never answers for "p".
    const Case cases[] = {
        {0x5000, 9, "rv", 500}, {0x5000, 9, "sv", 250.5}, {0x5000, 9, "v", 1234.25},
        {0x5000, 9, "p", 42.5}, {0x5000, 10, "p", 7},     {0x5001, 9, "p", 99},
        {0x5000, 11, "p", {}},  {0x5002, 9, "p", {}},     {0x15000, 9, "p", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + " " + std::to_string(c.port) + " " + c.key);
        EXPECT_EQ(controls::PropertyValue(text, c.address, c.port, c.key), c.value);
    }
    // A missing key leaves its value as it was.
    controls::AnalogueValues v{1, 2, 3, 4};
    controls::ApplyProperties(";5000/P2/p=7;5000/P2/sv=8", 0x5000, 10, v);
    EXPECT_EQ(v.rv, 1);
    EXPECT_EQ(v.sv, 8);
    EXPECT_EQ(v.v, 3);
    EXPECT_EQ(v.p, 7);
}

TEST(PlcStatus, ConnectorGroupsDrawAChangeAtOnceAndThenStay) {
    // Keeps the inputs last seen for each group between calls, so the next call can tell whether
    // they changed.
    controls::ConnectorInputs in;
    Words w{{0, 0, 0, 0x50000000}};  // RC inputs 0 and 2 on
    struct Step {
        int port;
        int state;
        uint32_t word3;
        int id;
    };
    // With 257 and 259 passed as the change ids, port 13 returns 257 when word 3's RC inputs
    // differ from those kept and 251 while they stay, and port 14 does the same with 259 and 252
    // for RE. State 2 gives 249, and states 1 and 0 give 250 whatever the word.
    const Step steps[] = {
        {13, 3, 0x50000000, 257},
        {13, 4, 0x50000000, 251},
        {13, 3, 0x70000000, 257},
        {13, 4, 0x70000000, 251},
        {14, 3, 0x03000000, 259},
        {14, 4, 0x03000000, 252},
        {13, 2, 0xFFFFFFFF, 249},
        {14, 1, 0x03000000, 250},
        {14, 0, 0x03000000, 250},
        // Back after not found: the inputs were kept, so no change id.
        {13, 3, 0x70000000, 251},
    };
    for (const auto& s : steps) {
        w.word[3] = s.word3;
        EXPECT_EQ(controls::ConnectorPicture(s.port, s.state, w, in, 257, 259), s.id)
            << s.port << " " << s.state << " " << std::hex << s.word3;
    }
    // The RC inputs end as 7 from 0x70000000 and RE as 3 from 0x03000000, so the all-ones word
    // seen in state 2 was not taken in.
    EXPECT_EQ(in.rc, 7);
    EXPECT_EQ(in.re, 3);
}

// Each text ends in a NUL and the block in one more, a double-NUL-terminated string list; an empty
// list gives a lone NUL.
std::string Block(std::initializer_list<const char*> texts) {
    std::string b;
    for (const char* t : texts) b += std::string(t) + '\0';
    return b + '\0';
}

TEST(PlcCreationMaps, PortsAndCaptionsByteForByte) {
    // The first map gives each port only the class id, in the order 1, 5, 2, 6, 3, 7, 4, 8 and
    // then the connectors 13 and 14; the second adds a caption after each port.
    EXPECT_EQ(controls::PlcCreationMap(kClsid),
              Block({kClsid, "1", kClsid, "5", kClsid, "2", kClsid, "6",  kClsid, "3",
                     kClsid, "7", kClsid, "4", kClsid, "8", kClsid, "13", kClsid, "14"}));
    EXPECT_EQ(controls::PlcCreationMap2(kClsid),
              Block({kClsid, "1",      "Mv1",  kClsid,   "5",    "Level1", kClsid, "2",
                     "Mv2",  kClsid,   "6",    "Level2", kClsid, "3",      "Mv3",  kClsid,
                     "7",    "Level3", kClsid, "4",      "Mv4",  kClsid,   "8",    "Level4",
                     kClsid, "13",     "OcRC", kClsid,   "14",   "OcRE"}));
}

TEST(PlcCreationMaps, TheTanksThatNeedAttention) {
    struct Case {
        Words words;
        std::string map;
    };
    const Case cases[] = {
        // Bits 3-2 = 11 (OK), 01, 00, 10: the last three need attention.
        {Words{{0x0C, 0x04, 0x00, 0x08}},
         Block({kClsid, "6", "Level6", kClsid, "7", "Level7", kClsid, "8", "Level8"})},
        {Words{{0x0C, 0x0C, 0x0E, 0x0D}}, Block({})},
        {Words{{0x02, 0x0C, 0x0C, 0x0C}}, Block({kClsid, "5", "Level5"})},
        {Words{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}}, Block({})},
    };
    // Word i stands for tank 5 + i, so the first case lists tanks 6 to 8. Only bits 3-2 count,
    // since 0x0E, 0x0D and all-ones words still read OK, and with no tank to list the map is the
    // lone NUL of an empty block.
    for (const auto& c : cases) EXPECT_EQ(controls::TankWarningMap(kClsid, c.words), c.map);
}

}  // namespace
