// The serial port's long timers, run on the test clock.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "engine/link/com_bus_port.h"
#include "link_test_support.h"
#include "platform/time/clock.h"

namespace {

using namespace engine;

class ComBusPortClockTest : public ::testing::Test {
protected:
    void SetUp() override { FrameReceivedEvent().Reset(); }
    void TearDown() override {
        if (port) port->Close();
    }
    void OpenPort() {
        port = std::make_unique<CComBusPort>("COM1", ini.Path(), bus.Opener());
        ASSERT_TRUE(port->Open());
    }
    BusStatistics Stats() {
        BusStatistics s{};
        port->GetStatistics(&s);
        return s;
    }
    // Moves the test clock in steps until pred holds (or a real-time limit passes).
    template <class Pred>
    bool AdvanceUntil(Pred pred, int64_t stepMs, int maxSteps) {
        for (int i = 0; i < maxSteps; ++i) {
            if (pred()) return true;
            clock.AdvanceMs(stepMs);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pred();
    }

    platform::ScopedClockOverride clock{1000};
    linktest::CapturedLog log;
    linktest::TempIni ini;
    linktest::ScriptedBus bus;
    std::unique_ptr<CComBusPort> port;
};

TEST_F(ComBusPortClockTest, CtsLowWithoutChangeForMoreThan4000MsTakesTheBusOffline) {
    bus.SetCts(false);  // the interface is pulled
    OpenPort();
    EXPECT_EQ(Stats().busOnline, 1u);  // the last CTS change is recent enough
    clock.AdvanceMs(4000);
    EXPECT_EQ(Stats().busOnline, 1u);
    clock.AdvanceMs(1);
    EXPECT_EQ(Stats().busOnline, 0u);

    const std::vector<uint8_t> request = linktest::Request12(0x1000, 0x0802, 0x14);
    const int64_t offlineAt = platform::NowMs();
    auto result =
        std::async(std::launch::async, [&] { return port->Transact(request.data(), nullptr); });
    ASSERT_TRUE(AdvanceUntil(
        [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 2,
        5000));
    EXPECT_EQ(result.get(), BUS_OFFLINE);
    EXPECT_LE(platform::NowMs() - offlineAt, 1200)
        << "within about a second: " << platform::NowMs() - offlineAt;
    EXPECT_EQ(log.Count("Net: f[son] while[allocating] reason[Offline]"), 1);

    const std::vector<uint8_t> reply = linktest::Reply({0x00, 0x01});
    auto replied =
        std::async(std::launch::async, [&] { return port->Transact(reply.data(), nullptr); });
    ASSERT_TRUE(AdvanceUntil(
        [&] { return replied.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 10,
        2000));
    EXPECT_EQ(replied.get(), BUS_OFFLINE);
    EXPECT_EQ(log.Count("Net: f[sonnull] while[allocating] reason[Offline]"), 1);
    EXPECT_EQ(bus.PcByteCount(), 0u);

    // Plugged in again: the change alone brings the bus back.
    bus.SetCts(true);
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().busOnline == 1; }, 0, 1000));
}

TEST_F(ComBusPortClockTest, NetLoadAveragesFourPeriodsAndRestartsAfterResetStatistics) {
    OpenPort();
    bus.Inject(std::vector<uint8_t>(760, 0xF5));  // no frames, only bytes
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().bytesReceived == 760; }, 0, 2000));
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().loadPercent == 10; }, 990, 4));
    // Three more periods keep the bytes in the history, the fourth lets them go.
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().loadPercent == 0; }, 990, 8));

    bus.Inject(std::vector<uint8_t>(760, 0xF5));
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().bytesReceived == 1520; }, 0, 2000));
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().loadPercent == 10; }, 990, 4));
    port->ResetStatistics();
    EXPECT_EQ(Stats().bytesReceived, 0u);
    bus.Inject(std::vector<uint8_t>(152, 0xF5));
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().bytesReceived == 152; }, 0, 2000));
    // The counter went backwards: the history restarts from the new count.
    ASSERT_TRUE(AdvanceUntil([&] { return Stats().loadPercent == 2; }, 990, 4))
        << Stats().loadPercent;
}

}  // namespace
