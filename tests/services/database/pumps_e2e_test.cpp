// The tank monitor worker end to end: the engine program with Hubro.so on the
// bus simulator's demo installation and a private demo database. Tank 2 sits
// on port 2 of the tank monitor at 8000; the test gives it an analog sensor
// (TankType "001") and the simulated monitor a volume on that port, and the
// worker's settings their shortest periods, so the stock follows within
// seconds.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;
using support_test::Contains;

constexpr int kStartMs = 20000;
// The worker waits 5 s before it reads its tanks, then one pump period.
constexpr int kWorkerMs = 30000;
constexpr char kSensorVolume[] = "432.10";
constexpr int kSolenoidDelayS = 3;

// The demo scenario with a volume on port 2 of the tank monitor.
std::string WriteScenario(const engine_test::ProgramFolder& folder) {
    std::ifstream in(std::string(VANTOR_SOURCE_DIR) + "/sim/scenarios/demo.ini");
    std::stringstream out;
    bool inMonitor = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("[")) inMonitor = line == "[Module tank monitor]";
        out << line << '\n';
        if (inMonitor && line.starts_with("Point2.Tank=")) out << "Pair.P2/v=" << kSensorVolume << '\n';
    }
    const std::string path = folder.File("pumps.ini");
    std::ofstream(path) << out.str();
    return path;
}

class PumpsEndToEndTest : public ::testing::TestWithParam<vantor::testing::DbKind> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty())
            << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+abcfirstvwz", "4000");
        hubro_test::UseShortestTankWorkerPeriods(folder_, 0);
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        // Tank 2 measures its volume with an analog sensor; its pump runs on
        // for a few seconds after its last point closes.
        auto db = db_.Connect();
        db.Execute("UPDATE Fluid SET TankType='001', SolenoidDelay=? WHERE TankNo='2'",
                   {std::to_string(kSolenoidDelayS)});
    }

    // The environment carries the private data source of the demo database.
    std::unique_ptr<engine_test::ChildProcess> StartEngine() {
        return folder_.StartEngine({"VANTOR_TEST_STATUS_TIME_DIVISOR=10"});
    }

    std::string Stock(const std::string& tank) {
        try {
            return db_.Connect().QueryValue("SELECT Stock FROM Fluid WHERE TankNo=?", {tank});
        } catch (const std::exception&) {
            return {};  // the engine holds the file for a moment
        }
    }

    vantor::testing::SystemDatabase db_{GetParam(), {.demo = true}};
    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_{folder_.Path(), WriteScenario(folder_)};
};

TEST_P(PumpsEndToEndTest, AnalogVolumeOfTheTankMonitorBecomesTheStock) {
    ASSERT_EQ(Stock("2"), "400");
    auto engine = StartEngine();
    ASSERT_TRUE(engine->Started());
    const std::string hubroLog = folder_.File("hubro.log");

    const bool copied = WaitFor(
        [&] {
            const std::string stock = Stock("2");
            return !stock.empty() && std::strtod(stock.c_str(), nullptr) == std::strtod(kSensorVolume, nullptr);
        },
        kWorkerMs);
    EXPECT_TRUE(copied) << "stock " << Stock("2") << "\n"
                        << support_test::ReadFile(hubroLog) << support_test::ReadFile(folder_.File("engine.out"));
    // Tank 1 has no sensor: its stock stays.
    EXPECT_EQ(Stock("1"), "800");

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));

    const std::vector<std::string> log = engine_test::LogTexts(hubroLog);
    EXPECT_TRUE(Contains(log, "VtrS: Tank[2] Type[001] Address[8000] Port[2] SolenoidDelay[3]"))
        << support_test::ReadFile(hubroLog);
    EXPECT_TRUE(Contains(log, "VtrS: ReplicateAnalogVolume stage[Start-up] -> VTR 8000/P2 ->TankNo[2] stock "
                              "updated to [432.10] -> Success"))
        << support_test::ReadFile(hubroLog);
}

TEST_P(PumpsEndToEndTest, PointDrawingFromATankRunsItsPumpUntilTheSolenoidDelayHasPassed) {
    auto engine = StartEngine();
    ASSERT_TRUE(engine->Started());
    const std::string hubroLog = folder_.File("hubro.log");
    // The worker has found the reel host's points and the tank monitor.
    ASSERT_TRUE(WaitFor(
        [&] { return Contains(engine_test::LogTexts(hubroLog), "VtrS: GetPNPArray  -> Done"); }, kWorkerMs))
        << support_test::ReadFile(hubroLog) << support_test::ReadFile(folder_.File("engine.out"));
    EXPECT_EQ(bus_.Control("outputs 8000"), "outputs 8000 0000");

    // Point 2 of the reel host draws from tank 2: port 2 of the tank monitor.
    ASSERT_EQ(bus_.Control("open 1000 2"), "ok");
    EXPECT_TRUE(WaitFor([&] { return bus_.Control("outputs 8000") == "outputs 8000 0002"; }, 5000))
        << bus_.Control("outputs 8000") << "\n"
        << support_test::ReadFile(hubroLog);
    ASSERT_EQ(bus_.Control("close 1000 2"), "ok");
    const auto closed = std::chrono::steady_clock::now();
    EXPECT_TRUE(WaitFor([&] { return bus_.Control("outputs 8000") == "outputs 8000 0000"; },
                        (kSolenoidDelayS + 5) * 1000))
        << bus_.Control("outputs 8000") << "\n"
        << support_test::ReadFile(hubroLog);
    // The pump ran on after the valve closed: the delay less one pump period
    // at the least.
    EXPECT_GE(std::chrono::steady_clock::now() - closed, std::chrono::seconds(kSolenoidDelayS - 1));
    // The module switches its outputs before it answers: the service logs the
    // empty mask once the answer is in, which on a busy machine comes after
    // the outputs have been seen. A stop before it would end that call. The
    // start-up logs an empty mask too, so only the sequence shows the last one.
    // In this order: on, the mask with port 2 sent, off, the empty mask sent.
    const auto inOrder = [&] {
        const std::vector<std::string> log = engine_test::LogTexts(hubroLog);
        auto at = log.begin();
        for (const char* text :
             {"VtrS: Pump on address[8000] port[2] -> Pump ON",
              "VtrS: Pump on address[8000] reel status mask[0x02] -> Mask -> MV STATUS UPDATED",
              "VtrS: Pump on address[8000] port[2] -> Pump OFF",
              "VtrS: Pump on address[8000] reel status mask[0x00] -> Mask -> MV STATUS UPDATED"}) {
            at = std::find_if(at, log.end(), [&](const std::string& l) {
                return l.find(text) != std::string::npos;
            });
            if (at == log.end()) return false;
        }
        return true;
    };
    EXPECT_TRUE(WaitFor(inOrder, kStartMs)) << support_test::ReadFile(hubroLog);

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));
    EXPECT_TRUE(inOrder()) << support_test::ReadFile(hubroLog);
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, PumpsEndToEndTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
