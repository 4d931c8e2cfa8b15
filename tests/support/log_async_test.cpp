// The asynchronous log as a time-critical thread sees it: handing over a line
// returns whatever the writer does, the queue stops at its bound and says how
// much it lost, and the lines keep the order of the calls.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tests/fixtures/test_files.h"

namespace {

using support_test::LogBodies;
using support_test::TempDir;

// A log file of the test's own, the queue of the given room and its writer held
// still, as a writer kept off the processor by a busy machine.
class HeldLogWriter {
public:
    // A capacity of 0 keeps the queue's own room.
    explicit HeldLogWriter(size_t capacity) {
        support::testing::ResetLogState();
        support::SetLogParams(log_, 1000000, "");
        if (capacity != 0) support::testing::SetLogQueueCapacity(capacity);
        support::testing::HoldLogWriter(true);
    }
    ~HeldLogWriter() { support::testing::ResetLogState(); }
    HeldLogWriter(const HeldLogWriter&) = delete;
    HeldLogWriter& operator=(const HeldLogWriter&) = delete;

    void Release() { support::testing::HoldLogWriter(false); }
    std::vector<std::string> Bodies() const { return LogBodies(log_); }

private:
    TempDir dir_;
    std::string log_ = dir_.File("async.log");
};

// Runs the hand-overs on a thread of their own and tells whether every one
// returned while the writer was held. The wait is only a guard against a
// hand-over that blocks for good (the writer is released then, so the test
// ends); a hand-over that returns takes microseconds.
bool HandOverWhileHeld(HeldLogWriter& log, std::function<void()> handOvers) {
    std::future<void> done = std::async(std::launch::async, std::move(handOvers));
    const bool returned = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) log.Release();
    done.get();
    return returned;
}

struct BoundCase {
    const char* name;
    size_t capacity;  // asked for
    int lines;        // handed over while the writer is held
    int kept;         // the room the queue really has
};

class LogQueueBoundTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(LogQueueBoundTest, HeldWriterNeverHoldsUpACallerAndTheQueueStopsAtItsBound) {
    const BoundCase& c = GetParam();
    HeldLogWriter log(c.capacity);
    ASSERT_TRUE(HandOverWhileHeld(log, [&] {
        for (int i = 0; i < c.lines; ++i) support::LogPrintfAsync('R', "n %d", i);
    })) << "a hand-over waited for the held writer";
    EXPECT_TRUE(log.Bodies().empty()) << "the held writer wrote";

    log.Release();
    support::LogFlushAsync();
    support::LogPrintfAsync('R', "after");  // the writer has caught up: room again
    support::LogFlushAsync();

    std::vector<std::string> expected;
    for (int i = 0; i < c.kept; ++i) expected.push_back("R-n " + std::to_string(i));
    if (c.lines > c.kept)
        expected.push_back(".-lost " + std::to_string(c.lines - c.kept) + " log lines");
    expected.push_back("R-after");
    EXPECT_EQ(log.Bodies(), expected);
}

INSTANTIATE_TEST_SUITE_P(Bound, LogQueueBoundTest,
                         ::testing::Values(BoundCase{"Fits", 8, 8, 8},
                                           BoundCase{"OneOver", 8, 9, 8},
                                           BoundCase{"RoomRoundedUp", 5, 20, 8},
                                           BoundCase{"SmallestRoom", 1, 3, 2},
                                           BoundCase{"DefaultRoom", 0, 5000, 4096}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LogAsyncTest, CallersOnManyThreadsDropOnlyWhatFindsTheQueueFullAndKeepTheirOrder) {
    HeldLogWriter log(16);
    constexpr int kThreads = 4;
    constexpr int kLines = 10;
    ASSERT_TRUE(HandOverWhileHeld(log, [] {
        std::vector<std::jthread> callers;
        for (int t = 0; t < kThreads; ++t)
            callers.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) support::LogPrintfAsync('R', "t%d %d", t, i);
            });
    }));
    log.Release();
    support::LogFlushAsync();

    std::vector<std::string> bodies = log.Bodies();
    ASSERT_EQ(bodies.size(), 17u);
    EXPECT_EQ(bodies.back(), ".-lost " + std::to_string(kThreads * kLines - 16) + " log lines");
    std::vector<int> last(kThreads, -1);
    for (size_t n = 0; n + 1 < bodies.size(); ++n) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(bodies[n].c_str(), "R-t%d %d", &t, &i), 2) << bodies[n];
        ASSERT_TRUE(t >= 0 && t < kThreads) << bodies[n];
        EXPECT_GT(i, last[t]) << "thread " << t << " out of order or twice";
        last[t] = i;
    }
}

TEST(LogAsyncTest, FlushWaitsForEveryQueuedLineAndTheLostLine) {
    HeldLogWriter log(4);
    for (int i = 0; i < 6; ++i) support::LogPrintfAsync('R', "n %d", i);
    std::atomic<bool> flushed{false};
    std::vector<std::string> seen;
    std::thread flusher([&] {
        support::LogFlushAsync();
        flushed = true;
        seen = log.Bodies();
    });
    // Whenever the flush returns, everything queued before it is in the file.
    EXPECT_FALSE(flushed.load()) << "a flush returned while the writer was held";
    log.Release();
    flusher.join();
    EXPECT_EQ(seen,
              (std::vector<std::string>{"R-n 0", "R-n 1", "R-n 2", "R-n 3", ".-lost 2 log lines"}));
}

TEST(LogAsyncTest, EachLossIsToldOnceWithItsOwnCount) {
    HeldLogWriter log(2);
    for (int i = 0; i < 5; ++i) support::LogPrintfAsync('R', "a %d", i);
    log.Release();
    support::LogFlushAsync();
    support::testing::HoldLogWriter(true);
    for (int i = 0; i < 4; ++i) support::LogPrintfAsync('R', "b %d", i);
    log.Release();
    support::LogFlushAsync();
    EXPECT_EQ(log.Bodies(), (std::vector<std::string>{"R-a 0", "R-a 1", ".-lost 3 log lines",
                                                      "R-b 0", "R-b 1", ".-lost 2 log lines"}));
}

}  // namespace
