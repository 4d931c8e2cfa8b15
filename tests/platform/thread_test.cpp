/*
 * Tests StartThread and the thread helpers around it: naming before the body runs, a stop request
 * when the returned std::jthread is destroyed, exception logging, realtime refusal and the
 * alternate signal stack. Each test records state inside the thread body and checks it only after
 * the thread has been joined, explicitly or by leaving its scope.
 */
#include "platform/sync/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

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
    // Leaving the scope destroyed the jthread, which joined it, so full and kernel are written
    // before they are read here.
    EXPECT_EQ(full, "BusAllocationThread-1");
    // Linux thread names hold 16 bytes with the terminator, so "BusAllocationThread-1" keeps only
    // its first 15 characters.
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
    // The jthread's destructor requests a stop before joining, which is the only way the worker's
    // loop ends.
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
    // Whether realtime is granted or refused, both calls agree, and at most one line is logged for
    // the two.
    EXPECT_EQ(first, second);
    EXPECT_LE(log.Lines().size(), 1u);
    // Only checks that lowering runs on a started thread without failing.
    StartThread("idle", [] { LowerToIdle(); }).join();
}

// The exception report runs on the thread's alternate stack, so that a stack
// overflow is reported too; a scope nested inside hands that stack back.
TEST(PlatformThread, StartedThreadHasItsOwnAlternateSignalStack) {
    stack_t outer{}, inner{}, after{};
    StartThread("stacked", [&] {
        sigaltstack(nullptr, &outer);
        {
            ExceptionReportThreadScope nested;
            sigaltstack(nullptr, &inner);
        }
        sigaltstack(nullptr, &after);
    }).join();
    EXPECT_FALSE(outer.ss_flags & SS_DISABLE);
    EXPECT_GE(outer.ss_size, 64u * 1024u);
    EXPECT_FALSE(inner.ss_flags & SS_DISABLE);
    EXPECT_NE(inner.ss_sp, outer.ss_sp);
    EXPECT_FALSE(after.ss_flags & SS_DISABLE);
    EXPECT_EQ(after.ss_sp, outer.ss_sp);
    EXPECT_EQ(after.ss_size, outer.ss_size);
}

}  // namespace
}  // namespace platform
