// The engine program with a usable port only after its properties dialog.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "platform/ini/ini.h"
#include "tests/engine/app/engine_process.h"

namespace {

namespace fs = std::filesystem;
using engine_test::BusSimulator;
using engine_test::ChildProcess;
using engine_test::ProgramFolder;
using engine_test::WaitFor;

// Used both as the start-up wait and as the exit wait after SIGTERM.
constexpr int kStartMs = 20000;

// Matches a whole log line, not a substring.
bool LogHas(const ProgramFolder& folder, const std::string& line) {
    const std::vector<std::string> log = folder.LogTexts();
    return std::find(log.begin(), log.end(), line) != log.end();
}

// NOPORT is no known port, so the program opens its properties dialog first; the driver picks COM2
// and confirms with OK.
TEST(EngineReconfigureTest, UnknownPortOpensTheDialogAndOkRunsOnTheChosenPortWithTheServicesIntact) {
    ProgramFolder folder;
    BusSimulator bus{folder.Path()};
    // The simulator's ports value is what makes COM2 usable.
    ASSERT_FALSE(bus.PortsValue().empty());
    // The program that answers its properties dialog.
    fs::copy_file(std::string(VANTOR_TEST_BINARY_DIR) + "/engine_ui_driver", folder.File("engine"),
                  fs::copy_options::overwrite_existing);
    fs::copy_file(std::string(VANTOR_DIST_DIR) + "/lang.lan", folder.File("lang.lan"));
    folder.AddFixture("svc_good.so");
    folder.SetIni("Net", "Port", "NOPORT");
    folder.SetIni("Ports", "COM2", bus.PortsValue());
    folder.SetIni("Net", "DisableBroadcastServer", "1");
    folder.SetIni("Service", "Service", "svc_good.so");
    folder.SetIni("Log", "MaxLines", "1000");

    std::vector<std::string> env = folder.Environment();
    env.push_back("VANTOR_TEST_PORT_ROW=COM2");
    fs::create_directories(ENGINE_UI_SCREENSHOTS);
    const std::string screenshot = std::string(ENGINE_UI_SCREENSHOTS) + "/properties_dialog_before_run.png";
    // Removed first, so the later existence check proves this run took the picture.
    fs::remove(screenshot);
    env.push_back("VANTOR_TEST_SCREENSHOT=" + screenshot);
    ChildProcess engine({folder.File("engine"), "-h"}, env, folder.File("engine.out"));
    ASSERT_TRUE(engine.Started());

    // Once the service starts, the run is under way on the chosen port.
    ASSERT_TRUE(WaitFor([&] { return LogHas(folder, "S-Starting service 0 [svc_good.so]"); }, kStartMs))
        << folder.Log() << support_test::ReadFile(folder.File("engine.out"));
    // The choice is written back to the ini as "COM2:", and the service setting is left untouched.
    EXPECT_EQ(platform::Ini::GetString("Net", "Port", "", folder.Ini()), "COM2:");
    EXPECT_EQ(platform::Ini::GetString("Service", "Service", "", folder.Ini()), "svc_good.so");
    EXPECT_TRUE(fs::exists(screenshot));

    // A stop signal must end the program with exit code 0.
    engine.Signal(SIGTERM);
    EXPECT_EQ(engine.WaitExit(kStartMs), 0) << support_test::ReadFile(folder.File("engine.out"));
}

}  // namespace
