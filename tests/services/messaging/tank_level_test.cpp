// The level rules alone: tank kinds, alert ranges, refilled and emptied.

#include <gtest/gtest.h>

#include "platform/text/ascii.h"
#include "services/messaging/schedule.h"
#include "services/messaging/tank_level.h"

namespace {

using namespace notifex;

TEST(TankLevel, EightTankTypesAreValid) {
    // A valid type is exactly three characters, each 0 or 1. A leading 0 makes a fresh tank and a
    // leading 1 a waste tank; any other length, digit or blank makes it invalid.
    for (const char* t : {"000", "001", "010", "011"}) EXPECT_EQ(KindOfTank(t), TankKind::Fresh) << t;
    for (const char* t : {"100", "101", "110", "111"}) EXPECT_EQ(KindOfTank(t), TankKind::Waste) << t;
    for (const char* t : {"", "0", "1", "0000", "1111", "200", "0a0", " 00", "00 "})
        EXPECT_EQ(KindOfTank(t), TankKind::Invalid) << t;
}

TEST(TankLevel, RangesOfFreshAndWasteTanks) {
    const struct {
        TankKind kind;
        int min, reorder, stock;
        LevelRange range;
    } cases[] = {
        {TankKind::Fresh, 100, 300, 350, LevelRange::Recovered},
        {TankKind::Fresh, 100, 300, 300, LevelRange::Ok},
        {TankKind::Fresh, 100, 300, 299, LevelRange::Reorder},
        {TankKind::Fresh, 100, 300, 101, LevelRange::Reorder},
        {TankKind::Fresh, 100, 300, 100, LevelRange::Stop},
        {TankKind::Fresh, 100, 300, 50, LevelRange::Stop},
        {TankKind::Waste, 950, 800, 700, LevelRange::Recovered},
        {TankKind::Waste, 950, 800, 800, LevelRange::Ok},
        {TankKind::Waste, 950, 800, 801, LevelRange::Reorder},
        {TankKind::Waste, 950, 800, 949, LevelRange::Reorder},
        {TankKind::Waste, 950, 800, 950, LevelRange::Stop},
    };
    // Fresh tanks are Recovered above Reorder, Ok at Reorder, Reorder above Min and Stop at or
    // below Min. Waste tanks mirror this: Recovered below Reorder and Stop at or above Min.
    for (const auto& c : cases) EXPECT_EQ(ClassifyLevel(c.kind, c.stock, c.min, c.reorder), c.range) << c.stock;
}

TEST(TankLevel, RefilledAndEmptiedByFlag) {
    const struct {
        TankKind kind;
        const char* flag;
        int stock, reorder;
        bool recovered;
    } cases[] = {
        {TankKind::Fresh, "REORDER", 300, 300, true},  // exactly Reorder
        {TankKind::Fresh, "STOP", 299, 300, false},
        {TankKind::Fresh, "200", 219, 300, false},     // 200 + 20
        {TankKind::Fresh, "200", 220, 300, true},
        {TankKind::Fresh, "", 1, 300, true},           // a new tank: the flag reads 0
        {TankKind::Waste, "900", 811, 800, false},     // 900 - 90
        {TankKind::Waste, "900", 810, 800, true},
        {TankKind::Waste, "REORDER", 800, 800, true},
        {TankKind::Waste, "STOP", 801, 800, false},
        {TankKind::Fresh, "2147483647", 2147483647, 0, false},  // no overflow of the margin
    };
    // Named flags count as recovered once the stock reaches Reorder in the tank's direction. A
    // numeric flag needs a margin of a tenth of it: 200 needs 220, and 900 allows 810 at most. An
    // empty flag reads as 0, so stock 1 counts. Adding a tenth to 2147483647 would overflow an
    // int, and the result must still be false.
    for (const auto& c : cases)
        EXPECT_EQ(IsRefilledOrEmptied(c.kind, c.flag, c.stock, c.reorder), c.recovered) << c.flag << " " << c.stock;
}

TEST(TankLevel, WholeNumberReadings) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"123.9", 123}, {"12.75", 12}, {" -5", -5}, {"", 0}, {"abc", 0},
                 {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    // The fraction is cut off, not rounded, and a leading blank is skipped. Text with no digits
    // gives 0, and values past the int range are held at its limits.
    for (const auto& c : cases) EXPECT_EQ(platform::AtoiValue(c.text), c.value) << c.text;
}

std::tm At(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // -1 lets mktime settle daylight saving itself, so the hour given stays the hour meant.
    t.tm_isdst = -1;
    std::mktime(&t);  // fills in the weekday
    return t;
}

TEST(Schedule, FieldsAreSplitAtPercentBlankAndColon) {
    const struct {
        const char* text;
        ScheduleFields fields;
    } cases[] = {
        {"3:15:8:30", {3, 15, 8, 30}},
        {"3%15%8%30", {3, 15, 8, 30}},
        {"3 15 8 30", {3, 15, 8, 30}},
        {"3::15 % 8:30", {3, 15, 8, 30}},
        {"24:0:0:4", {24, 0, 0, 4}},
        {"1:2:3:4:5:6", {1, 2, 3, 4}},
        {"77:2:9", {77, 2, 9, std::nullopt}},
        {"x:5", {0, 5, std::nullopt, std::nullopt}},
        {"12abc:7", {12, 7, std::nullopt, std::nullopt}},
        {"300", {44, std::nullopt, std::nullopt, std::nullopt}},  // 300 as a signed 8-bit value
        {"200", {-56, std::nullopt, std::nullopt, std::nullopt}},
        {"", {}},
    };
    // Runs of separators count as one, fields past the fourth are dropped, and missing ones stay
    // empty. Only leading digits count, and the first field keeps a signed 8-bit value, so 300
    // becomes 300 - 256 = 44 and 200 becomes -56.
    for (const auto& c : cases) EXPECT_EQ(ParseSchedule(c.text), c.fields) << c.text;
}

TEST(Schedule, EachKindIsDueAtItsMinuteOnly) {
    const struct {
        const char* schedule;
        std::tm time;
        bool due;
    } cases[] = {
        {"3:15:8:30", At(2024, 3, 15, 8, 30), true},
        {"3:15:8:30", At(2025, 3, 15, 8, 30), true},
        {"3:15:8:30", At(2024, 3, 15, 8, 31), false},
        {"3:15:8:30", At(2024, 4, 15, 8, 30), false},
        {"0:1:7:0", At(2024, 6, 1, 7, 0), true},
        {"0:1:7:0", At(2024, 6, 2, 7, 0), false},
        {"77:2:9:15", At(2024, 3, 4, 9, 15), true},   // a Monday
        {"77:2:9:15", At(2024, 3, 5, 9, 15), false},  // a Tuesday
        {"77:1:9:15", At(2024, 3, 3, 9, 15), true},   // 1 is Sunday
        {"0:0:6:45", At(2024, 3, 5, 6, 45), true},
        {"0:0:6:45", At(2024, 12, 31, 6, 45), true},
        {"0:0:6:45", At(2024, 3, 5, 6, 46), false},
        {"13:1:8:0", At(2024, 1, 1, 8, 0), false},   // month 13 never comes
        {"0:0:25:0", At(2024, 1, 1, 1, 0), false},
        {"0:0:6", At(2024, 3, 5, 6, 0), false},      // a field missing: never due
        {"0", At(2024, 3, 5, 0, 0), false},
        {"", At(2024, 3, 5, 0, 0), false},
        {"24:0:0:0", At(2024, 3, 5, 0, 0), false},   // hourly: counted, not by the clock
    };
    // A month number is due once a year on its day, 0 with a day is due on that day of every
    // month, and 0:0 is due every day. 77 picks a weekday counted from 1 for Sunday. A field out
    // of range or missing is never due, and 24 is never due by the clock.
    for (const auto& c : cases) EXPECT_EQ(IsDue(ParseSchedule(c.schedule), c.time), c.due) << c.schedule;
}

}  // namespace
