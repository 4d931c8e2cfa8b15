// Faktoro end to end: the program against the real engine and bussim with
// the factory bench, its input a pipe. A PAD310 held in reset is identified,
// moved to 3000, programmed and tested through the engine's delivery of the
// keypad's requests to 0x9999 by the simulated operator; Ctrl-C ends it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <optional>

#include "tests/engine/app/engine_process.h"

namespace {

using engine_test::BusSimulator;
using engine_test::ChildProcess;
using engine_test::ProgramFolder;
using engine_test::WaitFor;

constexpr int kStartMs = 20000;
constexpr int kRunMs = 90000;  // five beeps and the operator's pauses

class FaktoroEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus.PortsValue().empty()) << support_test::ReadFile(folder.File("bussim.out"));
        folder.UseSimulator(bus, engine_test::FreeUdpPort());
        folder.SetIni("Net", "DisableBroadcastServer", "1");
        folder.AddEnginectl();
        std::filesystem::copy_file(std::string(VANTOR_DIST_DIR) + "/Faktoro",
                                   folder.File("Faktoro"));
    }
    std::string Output() const { return support_test::ReadFile(folder.File("faktoro.out")); }
    // The engine, then Faktoro with its input a pipe, waiting for a module.
    void StartBoth() {
        engine = folder.StartEngine();
        ASSERT_TRUE(engine->Started());
        ASSERT_TRUE(
            WaitFor([&] { return folder.EngineCtl({"list"}, kStartMs).first == 0; }, kStartMs))
            << folder.Log();
        faktoro =
            std::make_unique<ChildProcess>(std::vector<std::string>{folder.File("Faktoro")},
                                           folder.Environment(), folder.File("faktoro.out"), true);
        ASSERT_TRUE(faktoro->Started());
        ASSERT_TRUE(WaitUntilWaiting());
    }
    // True once the last module's banner is followed by the wait loop's lines.
    bool WaitUntilWaiting() {
        return WaitFor(
            [&] {
                const std::string o = Output();
                const size_t waiting = o.rfind("Press CTRL^C at any time to exit\n");
                const size_t done = o.rfind("done with");
                return waiting != std::string::npos &&
                       (done == std::string::npos || waiting > done);
            },
            kStartMs);
    }
    // Ctrl-C while it waits, then the engine stopped: both end with 0.
    void StopBoth() {
        ASSERT_TRUE(WaitUntilWaiting()) << Output();
        faktoro->Signal(SIGINT);
        EXPECT_EQ(faktoro->WaitExit(kStartMs), 0);
        const std::string last = Output();
        EXPECT_EQ(last.substr(last.size() - 18), "Terminating....OK\n") << last;
        engine->Signal(SIGTERM);
        EXPECT_EQ(engine->WaitExit(kStartMs), 0);
    }

    ProgramFolder folder;
    BusSimulator bus{folder.Path(), std::string(VANTOR_SOURCE_DIR) + "/sim/scenarios/bench.ini"};
    std::unique_ptr<ChildProcess> engine;
    std::unique_ptr<ChildProcess> faktoro;
};

TEST_F(FaktoroEndToEndTest, APad310FromTheResetButtonIsProgrammedAndTested) {
    StartBoth();
    EXPECT_EQ(bus.Control("reset 3100 on"), "ok");
    ASSERT_TRUE(WaitFor(
        [&] {
            return Output().find("Programing PAD310 done with no errors.") != std::string::npos;
        },
        kRunMs))
        << Output() << folder.Log();
    const std::string out = Output();
    EXPECT_NE(out.find("New module found, release the reset button\n\a\a\a\a\a\nPAD310 found"),
              std::string::npos);
    EXPECT_NE(out.find("Type the text 159.<ENTER> on the PAD, wait ....\n  -> OK\n"),
              std::string::npos);

    EXPECT_EQ(bus.Control("memory 3000 4 8"), "memory 3000 0004 01 00 00 00 00 00 00 00");
    // Once its last reboot is over the keypad asks no more and shows the done screen.
    const std::string done =
        "keypad 3000 idle selector 0000 further 00 \"** Programing **\" \"****** OK ******\"";
    EXPECT_TRUE(WaitFor([&] { return bus.Control("keypad 3000 screen") == done; }, kStartMs))
        << bus.Control("keypad 3000 screen");
    EXPECT_EQ(bus.Control("setting 3000 0803").substr(0, 35),
              "setting 3000 0803 type 2 value 2400");

    StopBoth();
}

TEST_F(FaktoroEndToEndTest, APrinterAndATankSensorModuleFromTheResetButton) {
    StartBoth();

    // The QA410: templates, tanks, the clock and a test print, no key needed.
    EXPECT_EQ(bus.Control("reset 2300 on"), "ok");
    ASSERT_TRUE(WaitFor(
        [&] { return Output().find("Programing QA410 done with no errors.") != std::string::npos; },
        kRunMs))
        << Output() << folder.Log();
    const std::string header = bus.Control("memory 2000 F800 81");
    EXPECT_EQ(header.rfind("memory 2000 F800 FF 99 0A 0E 1B 2D 31 20 44 61 74 61 62 61 73 65", 0),
              0u)
        << header;
    EXPECT_EQ(header.substr(header.size() - 6), " 0A 00") << header;  // 80 bytes and the zero
    EXPECT_NE(bus.Receipts("2000").find("Test print\n"), std::string::npos) << bus.Receipts("2000");

    // The VTR410: its ports, then the solenoid test waits for a key.
    const size_t before = Output().size();
    EXPECT_EQ(bus.Control("reset 8200 on"), "ok");
    ASSERT_TRUE(WaitFor(
        [&] {
            return Output().find("Press <Y> to retry valve or <ENTER> to continue.\n", before) !=
                   std::string::npos;
        },
        kRunMs))
        << Output();
    ASSERT_TRUE(faktoro->WriteInput("\n"));
    ASSERT_TRUE(WaitFor(
        [&] {
            return Output().find("Programing VTR410 done with no errors.") != std::string::npos;
        },
        kStartMs))
        << Output();
    EXPECT_EQ(bus.Control("setting 8000 0108")
                  .rfind("setting 8000 0108 type 0 value \"Fluid1\" raw 46 6C 75 69 64 31 00", 0),
              0u)
        << bus.Control("setting 8000 0108");
    EXPECT_EQ(bus.Control("setting 8000 0462")
                  .rfind("setting 8000 0462 type 7 value 1 raw 00 00 80 3F", 0),
              0u)
        << bus.Control("setting 8000 0462");

    StopBoth();  // Ctrl-C counts only while it waits again
}

TEST_F(FaktoroEndToEndTest, AModuleTheToolRefusesStaysInResetUntilReleasedByItsAddress) {
    StartBoth();
    EXPECT_EQ(bus.Control("reset 5300 on"), "ok");
    ASSERT_TRUE(WaitFor(
        [&] { return Output().find("Module HOSE310 is NOT supported\n") != std::string::npos; },
        kRunMs))
        << Output();
    EXPECT_NE(bus.Modules().find("5300 DIO310   text reboots 0 (in reset)\n"), std::string::npos)
        << bus.Modules();
    // The bench hand lets go of it by the address it had.
    EXPECT_EQ(bus.Control("reset 5300 off"), "ok");
    EXPECT_NE(bus.Modules().find("5300 DIO310   text reboots 0\n"), std::string::npos)
        << bus.Modules();
    // Its announcements may have put the tool to work on it once more, when
    // Ctrl-C goes nowhere: the operator presses it again until the tool ends.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string o = Output();
            const std::string waiting = "Press CTRL^C at any time to exit\n";
            return o.size() >= waiting.size() &&
                   o.compare(o.size() - waiting.size(), waiting.size(), waiting) == 0;
        },
        kRunMs))
        << Output();
    std::optional<int> exit;
    for (int i = 0; i < 20 && !exit; ++i) {
        faktoro->Signal(SIGINT);
        exit = faktoro->WaitExit(1000);
    }
    EXPECT_EQ(exit, std::optional<int>(0)) << Output();
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
}

}  // namespace
