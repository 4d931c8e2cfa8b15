// The reel host as the reel control uses it: the point items with the
// scenario's reel and tank numbers and the factory's values, the same point on
// the NUM311 and the QDSP310, and the keypad dialogue of a point.
#include <cstring>
#include <string>

#include "engineclient/bcd_volume.h"
#include "platform/bytes/little_endian.h"
#include "sim/family.h"
#include "sim/reel_keypad.h"
#include "sim/scenario.h"
#include "sim_fixture.h"

namespace simtest {
namespace {

// Decoded 57-byte reply to a keypad request: page from bytes 5-6, mode from byte 7, next page and
// display time little-endian from bytes 8-9 and 10-11, and two text fields of 16 bytes at 24 and
// 40.
struct Screen {
    uint16_t page = 0;
    uint8_t mode = 0;
    uint16_t nextPage = 0;
    uint16_t displayTime = 0;
    std::string line1, line2;
    // Overlaps nextPage and displayTime, so sending this block back with a new first word returns
    // those fields as the module gave them.
    std::vector<uint8_t> block;  // reply bytes 8-23
};

// Thin helpers over the fixture's scripted PC; every test must call Begin before them, because
// Begin creates pc.
class ReelHostTest : public SimTest {
protected:
    // An absent reply becomes an empty vector, so every caller's size check fails instead of
    // reading nothing.
    std::vector<uint8_t> Ask(const std::vector<uint8_t>& req) {
        auto r = pc->Transact(req, true, 1000);
        return r.reply ? *r.reply : std::vector<uint8_t>{};
    }
    // One keypad step at the reel module 0x1000: the page goes out as the selector and the key as
    // the command byte. The block defaults to 16 zero bytes, and a reply of the wrong size records
    // a failure and yields a default Screen.
    Screen Key(uint16_t page, uint8_t key, std::vector<uint8_t> block = std::vector<uint8_t>(16)) {
        const auto r = Ask(Request24(0x1000, page, key, block.data()));
        Screen s;
        EXPECT_EQ(r.size(), 57u);
        if (r.size() != 57) return s;
        s.page = static_cast<uint16_t>(r[5] | r[6] << 8);
        s.mode = r[7];
        s.nextPage = static_cast<uint16_t>(r[8] | r[9] << 8);
        s.displayTime = static_cast<uint16_t>(r[10] | r[11] << 8);
        // strnlen stops at 16, so a line that fills its field with no NUL, such as "Vlv=0 Stopcode
        // 0", still ends at the field's edge.
        s.line1.assign(reinterpret_cast<const char*>(&r[24]),
                       strnlen(reinterpret_cast<const char*>(&r[24]), 16));
        s.line2.assign(reinterpret_cast<const char*>(&r[40]),
                       strnlen(reinterpret_cast<const char*>(&r[40]), 16));
        s.block.assign(r.begin() + 8, r.begin() + 24);
        return s;
    }
    // Zero-padded 16-byte block; text longer than 16 bytes would overrun it, so callers pass short
    // strings such as "1234".
    static std::vector<uint8_t> Text(const char* text) {
        std::vector<uint8_t> b(16, 0);
        std::memcpy(b.data(), text, std::strlen(text));
        return b;
    }
    // Reads a setting through CMD_READ_SETTING; 0xFFFFFFFF marks a reply of the wrong size after
    // the failure is recorded.
    uint32_t Number(uint16_t address, uint16_t code) {
        const auto r = Ask(Request12(address, code, CMD_READ_SETTING));
        EXPECT_EQ(r.size(), 57u);
        return r.size() == 57 ? platform::ReadLe32(&r[8]) : 0xFFFFFFFF;
    }
};

// In the codes the high byte is the point and the low byte the item: 0x0100 and 0x0200 hold the
// reels 7 and 12, and 0x0109 and 0x0209 the tanks 3 and 4. The other rows hold the factory values,
// and the display module at 0x6000 answers the same point.
TEST_F(ReelHostTest, PointItemsCarryTheScenariosReelAndTankAndTheFactoryValues) {
    sim::ApplyScenario(*sim, sim::ParseScenario("[Module reel]\nType=KVNX310\nAddress=1000\n"
                                                "Points=2\nPoint1.Reel=7\nPoint1.Tank=3\n"
                                                "Point2.Reel=12\nPoint2.Tank=4\n"
                                                "[Module display]\nType=QDSP310\nAddress=6000\n"));
    // The scenario is applied first, so the modules exist when Begin starts the line and the first
    // request arrives.
    Begin();
    struct Case {
        uint16_t address, code;
        uint8_t type;
        uint32_t value;
    } const cases[] = {
        {0x1000, 0x0100, sim::kSettingWord, 7},
        {0x1000, 0x0109, sim::kSettingByte, 3},
        {0x1000, 0x0200, sim::kSettingWord, 12},
        {0x1000, 0x0209, sim::kSettingByte, 4},
        {0x1000, 0x0300, sim::kSettingWord, 3},
        {0x1000, 0x0101, sim::kSettingWord, 0xFF},
        {0x1000, 0x0102, sim::kSettingWord, 0x6F},
        {0x1000, 0x0103, sim::kSettingWord, 5},
        {0x1000, 0x0104, sim::kSettingFloat, 0x43A40000 /* 328.0 */},
        {0x1000, 0x0105, sim::kSettingBcd, 0x50},
        {0x1000, 0x0106, sim::kSettingBcd, 0x1000},
        {0x1000, 0x0107, sim::kSettingHexWord, 0x2999},
        {0x1000, 0x0108, sim::kSettingHexWord, 0x4000},
        {0x1000, 0x0110, sim::kSettingByte, 2},
        {0x1000, 0x0111, sim::kSettingHexWord, 0},
        {0x6000, 0x0100, sim::kSettingWord, 1},
        {0x6000, 0x0104, sim::kSettingFloat, 0x43A40000},
        {0x6000, 0x0109, sim::kSettingByte, 1},
        {0x6000, 0x0110, sim::kSettingByte, 2},
    };
    for (const auto& c : cases) {
        // Prints address and code in hex, so a failing row in the table can be identified.
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << c.code);
        const auto r = Ask(Request12(c.address, c.code, CMD_READ_SETTING));
        ASSERT_EQ(r.size(), 57u);
        // Each reply echoes the code in bytes 5-6 and the type in byte 7, and carries the value
        // little-endian from byte 8.
        EXPECT_EQ(r[5] | r[6] << 8, c.code);
        EXPECT_EQ(r[7], c.type);
        EXPECT_EQ(platform::ReadLe32(&r[8]), c.value);
    }
    // A new reel number is the point's from then on.
    Ask(Request12(0x1000, 0x0100, CMD_WRITE_SETTING, 9));
    // Writing 9 to 0x0100 replaces the scenario's 7, and a fresh read returns it.
    EXPECT_EQ(Number(0x1000, 0x0100), 9u);
}

// The page's high byte selects the point, here 2. A request on 0x0220 gives the PIN page 0x0221,
// the right PIN gives the volume page 0x0222, and entering a volume opens the valve and shows the
// summary on 0x0224 until the valve closes.
TEST_F(ReelHostTest, KeypadDialogueFromThePinToTheRunningSummaryAndItsEnd) {
    sim::ApplyScenario(*sim, sim::ParseScenario("[Module reel]\nType=KVNX310\nAddress=1000\n"
                                                "Points=2\nPoint2.Reel=12\n"));
    Begin();
    // Held to look at the valve directly rather than through the screen text.
    sim::CSimModule& reel = *sim->FindModule(0x1000);

    const Screen pin = Key(0x0220, sim::kReelKeyRequest);
    EXPECT_EQ(pin.page, 0x0221);
    EXPECT_EQ(pin.mode, 11);
    EXPECT_EQ(pin.line1, "Enter PIN:");
    // No PIN: asked again.
    EXPECT_EQ(Key(0x0221, sim::kReelKeyEnter).line2, "Wrong PIN");

    const Screen volume = Key(0x0221, sim::kReelKeyEnter, Text("1234"));
    EXPECT_EQ(volume.page, 0x0222);
    EXPECT_EQ(volume.mode, 10);
    // The PIN alone does not open the valve; only the volume entry does.
    EXPECT_FALSE(reel.PointOpen(2));

    // 0.50 l as packed BCD in the first word; the rest as the module sent it.
    std::vector<uint8_t> entry = volume.block;
    // Bytes 0-3 are the word's little-endian bytes, so 0x50, 0, 0, 0 is the word 0x00000050.
    entry[0] = 0x50;
    entry[1] = entry[2] = entry[3] = 0;
    Screen s = Key(0x0222, sim::kReelKeyEnter, entry);
    EXPECT_TRUE(reel.PointOpen(2));
    EXPECT_EQ(s.mode, 20);
    EXPECT_EQ(s.page, 0x0224);
    EXPECT_EQ(s.nextPage, 0x0224);
    EXPECT_EQ(s.displayTime, 10);
    // Both lines fill their 16 bytes, trailing space included, so they are compared whole.
    EXPECT_EQ(s.line1, "R= 12 D=   0.00 ");
    EXPECT_EQ(s.line2, "Vlv=1 R=   0.50 ");

    // Back to its page while the valve is open; closed at the volume.
    s = Key(0x0224, sim::kReelKeyRequest);
    EXPECT_EQ(s.line2, "Vlv=1 R=   0.25 ");
    EXPECT_EQ(s.nextPage, 0x0224);
    s = Key(0x0224, sim::kReelKeyRequest);
    EXPECT_FALSE(reel.PointOpen(2));
    EXPECT_EQ(s.line1, "R= 12 D=   0.50 ");
    EXPECT_EQ(s.line2, "Vlv=0 Stopcode 0");
    EXPECT_EQ(s.nextPage, 0);
    EXPECT_EQ(s.displayTime, 20);

    // Every key request is heard and listed.
    int keys = 0;
    for (const auto& h : reel.Requests())
        if (h.length == 24 && (h.selector >> 8) == 2) ++keys;
    EXPECT_EQ(keys, 6);
}

// Point 1 here: a valve opened from outside the keypad can still be stopped from its summary page,
// and the 0x40 page dialogue shows the stop code left behind afterwards.
TEST_F(ReelHostTest, StopClosesTheValveAndTheSecondDialogueShowsTheEnd) {
    // Added by type alone; the test relies on it landing at 0x1000.
    sim->AddModule("KVNX310");
    Begin();
    sim::CSimModule& reel = *sim->FindModule(0x1000);
    reel.SetPointOpen(1, true);  // opened by a dispense of its own
    Screen s = Key(0x0120, sim::kReelKeyRequest);
    EXPECT_EQ(s.mode, 20);
    EXPECT_EQ(s.line2, "Vlv=1 R=   0.00 ");
    s = Key(0x0124, sim::kReelKeyStop);
    EXPECT_FALSE(reel.PointOpen(1));
    EXPECT_EQ(s.line2, "Vlv=0 Stopcode 2");

    // Page 0x0140 moves to 0x0141 in mode 1, not to the PIN page, and Enter there gives the final
    // summary with nextPage 0.
    s = Key(0x0140, sim::kReelKeyRequest);
    EXPECT_EQ(s.page, 0x0141);
    EXPECT_EQ(s.mode, 1);
    s = Key(0x0141, sim::kReelKeyEnter);
    EXPECT_EQ(s.mode, 20);
    EXPECT_EQ(s.nextPage, 0);
    EXPECT_EQ(s.line2, "Vlv=0 Stopcode 2");

    // A 12-byte write on the page 0x40 code is still the valve code's.
    Ask(Request12(0x1000, 0x0140, CMD_WRITE_SETTING, 0x0100));
    // The 12-byte write landed as setting 0x0140 and ran no dialogue.
    EXPECT_EQ(reel.SettingNumber(0x0140), 0x0100u);
    // A port the host does not have runs no dialogue: an unknown code.
    const auto r = Ask(Request24(0x1000, 0x0520, 0, std::vector<uint8_t>(16).data()));
    ASSERT_EQ(r.size(), 57u);
    // Even for the unknown code the reply keeps its full 57 bytes, with 0xFFFF in the code field.
    EXPECT_EQ(r[5] | r[6] << 8, 0xFFFF);
}

}  // namespace
}  // namespace simtest
