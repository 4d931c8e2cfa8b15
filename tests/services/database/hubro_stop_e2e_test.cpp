// SIGTERM with the bus alive while Hubro's tank worker rescans a full bus: 256
// modules in real timing, the demo database's tank 2 on the tank monitor at
// 8000, the worker's shortest periods. The stop reaches the worker's loops
// and every bus request it makes fails at once, so the engine ends within
// 10 s (a bound that catches the hang, not a speed figure), both logs with
// their unload line.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;
using support_test::Contains;

constexpr int kStopBoundMs = 10000;

std::string WriteScenario(const engine_test::ProgramFolder& folder) {
    const std::string path = folder.File("bus256.ini");
    support_test::WriteFile(path, engine_test::Scenario256Text());
    return path;
}

// The scan lists the modules the engine knows as it begins, and repeats every
// minute ([VtrService] ReelArrayUpdateTime=1). The first one comes after a
// fixed number of cycles, which a loaded machine may end before the reel hosts
// have reported: then the next one lists them. A bound that catches a scan
// that never comes, not a speed figure: the first scan, the minute to the
// next, and that scan's way to the second reel host on a loaded machine.
constexpr int kScanReachesTheSecondReelHostMs = 180000;

constexpr const char* kSecondReelHost = "VtrS: GetPNPArray  -> KVNX310 [1001]";
constexpr const char* kScanDone = "VtrS: GetPNPArray  -> Done";

TEST(HubroStopTest, SigtermDuringTheTankWorkersScanOfAFullBusEndsTheEngineInTime) {
    vantor::testing::TempDatabase db({.demo = true});
    engine_test::ProgramFolder folder;
    engine_test::BusSimulator bus(folder.Path(), WriteScenario(folder),
                                  {.realTiming = true, .recordFile = ""});
    ASSERT_FALSE(bus.PortsValue().empty()) << bus.Output();
    hubro_test::PrepareHubroFolder(folder, bus, "+abcfirstvwz", "20000");
    folder.SetIni("Log", "MaxLines", "20000");
    // The first scan comes after about 15 s, when the modules have reported on a quiet machine.
    hubro_test::UseShortestTankWorkerPeriods(folder, 10);

    auto engine = folder.StartEngine();
    ASSERT_TRUE(engine->Started());
    const std::string hubroLog = folder.File("hubro.log");
    // In the middle of a scan: the second of 64 reel hosts is done, four
    // setting reads each.
    std::vector<std::string> log;
    ASSERT_TRUE(WaitFor(
        [&] {
            log = engine_test::LogTexts(hubroLog);
            return Contains(log, kSecondReelHost);
        },
        kScanReachesTheSecondReelHostMs))
        << support_test::ReadFile(hubroLog) << support_test::ReadFile(folder.File("engine.out"));
    const auto last = std::find_if(log.rbegin(), log.rend(), [](const std::string& line) {
        return line.find(kSecondReelHost) != std::string::npos;
    });
    ASSERT_TRUE(std::none_of(log.rbegin(), last, [](const std::string& line) {
        return line.find(kScanDone) != std::string::npos;
    })) << "the scan ended before the stop";

    engine->Signal(SIGTERM);
    const std::optional<int> status = engine->WaitExit(kStopBoundMs);
    ASSERT_TRUE(status) << "still running " << kStopBoundMs << " ms after SIGTERM";
    EXPECT_EQ(*status, 0) << support_test::ReadFile(folder.File("engine.out"));
    const std::vector<std::string> engineLog = folder.LogTexts();
    ASSERT_FALSE(engineLog.empty());
    EXPECT_EQ(engineLog.back(), ".-" + folder.File("engine") + " is unloaded") << folder.Log();
    EXPECT_TRUE(
        Contains(engine_test::LogTexts(hubroLog), ".-" + folder.File("Hubro.so") + " is unloaded"))
        << support_test::ReadFile(hubroLog);
}

}  // namespace
