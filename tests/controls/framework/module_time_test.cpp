// Module time: the PC's UTC offset at the moment of the call, in a zone with
// daylight saving, fixed in summer and in winter.

#include "controls/framework/module_time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "tests/support/scoped_time_zone.h"

namespace {

using support_test::ScopedTimeZone;

constexpr std::time_t kSummer = 1719835200;  // 2024-07-01 12:00 UTC, CEST (+2 h)
constexpr std::time_t kWinter = 1704110400;  // 2024-01-01 12:00 UTC, CET (+1 h)

TEST(ModuleTimeTest, TheOffsetOfTheMomentIsAddedAndTakenOff) {
    ScopedTimeZone zone(support_test::kZoneWithDaylightSaving);
    struct Case {
        std::time_t moment;
        long offset;
    };
    for (const Case& c : {Case{kSummer, 7200}, Case{kWinter, 3600}}) {
        EXPECT_EQ(controls::UtcOffsetAt(c.moment), c.offset);
        std::time_t t = c.moment;
        controls::ToModuleTime(t, c.moment);
        EXPECT_EQ(t, c.moment + c.offset);
        controls::FromModuleTime(t, c.moment);
        EXPECT_EQ(t, c.moment);  // back where it was while the state stays
    }
    // The state at the moment of the call counts, not the one at the date.
    std::time_t t = kWinter;
    controls::ToModuleTime(t, kSummer);
    EXPECT_EQ(t, kWinter + 7200);
}

TEST(ModuleTimeTest, ModuleMidnightIsMidnightOnThePc) {
    ScopedTimeZone zone(support_test::kZoneWithDaylightSaving);
    struct Case {
        std::time_t moment;
        std::time_t moduleMidnight;  // a multiple of 86400
        int day;
    };
    const Case cases[] = {{kSummer, 19905 * 86400, 1},   // 2024-07-01
                          {kWinter, 19723 * 86400, 1}};  // 2024-01-01
    for (const auto& c : cases) {
        std::time_t t = c.moduleMidnight;
        controls::FromModuleTime(t, c.moment);
        std::tm local{};
        ASSERT_TRUE(localtime_r(&t, &local));
        EXPECT_EQ(local.tm_hour, 0);
        EXPECT_EQ(local.tm_min, 0);
        EXPECT_EQ(local.tm_sec, 0);
        EXPECT_EQ(local.tm_mday, c.day);
    }
}

}  // namespace
