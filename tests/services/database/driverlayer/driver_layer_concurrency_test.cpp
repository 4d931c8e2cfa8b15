// Changes of the driver list while validations and forwarding call drivers on
// other threads: an unload waits for the call in flight into its driver and
// nothing is called in a released library (run under AddressSanitizer).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <thread>

#include "driver_host.h"
#include "platform/time/clock.h"
#include "services/database/driverlayer/driver_layer.h"
#include "support/log_writer.h"
#include "tests/fixtures/test_files.h"

namespace driverlayer::test {
namespace {

using ::testing::ElementsAre;

// Holds one driver call until the test opens the gate.
class Gate {
public:
    // A hook that blocks calls of `file` to `call` and reports their entry.
    ProbeHook Hook(std::string file, std::string call) {
        return [this, file, call](const DriverCall& c, int answer) {
            if (c.file != file || c.call != call) return answer;
            std::unique_lock lock(mutex_);
            entered_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return open_; });
            RecordMarker(c.file, c.call + " returns");
            return answer;
        };
    }
    void WaitEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }
    void Open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool open_ = false;
};

TEST_F(DriverLayerTest, UnloadWaitsForTheCallInFlight) {
    std::string path = Install("ulx_recorder", "slow.so");
    CDriverLayer layer(ini_, folder_);
    layer.LoadDriver("slow.so");
    ResetProbe();
    Gate gate;
    SetProbeHook(gate.Hook("slow.so", "IsJobnoValid"));

    auto ask = std::async(std::launch::async, [&] { return layer.DriversIsJobnoValid("WO7"); });
    gate.WaitEntered();
    auto unload = std::async(std::launch::async, [&] { return layer.UnloadDriver("slow.so"); });
    // The unload has to wait: the driver's call has not returned yet.
    EXPECT_EQ(unload.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_TRUE(IsLibraryLoaded(path));
    gate.Open();
    EXPECT_EQ(ask.get(), std::nullopt);
    EXPECT_TRUE(unload.get());
    EXPECT_THAT(CallNames(), ElementsAre("slow.so:IsJobnoValid", "slow.so:IsJobnoValid returns",
                                         "slow.so:StopService"));
    EXPECT_FALSE(IsLibraryLoaded(path));
}

TEST_F(DriverLayerTest, ADriverUnloadedDuringAFanOutIsSkipped) {
    Install("ulx_recorder", "first.so");
    std::string second = Install("ulx_recorder", "second.so");
    CDriverLayer layer(ini_, folder_);
    layer.LoadDriver("first.so");
    layer.LoadDriver("second.so");
    ResetProbe();
    Gate gate;
    SetProbeHook(gate.Hook("first.so", "ForwardTransaction2"));

    auto forward = std::async(std::launch::async,
                              [&] { layer.DriversForwardTransaction(UlxTransaction{}, false); });
    gate.WaitEntered();
    // Not in a call: its unload does not wait for the other driver's call.
    EXPECT_TRUE(layer.UnloadDriver("second.so"));
    EXPECT_FALSE(IsLibraryLoaded(second));
    gate.Open();
    forward.get();
    EXPECT_THAT(CallNames(), ElementsAre("first.so:ForwardTransaction2", "second.so:StopService",
                                         "first.so:ForwardTransaction2 returns"));
}

// A transaction made of its number alone.
UlxTransaction Numbered(const char* transNo) {
    UlxTransaction t;
    t.transactionNo = transNo;
    return t;
}

// One call at a time per driver, but a work-order question waits only for the
// forward in hand: the next forward lets it go first.
TEST_F(DriverLayerTest, AQuestionWaitsOnlyForTheForwardInHand) {
    Install("ulx_recorder", "slow.so");
    support::SetLogParams(log_, 10000, "+oi");
    CDriverLayer layer(ini_, folder_);
    layer.LoadDriver("slow.so");
    ResetProbe();
    Gate gate;
    const ProbeHook hold = gate.Hook("slow.so", "ForwardTransaction2");
    SetProbeHook([&](const DriverCall& c, int answer) {
        return !c.texts.empty() && c.texts[0] == "1" ? hold(c, answer) : answer;
    });

    auto forwards = std::async(std::launch::async, [&] {
        layer.DriversForwardTransaction(Numbered("1"), false);
        layer.DriversForwardTransaction(Numbered("2"), false);
    });
    gate.WaitEntered();
    auto ask = std::async(std::launch::async, [&] { return layer.DriversIsJobnoValid("WO7"); });
    // Bounded, so that a fault fails the test instead of hanging it.
    const char* waits = "Ulx: [slow.so] IsJobnoValid waits for the driver's call in hand";
    for (int i = 0; i < 20000 && !support_test::Contains(LogLines('i'), waits); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(support_test::Contains(LogLines('i'), waits));
    gate.Open();
    EXPECT_EQ(ask.get(), std::nullopt);
    forwards.get();
    EXPECT_THAT(CallNames(), ElementsAre("slow.so:ForwardTransaction2", "slow.so:ForwardTransaction2 returns",
                                         "slow.so:IsJobnoValid", "slow.so:ForwardTransaction2"));
}

// A question under the calling thread's bound (a record a module waits for) gives
// up on a driver that is busy past it and says so; the driver itself is not asked.
TEST_F(DriverLayerTest, ABoundedQuestionGivesUpOnABusyDriver) {
    Install("ulx_accept", "busy.so");
    CDriverLayer layer(ini_, folder_);
    layer.LoadDriver("busy.so");
    ResetProbe();
    Gate gate;
    SetProbeHook(gate.Hook("busy.so", "ForwardTransaction2"));
    auto forward = std::async(std::launch::async, [&] { layer.DriversForwardTransaction(Numbered("1"), false); });
    gate.WaitEntered();
    auto bounded = [&] {
        const CLockWaitBound bound(100);
        const std::optional<std::string> name = layer.DriversIsJobnoValid("WO7");
        return std::make_pair(name, CLockWaitBound::RanOut());
    };
    EXPECT_EQ(std::async(std::launch::async, bounded).get(), std::make_pair(std::optional<std::string>(), true));
    gate.Open();
    forward.get();
    EXPECT_EQ(std::async(std::launch::async, bounded).get(),
              std::make_pair(std::optional<std::string>("Accepting ULX [busy.so]"), false));
    EXPECT_THAT(CallNames("IsJobnoValid"), ElementsAre("busy.so:IsJobnoValid"));
}

// A driver that keeps a forward longer than the modules' wait is named with the TransNo.
TEST_F(DriverLayerTest, AForwardLongerThanTheModulesWaitIsTold) {
    Install("ulx_recorder", "slow.so");
    CDriverLayer layer(ini_, folder_);
    layer.LoadDriver("slow.so");
    platform::ScopedClockOverride clock(1'000'000);
    for (const int64_t tookMs : {3000, 3001}) {
        SCOPED_TRACE(tookMs);
        SetProbeHook([&](const DriverCall& c, int answer) {
            if (c.call == "ForwardTransaction2") clock.AdvanceMs(tookMs);
            return answer;
        });
        const size_t before = LogLines('*').size();
        layer.DriversForwardTransaction(Numbered("7"), false, 3000);
        const std::vector<std::string> lines = LogLines('*');
        EXPECT_EQ(lines.size() - before, tookMs > 3000 ? 1U : 0U);
        if (tookMs > 3000) {
            EXPECT_EQ(lines.back(), "Ulx: [slow.so] ForwardTransaction TransNo[7] took [3001] ms -> longer than "
                                    "ModuleWait [3000] ms");
        }
    }
}

TEST_F(DriverLayerTest, ListChangesWhileOtherThreadsCallDrivers) {
    for (const char* name : {"a.so", "b.so", "c.so"}) Install("ulx_recorder", name);
    Install("ulx_accept", "yes.so");
    CDriverLayer layer(ini_, folder_);
    std::atomic<bool> done{false};
    std::atomic<int> accepted{0};
    auto caller = [&] {
        UlxTransaction t{"1", "J", "240701", "120000", "1", "U", "1", "1", "F", "P", "1", "2"};
        while (!done) {
            if (layer.DriversIsJobnoValid("J")) ++accepted;
            layer.DriversForwardTransaction(t, true);
            layer.GetDriverList();
        }
    };
    std::thread one(caller), two(caller);
    const char* lists[] = {"a.so;b.so;c.so", "yes.so;b.so", "", "c.so;yes.so;a.so", "b.so"};
    for (int round = 0; round < 8; ++round) {
        for (const char* list : lists) {
            WriteIni(std::string("[ULX]\nULX=") + list + "\n");
            layer.ReloadDrivers();
        }
        layer.LoadDriver("a.so");
        layer.UnloadDriver("b.so");
        layer.UnloadAllDrivers();
    }
    done = true;
    one.join();
    two.join();
    // Every start was matched by exactly one stop.
    EXPECT_EQ(CallNames("ExecuteService").size(), CallNames("StopService").size());
}

}  // namespace
}  // namespace driverlayer::test
