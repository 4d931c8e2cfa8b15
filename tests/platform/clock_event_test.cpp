#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "platform/sync/event.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"
#include "tests/platform/fake_clock_waits.h"

namespace platform {
namespace {

// Waits (briefly, in real time) until n threads are registered on the event.
void AwaitWaiters(const Event& ev, size_t n) {
    for (int i = 0; i < 5000 && ev.WaitingCount() < n; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    ASSERT_EQ(ev.WaitingCount(), n);
}

// Moves the fake clock in steps until the wait ends (only the fake clock can
// end it; the real time this takes does not matter). Returns the time moved,
// -1 when the wait did not end.
int64_t AdvanceUntilReady(ScopedClockOverride& clock, std::future<bool>& result, int64_t stepMs) {
    int64_t advanced = 0;
    while (result.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready &&
           advanced < 1000 * stepMs) {
        clock.AdvanceMs(stepMs);
        advanced += stepMs;
    }
    return result.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready ? advanced : -1;
}

TEST(PlatformEvent, AutoResetIsConsumedByOneWait) {
    Event ev(false, true);
    EXPECT_TRUE(ev.IsSet());
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_FALSE(ev.Wait(0));
    ev.Set();
    ev.Set();  // not counted: still one release
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_FALSE(ev.Wait(0));
}

TEST(PlatformEvent, ManualResetStaysSetUntilReset) {
    Event ev(true);
    EXPECT_FALSE(ev.Wait(0));
    ev.Set();
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_TRUE(ev.Wait(0));
    ev.Reset();
    EXPECT_FALSE(ev.Wait(0));
}

TEST(PlatformEvent, PulseWithoutWaiterIsLost) {
    for (bool manual : {false, true}) {
        Event ev(manual);
        ev.Pulse();
        EXPECT_FALSE(ev.IsSet());
        EXPECT_FALSE(ev.Wait(0)) << "manual=" << manual;
    }
}

TEST(PlatformEvent, PulseReleasesCurrentWaitersAndLeavesReset) {
    Event ev(true);
    std::atomic<int> woken{0};
    std::vector<std::jthread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { woken += ev.Wait() ? 1 : 0; });
    AwaitWaiters(ev, 2);
    ev.Pulse();
    threads.clear();
    EXPECT_EQ(woken, 2);
    EXPECT_FALSE(ev.IsSet());
}

TEST(PlatformEvent, AutoResetSetReleasesExactlyOneWaiter) {
    Event ev(false);
    std::atomic<int> woken{0};
    std::vector<std::jthread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back([&] { woken += ev.Wait() ? 1 : 0; });
    AwaitWaiters(ev, 2);
    ev.Set();
    // The released waiter left the queue; the other still waits and the signal was used up.
    EXPECT_EQ(ev.WaitingCount(), 1u);
    EXPECT_FALSE(ev.IsSet());
    ev.Set();
    threads.clear();
    EXPECT_EQ(woken, 2);
    EXPECT_FALSE(ev.IsSet());
}

TEST(PlatformEvent, WaitAnyReturnsLowestSetIndexAndConsumesOnlyThatOne) {
    Event a(false), b(false), c(true);
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), kWaitTimeout);
    b.Set();
    c.Set();
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), 1);
    EXPECT_FALSE(b.IsSet());
    EXPECT_TRUE(c.IsSet());
    EXPECT_EQ(WaitAny({&a, &b, &c}, 0), 2);
    EXPECT_TRUE(c.IsSet());  // manual reset stays set
}

TEST(PlatformEvent, WaitAnyWakesOnTheEventSetLaterAndLeavesNoRegistration) {
    Event a(false), b(false);
    auto result = std::async(std::launch::async, [&] { return WaitAny({&a, &b}); });
    AwaitWaiters(b, 1);
    b.Set();
    EXPECT_EQ(result.get(), 1);
    EXPECT_EQ(a.WaitingCount(), 0u);
    EXPECT_EQ(b.WaitingCount(), 0u);
    a.Set();  // must not be consumed by the finished wait
    EXPECT_TRUE(a.IsSet());
}

TEST(PlatformEvent, TimedWaitOnTheRealClockTimesOut) {
    Event ev(false);
    int64_t start = NowMs();
    EXPECT_FALSE(ev.Wait(20));
    EXPECT_GE(NowMs() - start, 20);
}

TEST(PlatformClock, AdvancingTheFakeClockEndsATimedWait) {
    ScopedClockOverride clock(1000);
    EXPECT_EQ(NowMs(), 1000);
    Event ev(false);
    auto result = std::async(std::launch::async, [&] { return ev.Wait(60000); });
    AwaitWaiters(ev, 1);
    clock.AdvanceMs(59999);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock.AdvanceMs(1);
    EXPECT_FALSE(result.get());
    EXPECT_EQ(NowMs(), 61000);
}

// The test clock moves in microseconds: its millisecond reading is the floor
// of them, so a millisecond wait ends only once the whole millisecond is there.
TEST(PlatformClock, TheMillisecondReadingIsTheFloorOfTheMicrosecondOne) {
    ScopedClockOverride clock(1000);
    EXPECT_EQ(NowUs(), 1000000);
    Event ev(false);
    auto result = std::async(std::launch::async, [&] { return ev.Wait(1); });
    AwaitWaiters(ev, 1);
    clock.AdvanceUs(999);
    EXPECT_EQ(NowMs(), 1000);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock.AdvanceUs(1);
    EXPECT_FALSE(result.get());
    EXPECT_EQ(NowMs(), 1001);
    clock.Fake().SetUs(-1);
    EXPECT_EQ(NowMs(), -1) << "the floor, also below zero";
}

// A wait until a deadline ends at that deadline, also when the clock moved
// between the deadline's reckoning and the wait (a relative timeout would
// then wait a whole period more).
TEST(PlatformClock, WaitUntilADeadlineKeepsItWhenTheClockMovedBefore) {
    ScopedClockOverride clock(1000);
    Event ev(false);
    const int64_t deadline = NowMs() + 60000;
    clock.AdvanceMs(60000);
    EXPECT_EQ(WaitAnyUntil({&ev}, deadline), kWaitTimeout);
    auto result = std::async(std::launch::async, [&] { return WaitAnyUntil({&ev}, deadline + 500); });
    AwaitWaiters(ev, 1);
    clock.AdvanceMs(499);
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock.AdvanceMs(1);
    EXPECT_EQ(result.get(), kWaitTimeout);
    ev.Set();
    EXPECT_EQ(WaitAnyUntil({&ev}, kInfinite), 0);
}

TEST(PlatformClock, FakeClockWaitStillWakesOnSet) {
    ScopedClockOverride clock;
    Event ev(false);
    auto result = std::async(std::launch::async, [&] { return ev.Wait(1000); });
    AwaitWaiters(ev, 1);
    ev.Set();
    EXPECT_TRUE(result.get());
}

TEST(PlatformClock, SleepEndsEarlyOnStopAndOtherwiseOnTheClock) {
    ScopedClockOverride clock;
    Event stop(true);
    auto stopped = std::async(std::launch::async, [&] { return SleepMs(500000, &stop); });
    AwaitWaiters(stop, 1);
    stop.Set();
    EXPECT_FALSE(stopped.get());

    auto slept = std::async(std::launch::async, [&] { return SleepMs(500); });
    ASSERT_GE(AdvanceUntilReady(clock, slept, 100), 500);
    EXPECT_TRUE(slept.get());
}

TEST(PlatformClock, OverrideRestoresTheSteadyClock) {
    {
        ScopedClockOverride clock(5);
        EXPECT_TRUE(CurrentClock().IsFake());
    }
    EXPECT_FALSE(CurrentClock().IsFake());
    EXPECT_GT(NowMs(), 0);
}

// What a test sees before it moves the clock: each timed wait in progress,
// with its thread's name and deadline, gone once the wait has ended; none
// on the steady clock.
TEST(PlatformClock, TimedWaitsInProgressAreSeenWithTheirThreadAndDeadline) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    Event never(true);
    const struct {
        const char* thread;
        std::function<void()> wait;  // 300 ms on the current clock
    } kinds[] = {
        {"event wait", [&] { never.Wait(300); }},
        {"socket wait",
         [&] {
             pollfd p{sv[0], POLLIN, 0};
             PollUntil(&p, 1, NowMs() + 300);
         }},
        {"own slices",
         [] {
             const int64_t deadline = NowMs() + 300;
             FakeClockWaitNotice notice(deadline);
             while (NowMs() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
         }},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.thread);
        {
            ScopedClockOverride clock(1000);
            auto done = std::async(std::launch::async, [&kind] {
                SetCurrentThreadName(kind.thread);
                kind.wait();
            });
            EXPECT_EQ(test::WaitingUntil(kind.thread), 1300);
            clock.AdvanceMs(300);
            EXPECT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
            for (const FakeClockWait& w : FakeClockWaits()) EXPECT_NE(w.thread, kind.thread);
        }
        auto real = std::async(std::launch::async, [&kind] {
            SetCurrentThreadName(kind.thread);
            kind.wait();
        });
        EXPECT_EQ(test::WaitingUntil(kind.thread, [](int64_t) { return true; }, 100), -1);
        real.wait();
    }
    close(sv[0]);
    close(sv[1]);
}

TEST(PlatformFdEvent, ReadableWhileSet) {
    FdEvent ev;
    pollfd p{ev.Fd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    ev.Set();
    ev.Set();
    EXPECT_EQ(poll(&p, 1, 0), 1);
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_TRUE(ev.IsSet());
    ev.Reset();
    EXPECT_FALSE(ev.IsSet());
    EXPECT_FALSE(ev.Wait(5));
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(PlatformFdEvent, TimedWaitFollowsTheFakeClock) {
    ScopedClockOverride clock;
    FdEvent ev;
    auto result = std::async(std::launch::async, [&] { return ev.Wait(30000); });
    ASSERT_GE(AdvanceUntilReady(clock, result, 1000), 30000);
    EXPECT_FALSE(result.get());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

// A socket wait: data ends it at once, and on a fake clock only moving the
// clock past the deadline ends it otherwise.
TEST(PlatformPollUntil, EndsOnDataOrWhenTheFakeClockPassesTheDeadline) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ScopedClockOverride clock(1000);
    pollfd p{sv[0], POLLIN, 0};
    auto waiting = [&] {
        return std::async(std::launch::async, [&] { return PollUntil(&p, 1, NowMs() + 10000) > 0; });
    };
    auto result = waiting();
    ASSERT_GE(AdvanceUntilReady(clock, result, 500), 10000);
    EXPECT_FALSE(result.get());

    result = waiting();
    ASSERT_EQ(write(sv[1], "x", 1), 1);
    EXPECT_TRUE(result.get());
    EXPECT_TRUE(p.revents & POLLIN);
    // The deadline already passed: a look, no wait.
    EXPECT_EQ(PollUntil(&p, 1, NowMs() - 1), 1);
    close(sv[0]);
    close(sv[1]);
}

}  // namespace
}  // namespace platform
