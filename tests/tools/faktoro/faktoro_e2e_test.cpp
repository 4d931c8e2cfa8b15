// Faktoro end to end: the program against the real engine and bussim with
// the factory bench, its input a pipe. A PAD310 held in reset is identified,
// moved to 3000, programmed and tested through the engine's delivery of the
// keypad's requests to 0x9999 by the simulated operator; Ctrl-C ends it.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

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

    ProgramFolder folder;
    BusSimulator bus{folder.Path(), std::string(VANTOR_SOURCE_DIR) + "/sim/scenarios/bench.ini"};
};

TEST_F(FaktoroEndToEndTest, APad310FromTheResetButtonIsProgrammedAndTested) {
    auto engine = folder.StartEngine();
    ASSERT_TRUE(engine->Started());
    ASSERT_TRUE(WaitFor([&] { return folder.EngineCtl({"list"}, kStartMs).first == 0; }, kStartMs))
        << folder.Log();

    ChildProcess faktoro({folder.File("Faktoro")}, folder.Environment(), folder.File("faktoro.out"),
                         true);
    ASSERT_TRUE(faktoro.Started());
    ASSERT_TRUE(WaitFor(
        [&] { return Output().find("Press CTRL^C at any time to exit\n") != std::string::npos; },
        kStartMs))
        << Output();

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

    // Back to waiting, then Ctrl-C.
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string o = Output();
            return o.rfind("Press CTRL^C at any time to exit\n") > o.find("done with no errors.");
        },
        kStartMs));
    faktoro.Signal(SIGINT);
    EXPECT_EQ(faktoro.WaitExit(kStartMs), 0);
    const std::string last = Output();
    EXPECT_EQ(last.substr(last.size() - 18), "Terminating....OK\n") << last;

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
}

}  // namespace
