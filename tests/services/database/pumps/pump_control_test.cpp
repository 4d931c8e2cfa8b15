// Pump control against a scripted engine and the fake clock: points and tank
// monitors from the scan, pumps on while a point draws from their tank and off
// after the solenoid delay, masks sent on change and every 20 s, state kept per
// tank monitor across rescans, a failed scan keeping the tables.

#include "services/database/pumps/pump_control.h"

#include <gtest/gtest.h>

#include "fake_pump_engine.h"
#include "hubro_test_support.h"
#include "platform/time/clock.h"

namespace {

using hubro::CPumpControl;
using hubro::VtrTankRow;
using pumps_test::FakeModule;
using pumps_test::FakePumpBus;

constexpr uint16_t kReel = 0x1000;
constexpr uint16_t kVtr = 0x8000;
constexpr uint16_t kVtr2 = 0x8001;

class PumpControlTest : public ::testing::Test {
protected:
    PumpControlTest() {
        FakeModule reel = pumps_test::Module("KVNX310");
        reel.tanks = {{0, 3}, {1, 7}, {2, 9}, {3, 3}};
        bus_->modules[kReel] = reel;
        bus_->modules[kVtr] = pumps_test::Module("VTR310");
    }

    CPumpControl MakeControl() {
        return CPumpControl({pumps_test::Connector(bus_),
                             [this](int64_t ms) {
                                 pauses_.push_back(ms);
                                 clock_.AdvanceMs(ms);
                                 return true;
                             },
                             [this] {
                                 std::lock_guard lk(bus_->m);
                                 return bus_->stopping;
                             }});
    }

    // Scanned, with the solenoid delays of the tank rows, as the worker leaves it.
    CPumpControl ScannedControl() {
        auto c = MakeControl();
        EXPECT_TRUE(c.GetPNPArray());
        c.AssignSolenoidDelays(rows_);
        return c;
    }

    const hubro::PumpSlot* Slot(const CPumpControl& c, uint32_t address) {
        for (const auto& s : c.Slots())
            if (s.address == address) return &s;
        return nullptr;
    }

    // One cycle of the worker: time passes, then the pump step.
    void Cycle(CPumpControl& c, int64_t ms = 3000) {
        clock_.AdvanceMs(ms);
        c.ControlPumps(rows_, "Running");
    }

    hubro_test::ScopedTestLog log_;
    platform::ScopedClockOverride clock_{1000};
    std::shared_ptr<FakePumpBus> bus_ = std::make_shared<FakePumpBus>();
    std::vector<int64_t> pauses_;
    // Tank 3 on port 2 of the tank monitor, delay 10 s; tank 7 on ports 1 and 4.
    std::vector<VtrTankRow> rows_{{3, kVtr, 1, 10}, {7, kVtr, 0, 0}, {7, kVtr, 3, 0}};
};

TEST_F(PumpControlTest, ScanFindsPointsWithTheirTanksAndTankMonitors) {
    bus_->modules[kReel].tanks.erase(2);  // point 3 does not answer the tank read
    bus_->modules[0x4000] = pumps_test::Module("NUM311", {{0, 5}});
    bus_->modules[0x4001] = pumps_test::Module("NUM3110", {{0, 6}});  // exact names only
    bus_->modules[0x8005] = pumps_test::Module("VTR410");
    auto c = MakeControl();
    ASSERT_TRUE(c.GetPNPArray());
    ASSERT_EQ(c.Points().size(), 4u);
    EXPECT_EQ(c.Points()[0].address, kReel);
    EXPECT_EQ(c.Points()[0].tank, 3);
    EXPECT_EQ(c.Points()[2].port, 3);  // point 3 left out
    EXPECT_EQ(c.Points()[3].address, 0x4000u);
    EXPECT_EQ(c.Points()[3].tank, 5);
    ASSERT_EQ(c.Slots().size(), 2u);
    EXPECT_EQ(c.Slots()[1].address, 0x8005u);
    auto lines = log_.Lines();
    EXPECT_TRUE(hubro_test::Contains(lines, "VtrS: GetPNPArray  -> KVNX310 [1000], reelsz [3]"));
    EXPECT_TRUE(hubro_test::Contains(lines, "VtrS: GetPNPArray  -> VTR410 [8005], vtrsz [2]"));
}

TEST_F(PumpControlTest, OpenPointSwitchesItsTanksPumpOnAndOffAfterTheSolenoidDelay) {
    auto c = ScannedControl();
    Cycle(c);
    ASSERT_EQ(bus_->Masks().size(), 1u);  // a new tank monitor gets its mask at once
    EXPECT_EQ(bus_->Masks()[0].mask, 0u);

    bus_->SetOpen(kReel, 0, true);  // point 1 draws from tank 3
    Cycle(c);
    ASSERT_EQ(bus_->Masks().size(), 2u);
    EXPECT_EQ(bus_->Masks()[1].address, kVtr);
    EXPECT_EQ(bus_->Masks()[1].mask, 0x02u);  // port 2
    const int64_t lastOpen = platform::NowMs();

    bus_->SetOpen(kReel, 0, false);
    Cycle(c, 3000);
    Cycle(c, 3000);
    Cycle(c, 3000);  // 9 s after the last open cycle: still on
    EXPECT_TRUE(Slot(c, kVtr)->on[1]);
    EXPECT_EQ(bus_->Masks().size(), 2u);
    Cycle(c, 1001 + lastOpen + 10000 - platform::NowMs());  // just past 10 s
    EXPECT_FALSE(Slot(c, kVtr)->on[1]);
    ASSERT_EQ(bus_->Masks().size(), 3u);
    EXPECT_EQ(bus_->Masks()[2].mask, 0u);
}

TEST_F(PumpControlTest, MaskHasOneBitPerPortAndOneTankCanDriveTwoPumps) {
    auto c = ScannedControl();
    bus_->SetOpen(kReel, 1, true);  // tank 7: ports 1 and 4
    bus_->SetOpen(kReel, 0, true);  // tank 3: port 2
    Cycle(c);
    ASSERT_FALSE(bus_->Masks().empty());
    EXPECT_EQ(bus_->Masks().back().mask, 0x0Bu);
    // A status word of a module that does not answer is no open valve.
    bus_->modules[kReel].words[1] = 0xFFFFFFFF;
    bus_->SetOpen(kReel, 0, false);
    Cycle(c);
    Cycle(c, 11000);
    EXPECT_EQ(bus_->Masks().back().mask, 0u);
}

TEST_F(PumpControlTest, UnchangedMaskIsResentEvery20Seconds) {
    auto c = MakeControl();
    ASSERT_TRUE(c.GetPNPArray());
    Cycle(c);
    ASSERT_EQ(bus_->Masks().size(), 1u);
    Cycle(c, 10000);
    Cycle(c, 10000);  // exactly 20 s after the send: not yet
    EXPECT_EQ(bus_->Masks().size(), 1u);
    Cycle(c, 1);
    EXPECT_EQ(bus_->Masks().size(), 2u);
    EXPECT_TRUE(hubro_test::Contains(
        log_.Lines(), "b-VtrS: Pump on address[8000] reel status mask[0x00] -> Time -> MV STATUS UPDATED"));
}

TEST_F(PumpControlTest, FailedSendsAreTriedThreeTimesAndAChangedMaskGoesAgain) {
    auto c = ScannedControl();
    Cycle(c);
    bus_->failMasks = 3;
    bus_->SetOpen(kReel, 0, true);
    Cycle(c);
    EXPECT_EQ(bus_->maskAttempts, 4);
    EXPECT_EQ(pauses_, (std::vector<int64_t>{1000, 1000, 1000}));
    EXPECT_EQ(bus_->Masks().size(), 1u);  // not confirmed
    auto lines = log_.Lines();
    EXPECT_TRUE(hubro_test::Contains(
        lines, "x-VtrS: Pump on address[8000] reel status mask[0x02] -> Mask -> try[2] -> No reply on call"));
    // Not recorded: the next cycle sends it again; the second try succeeds.
    bus_->failMasks = 1;
    Cycle(c);
    ASSERT_EQ(bus_->Masks().size(), 2u);
    EXPECT_EQ(bus_->Masks().back().mask, 0x02u);
    EXPECT_TRUE(hubro_test::Contains(
        log_.Lines(), "b-VtrS: Pump on address[8000] reel status mask[0x02] -> Mask -> try[1] -> MV STATUS UPDATED"));
    // A failed refresh waits for the next 20 s.
    bus_->failMasks = 3;
    Cycle(c, 21000);
    const int attempts = bus_->maskAttempts;
    Cycle(c);
    EXPECT_EQ(bus_->maskAttempts, attempts);
}

TEST_F(PumpControlTest, NoEngineAtSendIsAFailedTry) {
    auto c = MakeControl();
    ASSERT_TRUE(c.GetPNPArray());
    bus_->noEngine = true;
    Cycle(c);
    EXPECT_TRUE(hubro_test::Contains(
        log_.Lines(), "x-VtrS: Pump on address[8000] reel status mask[0x00] -> Mask -> try[0] ->  -> Not found"));
    EXPECT_EQ(pauses_.size(), 3u);
}

TEST_F(PumpControlTest, TankMonitorsKeepTheirOwnPumpStateAcrossRescans) {
    auto c = ScannedControl();
    bus_->SetOpen(kReel, 0, true);
    Cycle(c);
    ASSERT_TRUE(Slot(c, kVtr)->on[1]);
    const size_t sent = bus_->Masks().size();

    // 8000 leaves, 8001 appears: 8001 must not inherit 8000's pump.
    bus_->modules.erase(kVtr);
    bus_->modules[kVtr2] = pumps_test::Module("VTR310");
    ASSERT_TRUE(c.GetPNPArray());
    ASSERT_EQ(c.Slots().size(), 1u);
    EXPECT_EQ(Slot(c, kVtr2)->Mask(), 0u);
    EXPECT_FALSE(Slot(c, kVtr2)->maskSent);
    Cycle(c);
    ASSERT_EQ(bus_->Masks().size(), sent + 1);
    EXPECT_EQ(bus_->Masks().back().address, kVtr2);
    EXPECT_EQ(bus_->Masks().back().mask, 0u);

    // 8000 comes back beside 8001: it starts off, and its mask goes out at once.
    bus_->modules[kVtr] = pumps_test::Module("VTR310");
    bus_->SetOpen(kReel, 0, false);
    ASSERT_TRUE(c.GetPNPArray());
    ASSERT_EQ(c.Slots().size(), 2u);
    EXPECT_FALSE(Slot(c, kVtr)->on[1]);
    EXPECT_FALSE(Slot(c, kVtr)->maskSent);
    Cycle(c, 100);
    EXPECT_EQ(bus_->Masks().back().address, kVtr);

    // A module seen in both scans keeps its state and its sent mask.
    bus_->SetOpen(kReel, 0, true);
    Cycle(c, 100);
    ASSERT_TRUE(Slot(c, kVtr)->on[1]);
    ASSERT_TRUE(c.GetPNPArray());
    EXPECT_TRUE(Slot(c, kVtr)->on[1]);
    EXPECT_TRUE(Slot(c, kVtr)->maskSent);
    EXPECT_EQ(Slot(c, kVtr)->lastMask, 0x02u);
}

TEST_F(PumpControlTest, FailedScanKeepsTheTablesSoAPumpStillGoesOff) {
    auto c = ScannedControl();
    bus_->SetOpen(kReel, 0, true);
    Cycle(c);
    bus_->SetOpen(kReel, 0, false);

    bus_->failList = true;
    EXPECT_FALSE(c.GetPNPArray());
    bus_->failList = false;
    bus_->noEngine = true;
    EXPECT_FALSE(c.GetPNPArray());
    bus_->noEngine = false;
    EXPECT_EQ(c.Points().size(), 4u);
    ASSERT_EQ(c.Slots().size(), 1u);
    EXPECT_TRUE(c.Slots()[0].on[1]);
    Cycle(c, 10500);
    EXPECT_EQ(bus_->Masks().back().mask, 0u);
    auto lines = log_.Lines();
    EXPECT_TRUE(hubro_test::Contains(lines, "*-VtrS: GetPNPArray  -> Did not get it"));
    EXPECT_TRUE(hubro_test::Contains(lines, "*-VtrS: GetPNPArray  -> Could not connect to COM server"));
}

// The worker's stop reaches every loop before its next bus request: a scan
// (which keeps the tables it had), a pump step over the points and tank
// monitors, and the tries of a mask.
TEST_F(PumpControlTest, AStopEndsEachLoopBeforeItsNextRequest) {
    bus_->modules[0x1001] = bus_->modules[kReel];
    for (uint16_t vtr : {kVtr2, uint16_t{0x8002}, uint16_t{0x8003}}) bus_->modules[vtr] = pumps_test::Module("VTR310");
    auto c = ScannedControl();
    ASSERT_EQ(c.Points().size(), 8u);
    ASSERT_EQ(c.Slots().size(), 4u);

    bus_->stopAt = bus_->requests + 2;
    EXPECT_FALSE(c.GetPNPArray());
    EXPECT_EQ(bus_->requests, bus_->stopAt);
    EXPECT_EQ(c.Points().size(), 8u);
    EXPECT_EQ(c.Slots().size(), 4u);

    // Stopping: a pump step sends nothing at all.
    Cycle(c);
    EXPECT_EQ(bus_->requests, bus_->stopAt);
    EXPECT_TRUE(bus_->Masks().empty());

    // A mask that fails when the stop comes is not tried again.
    bus_->stopping = false;
    bus_->failMasks = 3;
    bus_->stopAt = bus_->requests + 1;
    Cycle(c);
    EXPECT_EQ(bus_->maskAttempts, 1);
    EXPECT_TRUE(bus_->Masks().empty());
}

TEST_F(PumpControlTest, PumpSwitchedOnBeforeTheDelaysAreKnownGoesOffNextCycle) {
    auto c = MakeControl();
    ASSERT_TRUE(c.GetPNPArray());  // no AssignSolenoidDelays: delays 0
    bus_->SetOpen(kReel, 0, true);
    Cycle(c);
    EXPECT_TRUE(Slot(c, kVtr)->on[1]);
    bus_->SetOpen(kReel, 0, false);
    Cycle(c);
    EXPECT_FALSE(Slot(c, kVtr)->on[1]);
}

}  // namespace
