// The LED displays and the reel host: the settings each model's table sends
// (code, value bytes, frame length) as the module heard them, the user
// database, the valve tests, and the failure paths.
#include "tools/faktoro/reel_led_procedures.h"

#include <bit>

#include "tests/tools/faktoro/faktoro_fixture.h"

namespace faktoro_test {
namespace {

// This is the bit pattern of the float 328.0, as the first check of the reel test confirms. The
// reel host's 0x0304 setting carries it.
constexpr uint32_t kPpu328 = 0x43A40000;

// Keeps the writes whose code lies between from and to, both included, in the order the module
// heard them.
std::vector<SettingWrite> Only(const std::vector<SettingWrite>& writes, uint16_t from,
                               uint16_t to) {
    std::vector<SettingWrite> out;
    for (const SettingWrite& w : writes)
        if (w.code >= from && w.code <= to) out.push_back(w);
    return out;
}

class ReelLedTest : public FaktoroTest {
protected:
    sim::CSimModule& Add(const char* type, uint16_t address) {
        sim::ModuleConfig c;
        c.type = type;
        c.address = address;
        // 64 bytes of 0xEE at 0x0200 mark the user database, so a test can see how many of them
        // the procedure zeroes.
        c.memory[0x0200] = std::vector<uint8_t>(64, 0xEE);
        sim::CSimModule& m = bus.AddModule(c);
        StartEngine();
        // The model's table is empty, so the language download has no rows to send.
        WriteLanguageFile(dir.File("lang.lan"), {{type, {}}});
        return m;
    }
};

TEST_F(ReelLedTest, ReelHostPointsUserDatabaseAndValves) {
    EXPECT_EQ(std::bit_cast<uint32_t>(328.0f), kPpu328);
    sim::CSimModule& reel = Add("KVNX310", 0x1000);
    // Enter alone lets the valve test run once. In the failure test, a 'y' before Enter runs it a
    // second time.
    console.Type("\n");
    faktoro::ProgramDispenseModule(tool, "KVNX310", 0x1000);
    const std::vector<SettingWrite> writes = SettingWrites(reel.Requests());

    // Port 3's twelve settings arrive once each, in this order. Only 0x0304 carries a float's
    // bits, and the rest are plain numbers.
    const std::vector<SettingWrite> port3{
        Write12(0x0300, 3),          Write12(0x0301, 255),     Write12(0x0302, 111),
        Write12(0x0303, 5),          Write12(0x0304, kPpu328), Write12(0x0305, 0x00000050),
        Write12(0x0306, 0x00001000), Write12(0x0307, 0x2999),  Write12(0x0308, 0),
        Write12(0x0309, 3),          Write12(0x0310, 2),       Write12(0x0311, 0)};
    EXPECT_EQ(Only(writes, 0x0300, 0x0311), port3);
    // Each port's 0x08 setting is written with 0 exactly once.
    for (uint16_t led : {0x0108, 0x0208, 0x0308, 0x0408})
        EXPECT_EQ(Only(writes, led, led), std::vector<SettingWrite>{Write12(led, 0)}) << led;
    EXPECT_EQ(Only(writes, 0x0801, 0x0801), std::vector<SettingWrite>{Write12(0x0801, 0)});
    // Valve test: open with 0x0100 and close with 0, port by port.
    const std::vector<SettingWrite> valves{
        Write12(0x0123, 0x0100), Write12(0x0140, 0), Write12(0x0223, 0x0100), Write12(0x0240, 0),
        Write12(0x0323, 0x0100), Write12(0x0340, 0), Write12(0x0423, 0x0100), Write12(0x0440, 0)};
    // Valve writes are picked out by their low byte: 0x23 opens with 0x0100 and 0x40 closes with
    // 0. They must come port by port, 1 to 4, with the open before the close.
    std::vector<SettingWrite> seen;
    for (const SettingWrite& w : writes)
        if ((w.code & 0xFF) == 0x23 || (w.code & 0xFF) == 0x40) seen.push_back(w);
    EXPECT_EQ(seen, valves);
    // The user database: 63 zero bytes, the 64th untouched.
    EXPECT_EQ(reel.ReadMemory(0x0200, 63), std::vector<uint8_t>(63, 0));
    // 0x023F is 0x0200 + 63, the 64th byte, and it keeps its 0xEE.
    EXPECT_EQ(reel.ReadMemory(0x023F, 1), std::vector<uint8_t>{0xEE});
    const std::string out = console.Output();
    EXPECT_NE(out.find("    Programing KVNX310 done with no errors.      \n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("  -> Port2 Open  -> OK\n           Close -> OK\n\n"), std::string::npos);
}

TEST_F(ReelLedTest, PresetDisplayTakesItsPresetsAsBcdAndItsPointShowsOnIt) {
    sim::CSimModule& display = Add("NUM311", 0x4000);
    console.Type("\n");
    faktoro::ProgramLedPresetDisplay(tool, "NUM311", 0x4000);
    const std::vector<SettingWrite> writes = SettingWrites(display.Requests());
    std::vector<SettingWrite> presets;
    // Preset n goes to code 0x0040 + n − 1 as n.00 in BCD: tens in bits 12–15, units in bits 8–11,
    // and zero hundredths below them. So 9 gives 0x0900, 10 gives 0x1000 and 16 gives 0x1600.
    for (uint32_t n = 1; n <= 16; ++n)
        presets.push_back(Write12(static_cast<uint16_t>(0x0040 + n - 1),
                                  (n / 10) << 12 | (n % 10) << 8));  // n.00 in BCD
    EXPECT_EQ(Only(writes, 0x0040, 0x004F), presets);
    EXPECT_EQ(presets[9], Write12(0x0049, 0x00001000));
    EXPECT_EQ(presets[15], Write12(0x004F, 0x00001600));
    EXPECT_EQ(
        Only(writes, 0x0010, 0x0012),
        (std::vector<SettingWrite>{Write12(0x0010, 30), Write12(0x0011, 0), Write12(0x0012, 0)}));
    // The LED address setting carries the display's own bus address, 0x4000.
    EXPECT_EQ(Only(writes, 0x0108, 0x0108), std::vector<SettingWrite>{Write12(0x0108, 0x4000)});
    EXPECT_EQ(Only(writes, 0x0200, 0x04FF), std::vector<SettingWrite>{});  // port 1 only
    EXPECT_EQ(Only(writes, 0x0123, 0x0123), std::vector<SettingWrite>{Write12(0x0123, 0x0100)});
    const std::string out = console.Output();
    EXPECT_NE(out.find("  -> Preset 9     = 9.00     -> OK\n  -> Preset 10    = 10.00    -> OK\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  -> LED Address  = 4000     -> OK\n"), std::string::npos);
    EXPECT_NE(out.find("     Programing NUM311 done with no errors.      \n"), std::string::npos);
}

TEST_F(ReelLedTest, LedDisplayWritesPpuAndVisualTimeAsNumbers) {
    sim::CSimModule& display = Add("NUM310", 0x4000);
    faktoro::ProgramLedDisplay(tool, "NUM310", 0x4000);
    // Unlike the reel host's float bits, the NUM310 gets its PPU as the integer 328, and these two
    // settings are the only writes.
    EXPECT_EQ(SettingWrites(display.Requests()),
              (std::vector<SettingWrite>{Write12(0x0104, 328), Write12(0x0010, 30)}));
    EXPECT_EQ(display.SettingNumber(0x0104), 328u);
    const std::string out = console.Output();
    // A find result of 0 pins the expected text to the very start of the output.
    EXPECT_EQ(
        out.find("Download English to NUM310 on address 4000\n  Wait ....Programing NUM310 at "
                 "4000 to English \nSet PPU to 328....OK\nSet VTime to 30....OK\n"),
        0u)
        << out;

    // A failed setting says "Error" and counts; a failed connection ends without a word.
    sim::SettingValue silent;
    // A silent answer to 0x0104 fails only that setting: the next run prints Error for it, still
    // sets VTime, and counts one error.
    silent.answer = sim::SettingAnswer::Silent;
    display.SetSetting(0x0104, silent);
    const size_t before = console.Output().size();
    faktoro::ProgramLedDisplay(tool, "NUM310", 0x4000);
    const std::string again = console.Output().substr(before);
    EXPECT_NE(again.find("Set PPU to 328....Error\nSet VTime to 30....OK\n"), std::string::npos);
    EXPECT_NE(again.find("     Programing NUM310 done with 1 error(s).      \n"),
              std::string::npos);
    // Once the seam refuses from the next connection, the run adds nothing to the console.
    seam.RefuseFrom(seam.Count() + 1);
    const size_t end = console.Output().size();
    faktoro::ProgramLedDisplay(tool, "NUM310", 0x4000);
    EXPECT_EQ(console.Output().size(), end);
}

TEST_F(ReelLedTest, FailurePathsOfTheReelHost) {
    sim::CSimModule& reel = Add("KVNX310", 0x1000);
    // The user database's writes go unanswered three times.
    sim::RequestDrop drop(3);
    drop.selector = 0x0802;
    drop.command = 0x0B;
    reel.DropRequests(drop);
    // A setting left unanswered.
    sim::SettingValue silent;
    silent.answer = sim::SettingAnswer::Silent;
    reel.SetSetting(0x0302, silent);
    // Port 1's connection (the third) is refused twice: R, then another key skips it.
    seam.Refuse({3, 4});
    console.Type(
        "rx"
        "y\n");  // then the valve test once more
    faktoro::ProgramDispenseModule(tool, "KVNX310", 0x1000);
    const std::string out = console.Output();
    const std::string portPrompt =
        "Could not connect to server, press <R> to retry or <ENTER> to continue.\n\n";
    // Port 1's prompt appears once for each refusal, and the procedure then goes straight on to
    // port 2.
    EXPECT_NE(out.find("Programing Port1\n" + portPrompt + portPrompt + "Programing Port2\n"),
              std::string::npos)
        << out;
    // Each of the three lost writes prints one Error....Retry and starts the user database again
    // from its wait line.
    EXPECT_EQ(Occurrences(out, "  -> Error....Retry\nInitialize internal user DB\n  -> Wait ....\n"), 3);
    // The silent Mask setting is reported as ERROR, and the setting after it still goes out.
    EXPECT_NE(
        out.find("  -> Mask         = 111      -> ERROR\n  -> TimeOut      = 5        -> OK\n"),
        std::string::npos);
    EXPECT_EQ(Occurrences(out, "Starting valve test\n"), 2);
    EXPECT_NE(out.find("    Programing KVNX310 done with 2 error(s).      \n"), std::string::npos);
    EXPECT_EQ(reel.ReadMemory(0x0200, 63), std::vector<uint8_t>(63, 0));
    EXPECT_EQ(reel.ReadMemory(0x023F, 1), std::vector<uint8_t>{0xEE});
    // With port 1 skipped, none of its settings from 0x0100 to 0x0111 is written, not even the
    // 0x0108 that the first test sees.
    EXPECT_EQ(Only(SettingWrites(reel.Requests()), 0x0100, 0x0111), std::vector<SettingWrite>{});
}

}  // namespace
}  // namespace faktoro_test
