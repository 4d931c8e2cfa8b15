// The main window's timers as deadlines: their periods, their phase and one
// late tick after a busy spell.

#include <gtest/gtest.h>

#include <vector>

#include "services/messaging/service_timers.h"

namespace {

using notifex::CServiceTimers;

TEST(ServiceTimers, EachTimerFiresAtItsPeriod) {
    CServiceTimers timers;
    timers.Set(1, 60000, 0);
    timers.Set(2, 180000, 0);
    timers.Set(3, 0, 0);  // interval 0: never started
    EXPECT_FALSE(timers.IsSet(3));
    std::vector<int> fired;
    for (int64_t t = 0; t <= 360000; t += 1000) {
        for (int id : timers.TakeDue(t)) fired.push_back(id);
    }
    EXPECT_EQ(fired, (std::vector<int>{1, 1, 1, 2, 1, 1, 1, 2}));
    EXPECT_EQ(timers.NextDeadline(), 420000);
}

TEST(ServiceTimers, ABusySpellGivesOneLateTickThenThePhaseGoesOn) {
    CServiceTimers timers;
    timers.Set(1, 60000, 0);
    // Nothing was looked at until 200 s: the ticks at 60, 120 and 180 s are one.
    EXPECT_EQ(timers.TakeDue(200000), std::vector<int>{1});
    EXPECT_TRUE(timers.TakeDue(200001).empty());
    EXPECT_EQ(timers.NextDeadline(), 240000);
    EXPECT_EQ(timers.TakeDue(240000), std::vector<int>{1});
}

TEST(ServiceTimers, NoTimerNoDeadline) {
    CServiceTimers timers;
    EXPECT_EQ(timers.NextDeadline(), -1);
    timers.Set(1, 1000, 5);
    timers.Kill(1);
    EXPECT_EQ(timers.NextDeadline(), -1);
}

}  // namespace
