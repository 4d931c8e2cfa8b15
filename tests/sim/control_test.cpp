// bussim's command interpreter: dispenses started by name and their results.

#include "sim/control.h"

#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "sim/scenario.h"
#include "sim_fixture.h"

namespace {

// A dispense that asks nothing and whose record nobody acknowledges: it ends
// as "record-not-acknowledged" within a few milliseconds of accelerated time.
constexpr char kScenario[] = R"(
[Module reel host]
Type=KVNX310
Address=1000
Points=1

[Dispense quiet]
Module=1000
Point=1
Pin=
JobCheck=none
TankCheck=none
ValveOpenMs=10
ReplyTimeoutMs=30
Retries=0
)";

// Fixture on the simulator test base: it holds the parsed kScenario and a CControl that each test
// creates only after Begin, giving CControl a running simulator and the same scenario the
// simulator was given.
class ControlTest : public simtest::SimTest {
protected:
    // Runs TakeFinished until a dispense has ended; its lines.
    std::string WaitFinished() {
        // Polls up to 500 times, 10 ms apart, for about 5 s of wall time. On timeout it returns an
        // empty string, which then fails the caller's comparison.
        for (int i = 0; i < 500; ++i) {
            std::string lines = control->TakeFinished();
            // TakeFinished answers empty while no dispense has ended, so the first non-empty
            // answer is the finished run's line.
            if (!lines.empty()) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }

    // Parsed once per fixture. Tests that need other modules parse their own scenario and pass
    // that to both ApplyScenario and CControl.
    sim::Scenario scenario = sim::ParseScenario(kScenario);
    std::unique_ptr<sim::CControl> control;
};

// Order used throughout: ApplyScenario before Begin, so the modules exist when the simulator
// starts, then CControl on the running simulator.
TEST_F(ControlTest, ResultAnswersNoneWhileARunIsUnderWayAndItsOwnOutcomeAfter) {
    sim::ApplyScenario(*sim, scenario);
    Begin();
    control = std::make_unique<sim::CControl>(*sim, scenario);

    // Before any run, "result" answers none rather than an error.
    EXPECT_EQ(control->Execute("result quiet"), "result quiet none\n");
    EXPECT_EQ(control->Execute("dispense quiet"), "dispense quiet started\n");
    // With Retries=0 and ReplyTimeoutMs=30, the single unacknowledged record ends the run quickly
    // as record-not-acknowledged.
    EXPECT_EQ(WaitFinished(), "result quiet record-not-acknowledged\n");
    EXPECT_EQ(control->Execute("result quiet"), "result quiet record-not-acknowledged\n");

    // A second run of the same dispense: the first run's outcome is not its answer.
    EXPECT_EQ(control->Execute("dispense quiet"), "dispense quiet started\n");
    // Right after a new start, the answer is none again: starting a run drops the previous run's
    // outcome, so "result" never reports a stale one.
    EXPECT_EQ(control->Execute("result quiet"), "result quiet none\n");
    EXPECT_EQ(WaitFinished(), "result quiet record-not-acknowledged\n");
    EXPECT_EQ(control->Execute("result quiet"), "result quiet record-not-acknowledged\n");
}

// The scenario is never applied to the simulator here; CControl checks dispense names against the
// scenario it was given, and "nothing" is not in it.
TEST_F(ControlTest, UnknownNamesAndCommandsAreErrors) {
    Begin();
    control = std::make_unique<sim::CControl>(*sim, scenario);
    EXPECT_EQ(control->Execute("dispense nothing"), "error: no dispense \"nothing\" in the scenario\n");
    // Any unrecognised verb gets the same error pointing to help.
    EXPECT_EQ(control->Execute("frobnicate"), "error: unknown command (try help)\n");
}

// Modules without Address= still appear in the module list, the KVNX310 at 1000 and the NUM310 at
// 4000, and the commands below address them there.
TEST_F(ControlTest, ReadBacksAndTheStatusModuleAndRequestCommands) {
    const sim::Scenario sc = sim::ParseScenario(
        "[Module pad]\nType=PAD310\nAddress=3000\nMemory.0100=0A 0B 0C\nSetting.0803=silent\n"
        "[Module led]\nType=NUM310\nStatus=binary31\n"
        "[Module reels]\nType=KVNX310\nPoints=1\n");
    sim::ApplyScenario(*sim, sc);
    Begin();
    control = std::make_unique<sim::CControl>(*sim, sc);
    struct Case {
        const char* command;
        const char* answer;
    };
    // Worked reads. "memory 3000 00FF 5" returns the byte at 00FF, the three Memory.0100 bytes,
    // then 00. "setting 3000 803" is answered as 0803, padded to four digits. The float setting
    // 328 shows as raw 00 00 A4 43, which is 0x43A40000 little-endian. "statusbytes 4000 0" is
    // refused because a lone digit is no byte, while "0304" counts as two bytes.
    const Case cases[] = {
        // 0x00FF: the Block flag of the fourth prompt record, as the keypad leaves the factory.
        {"memory 3000 00FF 5", "memory 3000 00FF 01 0A 0B 0C 00\n"},
        {"setting 3000 0801",
         "setting 3000 0801 type 2 value 1 raw 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00\n"},
        {"setting 3000 803", "setting 3000 0803 silent\n"},
        {"setting 3000 0777", "setting 3000 0777 unknown\n"},
        {"setting 1000 0104",
         "setting 1000 0104 type 7 value 328 raw 00 00 A4 43 00 00 00 00 00 00 00 00 00 00 00 "
         "00\n"},
        {"statusbytes 4000 01 02 0304", "ok\n"},
        {"pair 1000 sc 1", "ok\n"},
        {"drop 3000 1", "ok\n"},
        {"modules",
         "1000 KVNX310  text reboots 0\n3000 PAD310   text reboots 0\n"
         "4000 NUM310   binary31 reboots 0\n--- 3 module(s) ---\n"},
        // Faults are answered and change nothing.
        {"memory 3000 0 0", "error: a count of 1 to 4096 bytes expected\n"},
        {"memory 3000 xyz 4", "error: a hexadecimal memory address expected\n"},
        {"setting 3000 10000", "error: a hexadecimal setting code expected\n"},
        {"statusbytes 4000 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10",
         "error: up to 16 hexadecimal bytes expected\n"},
        {"statusbytes 4000 0", "error: up to 16 hexadecimal bytes expected\n"},
        {"pair 1000 a;b 1", "error: a key holds no ';' or '=', a value no ';'\n"},
        {"drop 3000 -1", "error: a count of requests expected\n"},
        {"drop 9999 1", "error: no module at 9999\n"},
    };
    // The command is streamed on failure, so a broken row names itself.
    for (const auto& c : cases) EXPECT_EQ(control->Execute(c.command), c.answer) << c.command;

    // What the accepted commands did.
    const std::array<uint8_t, 16> status{1, 2, 3, 4};
    // "01 02 0304" set the first four status bytes to 1, 2, 3, 4, and the remaining twelve stay
    // zero.
    EXPECT_EQ(sim->FindModule(0x4000)->StatusBytes(), status);
    // "drop 3000 1" left exactly one pending drop; the refused "drop 3000 -1" and "drop 9999 1"
    // added none.
    EXPECT_EQ(sim->FindModule(0x3000)->PendingDrops(), 1);
    // "sent now": the reel host's text frame with the new pair, and the LED's binary frame.
    auto text = sim->WaitForFrame(
        [](const sim::LineFrame& f) {
            // The pair set by "pair 1000 sc 1" must appear in a text frame from the reel host
            // within 3000 ms.
            return f.source == 0x1000 &&
                   std::string(f.bytes.begin(), f.bytes.end()).find(";sc=1") != std::string::npos;
        },
        3000);
    EXPECT_TRUE(text);
    auto binary = sim->WaitForFrame(
        [](const sim::LineFrame& f) { return f.source == 0x4000 && f.bytes.size() == 31; }, 3000);
    ASSERT_TRUE(binary);
    // The byte at 14+3 must be 4, the fourth byte that "statusbytes" set.
    EXPECT_EQ(binary->bytes[14 + 3], 4);

    // A reboot counts in the module list.
    pc->Transact(simtest::Request12(0x1000, CMD_REBOOT, 2), true, 60);
    // The PC's reboot request to 1000 raises that module's reboot count in the list from 0 to 1.
    EXPECT_NE(control->Execute("modules").find("1000 KVNX310  text reboots 1\n"),
              std::string::npos);
}

// Two modules are held in reset together. Releasing each must bring it back to its own address,
// and "reset" on an address with no module is an error.
TEST_F(ControlTest, AModuleHeldInResetIsFoundByTheAddressItReturnsTo) {
    const sim::Scenario sc = sim::ParseScenario(
        "[Module pad]\nType=PAD310\nAddress=3100\n[Module other]\nType=PAD310\nAddress=3200\n");
    sim::ApplyScenario(*sim, sc);
    Begin();
    control = std::make_unique<sim::CControl>(*sim, sc);
    EXPECT_EQ(control->Execute("reset 3100 on"), "ok\n");
    EXPECT_EQ(control->Execute("reset 3200 on"), "ok\n");
    EXPECT_TRUE(sim->FindModule(0x3100)->InReset());
    EXPECT_EQ(control->Execute("reset 3100 off"), "ok\n");
    // Looked up by its normal address after release, the module reports that same address again.
    EXPECT_EQ(sim->FindModule(0x3100)->Address(), 0x3100);
    EXPECT_EQ(control->Execute("reset 3200 off"), "ok\n");
    EXPECT_EQ(sim->FindModule(0x3200)->Address(), 0x3200);
    EXPECT_EQ(control->Execute("reset 3300 off"), "error: no module at 3300\n");
}

// Transactions=3 makes the next number 4. "add 20" moves it to 24, and "next 1000" sets it
// outright. Memory at 0730 shows the start of Fluid2's name. Counts above 100000, negative values
// and non-numbers are refused, as is a module type with no transaction memory.
TEST_F(ControlTest, PrinterTransactionsAreAddedAndTheCounterMoved) {
    const sim::Scenario sc = sim::ParseScenario(
        "[Module printer]\nType=QA410\nAddress=2000\nTransactions=3\nUser1=7,ANNA\n"
        "Fluid2=HYDRO 46\n[Module reels]\nType=KVNX310\nPoints=1\n");
    sim::ApplyScenario(*sim, sc);
    Begin();
    control = std::make_unique<sim::CControl>(*sim, sc);
    struct Case {
        const char* command;
        const char* answer;
    };
    const Case cases[] = {
        {"transactions 2000", "transactions 2000 next 4\n"},
        {"transactions 2000 add 20", "transactions 2000 next 24\n"},
        {"transactions 2000 next 1000", "transactions 2000 next 1000\n"},
        {"memory 2000 0C00 4", "memory 2000 0C00 FF 07 00 00\n"},
        {"memory 2000 0730 4", "memory 2000 0730 48 59 44 52\n"},  // "HYDR"
        {"transactions 2000 add many", "error: add COUNT (up to 100000) or next N expected\n"},
        {"transactions 2000 add 100001", "error: add COUNT (up to 100000) or next N expected\n"},
        {"transactions 2000 next -1", "error: add COUNT (up to 100000) or next N expected\n"},
        {"transactions 1000", "error: KVNX310 keeps no transactions, users or tank names\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(control->Execute(c.command), c.answer) << c.command;
    // The refused commands after "next 1000" left the counter where that command put it.
    EXPECT_EQ(sim->FindModule(0x2000)->NextTransactionNumber(), 1000u);
}

// Each request the printer receives is listed as its selector and argument. The 16-byte job field
// is shown as quoted text cut at its first zero, and a count line always ends the list, even when
// it is empty.
TEST_F(ControlTest, ReportsListWhatThePrinterWasAskedToPrint) {
    const sim::Scenario sc = sim::ParseScenario("[Module printer]\nType=QA410\nAddress=2000\n");
    sim::ApplyScenario(*sim, sc);
    Begin();
    control = std::make_unique<sim::CControl>(*sim, sc);
    EXPECT_EQ(control->Execute("reports 2000"), "--- 0 report(s) ---\n");
    // Only the first four bytes are set; the other twelve are zero, so the text shown stops at
    // "WO-1".
    uint8_t job[16] = {'W', 'O', '-', '1'};
    pc->Transact(simtest::Request12(0x2000, 0x0221, 0x03, 2), true, 1000);
    pc->Transact(simtest::Request12(0x2000, 0x2211, 0x03, 3), true, 1000);
    pc->Transact(simtest::Request24(0x2000, 0x0222, 0x03, job), true, 1000);
    EXPECT_EQ(control->Execute("reports 2000"),
              "0221 2\n2211 3\n0222 \"WO-1\"\n--- 3 report(s) ---\n");
    EXPECT_EQ(control->Execute("reports 2999"), "error: no module at 2999\n");
}

}  // namespace
