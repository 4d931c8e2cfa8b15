// The tank monitor worker on a temporary database, a scripted engine and the
// fake clock: analog volumes copied into Fluid.Stock, the start-up stage held
// while a sensor does not answer, pumps driven once running, its end without
// tanks and its stop.

#include "services/database/tank_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hubro_test_support.h"
#include "platform/time/clock.h"
#include "pumps/fake_pump_engine.h"
#include "tests/fixtures/odbcdb/temp_database.h"

namespace {

using hubro::CVtrWorkerThread;
using pumps_test::FakePumpBus;
using vantor::testing::TempDatabase;

// kVtr is the tank monitor's bus address; its value 0x8000 is what the Fluid rows give as
// VTRAddress "8000" and what the log prints as "VTR 8000". kReel is where the reel module sits.
constexpr uint16_t kReel = 0x1000;
constexpr uint16_t kVtr = 0x8000;

// Min and Reorder are always 0. Stock defaults to 500, so a tank the worker never wrote still
// reads "500".
void AddTank(platform::odbc::Connection& db, const std::string& tank, const std::string& type,
             const std::string& address, const std::string& port, int delay, double stock = 500) {
    db.Execute(
        "INSERT INTO Fluid (TankNo, TankType, VTRAddress, VTRPort, SolenoidDelay, Stock, Min, Reorder) "
        "VALUES (?, ?, ?, ?, ?, ?, 0, 0)",
        {tank, type, address, port, delay, stock});
}

// Opens a fresh connection on each call, so it sees what the worker has committed. The value comes
// back as text, for example "123.46".
std::string Stock(const TempDatabase& tdb, const std::string& tank) {
    auto db = tdb.Connect();
    return db.QueryValue("SELECT Stock FROM Fluid WHERE TankNo=?", {tank});
}

class TankWorkerTest : public ::testing::Test {
protected:
    // Port 2 of the tank monitor answers "123.456", which the worker stores as 123.46. The ini is
    // written here because StartWorker passes its path to the worker.
    TankWorkerTest() {
        auto reel = pumps_test::Module("KVNX310", {{0, 7}, {1, 2}});
        bus_->modules[kReel] = reel;
        auto vtr = pumps_test::Module("VTR310");
        vtr.volumes[2] = "123.456";
        bus_->modules[kVtr] = vtr;
        hubro_test::WriteFile(ini_, "[VtrService]\nPumpsUpdateTime=1\n");
    }

    // Both factories share bus_, so every engine the worker makes sees the modules the test
    // changes later. Start returns while the worker goes on in its own thread.
    std::unique_ptr<CVtrWorkerThread> StartWorker() {
        hubro::TankWorkerParts parts;
        parts.connectionText = tdb_.ConnectionText();
        parts.iniFile = ini_;
        parts.connectEngine = pumps_test::Connector(bus_);
        parts.connectProperties = [bus = bus_]() -> platform::ComPtr<platform::IEngineProperties> {
            return platform::MakeCom<pumps_test::FakePumpEngine>(bus);
        };
        auto w = std::make_unique<CVtrWorkerThread>(std::move(parts));
        w->Start();
        return w;
    }

    // Moves the clock in small steps until the condition holds (or about 20 s
    // of real time passed).
    bool RunUntil(const std::function<bool()>& condition, int64_t stepMs = 100) {
        // There are at most 4000 steps; with a 5 ms sleep each, that is about 20 s of real time.
        // With stepMs 100 the fake clock moves up to 400 s. The sleep gives the worker thread a
        // chance to act on each step.
        for (int i = 0; i < 4000; ++i) {
            if (condition()) return true;
            clock_.AdvanceMs(stepMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Checked once more after the last step, so a condition met on that step still counts.
        return condition();
    }

    // The worker's log, for a failure message.
    std::string LogText() {
        std::string text;
        for (const auto& line : log_.Lines()) text += line + "\n";
        return text;
    }

    hubro_test::ScopedTestLog log_;
    platform::ScopedClockOverride clock_{1000};
    hubro_test::TempDir dir_;
    // ini_ is built from dir_, so dir_ must stay declared above it.
    std::string ini_ = dir_.File("Hubro.ini");
    TempDatabase tdb_;
    std::shared_ptr<FakePumpBus> bus_ = std::make_shared<FakePumpBus>();
};

TEST_F(TankWorkerTest, AnalogVolumeReachesTheStockAndPumpsFollowThePoints) {
    {
        auto db = tdb_.Connect();
        AddTank(db, "7", "001", "8000", "2", 4);     // analog sensor on port 2
        AddTank(db, "2", "010", "8000", "3", 0);     // discrete input only: no copy
        AddTank(db, "9", "001", "", "", 0, 42);      // on no tank monitor
    }
    auto worker = StartWorker();
    // The stock is written while the worker is still in the start-up stage, before the first mask
    // is sent (see the log line checked below).
    ASSERT_TRUE(RunUntil([&] { return Stock(tdb_, "7") == "123.46"; })) << LogText();
    EXPECT_EQ(Stock(tdb_, "2"), "500");
    EXPECT_EQ(Stock(tdb_, "9"), "42");
    // Running: the scan finds the tank monitor and sends its first mask.
    ASSERT_TRUE(RunUntil([&] { return !bus_->Masks().empty(); }));
    bus_->SetOpen(kReel, 0, true);  // point 1 draws from tank 7 (port 2)
    // Waits for the last mask sent to become 0x02 after the reel reports point 0 open, and for it
    // to fall back to 0 once the point closes.
    ASSERT_TRUE(RunUntil([&] { return bus_->Masks().back().mask == 0x02u; }));
    bus_->SetOpen(kReel, 0, false);
    ASSERT_TRUE(RunUntil([&] { return bus_->Masks().back().mask == 0u; }));
    worker->Stop();
    // Done is already true when Stop returns.
    EXPECT_TRUE(worker->Done());
    auto lines = log_.Lines();
    EXPECT_TRUE(hubro_test::Contains(
        lines, ".-       VtrS: Tank[2] Type[010] Address[8000] Port[3] SolenoidDelay[0]"));
    EXPECT_TRUE(hubro_test::Contains(lines, ".-VtrS: Stage[ Running]."));
    EXPECT_TRUE(hubro_test::Contains(
        lines, "s-    VtrS: UPDATE Fluid SET Stock=123.46 WHERE TankNo='7'"));
    EXPECT_TRUE(hubro_test::Contains(
        lines, "a-    VtrS: ReplicateAnalogVolume stage[Start-up] -> VTR 8000/P2 ->TankNo[7] stock "
               "updated to [123.46] -> Success"));
}

TEST_F(TankWorkerTest, SilentSensorHoldsTheStartUpStageAndNoPumpIsDriven) {
    // With no volume at all, the tank monitor gives no reply.
    bus_->modules[kVtr].volumes.clear();
    {
        auto db = tdb_.Connect();
        AddTank(db, "7", "011", "8000", "2", 4);
    }
    auto worker = StartWorker();
    ASSERT_TRUE(RunUntil([&] {
        return hubro_test::Contains(log_.Lines(), "NO_REPLY_THIS_TIME");
    }));
    // Another 10 s of fake time with no reply still sends no mask and leaves the stock at 500.
    clock_.AdvanceMs(10000);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(bus_->Masks().empty());
    EXPECT_EQ(Stock(tdb_, "7"), "500");
    {
        // Locked because the worker thread reads the modules at the same time.
        std::lock_guard lk(bus_->m);
        bus_->modules[kVtr].volumes[2] = "80.5";
    }
    ASSERT_TRUE(RunUntil([&] { return !bus_->Masks().empty(); }));
    // Once the sensor answers, its volume is stored before the worker drives any pump.
    EXPECT_EQ(Stock(tdb_, "7"), "80.5");
}

TEST_F(TankWorkerTest, EndsOnItsOwnWithoutTanksOnTankMonitors) {
    {
        auto db = tdb_.Connect();
        AddTank(db, "1", "001", "", "", 0);
        // Neither tank counts as being on a tank monitor, so the init query finds none and the
        // worker ends by itself.
        AddTank(db, "3", "001", "0", "1", 0);  // address 0 is dropped
    }
    auto worker = StartWorker();
    ASSERT_TRUE(RunUntil([&] { return worker->Done(); }));
    worker->Stop();
    EXPECT_TRUE(hubro_test::Contains(
        log_.Lines(), ".-       VtrS:   Thread Init Query DB -> t[No tanks using VTR found. Terminating VTR "
                      "worker thread]"));
}

// No tanks are added; a Stop within 4 s of fake time ends the worker before its init step logs or
// reads anything.
TEST_F(TankWorkerTest, StopDuringTheFirstWaitReadsNothing) {
    auto worker = StartWorker();
    clock_.AdvanceMs(4000);
    worker->Stop();
    EXPECT_TRUE(worker->Done());
    EXPECT_FALSE(hubro_test::Contains(log_.Lines(), "VtrS: Thread init"));
}

TEST(TankWorkerSettingsTest, ValuesBelowTheirLimitsAreRaised) {
    hubro_test::ScopedTestLog log;
    hubro_test::TempDir dir;
    const std::string ini = dir.File("Hubro.ini");
    // Zeros are raised to their floors: analogue to 5000 ms, reel array to 60000 ms and pumps to
    // 1000 ms. StartupDelayLoops=2 stays as it is.
    hubro_test::WriteFile(ini,
                          "[VtrService]\nStartupDelayLoops=2\nAnalogueUpdateTime=0\n"
                          "ReelArrayUpdateTime=0\nPumpsUpdateTime=0\n");
    auto s = hubro::ReadTankWorkerSettings(ini);
    EXPECT_EQ(s.startupDelayLoops, 2u);
    EXPECT_EQ(s.analogueUpdateMs, 5000);
    EXPECT_EQ(s.reelArrayUpdateMs, 60000);
    EXPECT_EQ(s.pumpsUpdateMs, 1000);
    EXPECT_TRUE(hubro_test::Contains(log.Lines(), ".-       VtrS: Analogue tank update time -> 5 [s]"));
    // A missing file gives the defaults: 120000, 120000 and 3000 ms.
    auto d = hubro::ReadTankWorkerSettings(dir.File("missing.ini"));
    EXPECT_EQ(d.analogueUpdateMs, 120000);
    EXPECT_EQ(d.reelArrayUpdateMs, 120000);
    EXPECT_EQ(d.pumpsUpdateMs, 3000);
}

// Only a value that reads as a number changes the stock, rounded to two places; "123.456" becomes
// "123.46". Text, an empty value, a missing property or no engine return 0 and leave 500.
TEST(ReplicateAnalogVolumeTest, OnlyANumberReadFromTheTankMonitorChangesTheStock) {
    struct Case {
        const char* value;  // nullptr: no such property
        bool engine;
        int result;
        const char* stock;
    };
    const Case cases[] = {
        {"123.456", true, 1, "123.46"}, {"0", true, 1, "0"},         {"-5.5", true, 1, "-5.5"},
        {"abc", true, 0, "500"},        {"", true, 0, "500"},        {nullptr, true, 0, "500"},
        {"12.5", false, 0, "500"},
    };
    hubro_test::ScopedTestLog log;
    TempDatabase tdb;
    for (const Case& c : cases) {
        auto db = tdb.Connect();
        // Each case empties Fluid and makes its own bus, so nothing carries over from the case
        // before.
        db.Execute("DELETE FROM Fluid");
        AddTank(db, "7", "001", "8000", "1", 0);
        auto bus = std::make_shared<FakePumpBus>();
        bus->modules[kVtr] = pumps_test::Module("VTR310");
        if (c.value) bus->modules[kVtr].volumes[1] = c.value;
        // c is captured by reference; engine false makes the factory return a null pointer, which
        // gives the FAILED line checked at the end.
        auto connect = [&]() -> platform::ComPtr<platform::IEngineProperties> {
            if (!c.engine) return nullptr;
            return platform::MakeCom<pumps_test::FakePumpEngine>(bus);
        };
        EXPECT_EQ(hubro::ReplicateAnalogVolume(db, connect, kVtr, 0, 7, "Running"), c.result)
            << (c.value ? c.value : "(none)");
        EXPECT_EQ(Stock(tdb, "7"), c.stock) << (c.value ? c.value : "(none)");
    }
    auto lines = log.Lines();
    EXPECT_TRUE(hubro_test::Contains(
        lines, ".-VtrS: ReplicateAnalogVolume stage[ Running] -> VTR 8000/P1 -> e[GetVerbs volume from "
               "VTR]. -> NO_REPLY_THIS_TIME"));
    EXPECT_TRUE(hubro_test::Contains(
        lines, "*-ReplicateAnalogVolume  stage[ Running] -> COM server -> e[No verbs connection]. -> "
               "FAILED"));
}

}  // namespace
