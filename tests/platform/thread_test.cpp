#include "platform/sync/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>

#include "platform/sync/event.h"
#include "test_support.h"

namespace platform {
namespace {

TEST(PlatformThread, StartThreadNamesTheThreadBeforeItRuns) {
    std::string full, kernel;
    {
        std::jthread t = StartThread("BusAllocationThread-1", [&] {
            full = CurrentThreadName();
            char buf[32] = {};
            pthread_getname_np(pthread_self(), buf, sizeof buf);
            kernel = buf;
        });
    }
    EXPECT_EQ(full, "BusAllocationThread-1");
    EXPECT_EQ(kernel, "BusAllocationTh");
    EXPECT_STREQ(CurrentThreadName(), "") << "the caller keeps its own (empty) name";
}

TEST(PlatformThread, StopTokenEndsAWorkerOnDestruction) {
    Event started(true);
    std::atomic<bool> sawStop{false};
    {
        std::jthread t = StartThread("worker", [&](std::stop_token st) {
            started.Set();
            while (!st.stop_requested()) SleepMs(1);
            sawStop = true;
        });
        ASSERT_TRUE(started.Wait(10000));
    }
    EXPECT_TRUE(sawStop);
}

TEST(PlatformThread, ExceptionIsLoggedNotFatal) {
    test::LogCapture log;
    StartThread("thrower", [] { throw std::runtime_error("boom"); }).join();
    EXPECT_TRUE(log.Contains("Thread thrower ended by an exception: boom"));
}

TEST(PlatformThread, RealtimeIsRefusedQuietlyAfterTheFirstReport) {
    test::LogCapture log;
    bool first = false, second = false;
    StartThread("rt", [&] {
        first = RaiseToRealtime();
        second = RaiseToRealtime();
    }).join();
    EXPECT_EQ(first, second);
    EXPECT_LE(log.Lines().size(), 1u);
    StartThread("idle", [] { LowerToIdle(); }).join();
}

}  // namespace
}  // namespace platform
