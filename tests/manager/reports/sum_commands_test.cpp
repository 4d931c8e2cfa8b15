// The transaction sum commands and the volume-limit grouping on the report database:
// for each, the groups, lines and sums its edge cases make (see the fixture's head),
// with the periods, patterns and limits the report commands pass.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;

const std::string kMarchStart = "2024-03-01 00:00:00";
const std::string kMarchEnd = "2024-03-31 23:59:59";
const std::string kMayStart = "2024-05-01 00:00:00";
const std::string kMayEnd = "2024-05-31 23:59:59";
const std::string kAll = "%";

// The volume limit as the report commands pass it: narrowed to single precision.
double TypedLimit(float limit) {
    return static_cast<double>(limit);
}

struct SumCase {
    const char* name;
    const char* command;
    std::vector<CParameterValue> values;
    // Events ("start k", "row ...", "end k|sums") that must come, each as many times as
    // listed; with `exact`, these and no others, in this order.
    std::vector<std::string> events;
    bool exact = false;
    // The groups' start events in their order (groupings).
    std::vector<std::string> groups = {};
    size_t rows = 0;
    // Events that must not come.
    std::vector<std::string> absent = {};
};

void PrintTo(const SumCase& c, std::ostream* os) {
    *os << c.name;
}

class SumCommandsTest : public ::testing::TestWithParam<SumCase> {};

TEST_P(SumCommandsTest, GroupsLinesAndSums) {
    const SumCase& c = GetParam();
    const CRecordingSink sink = RecordRun(Files().Command(c.command), c.values);
    if (c.exact) {
        EXPECT_EQ(sink.events, c.events);
        return;
    }
    EXPECT_EQ(sink.rows, c.rows);
    ExpectEvents(sink, c.events, c.groups);
    for (const std::string& event : c.absent) {
        EXPECT_EQ(std::find(sink.events.begin(), sink.events.end(), event), sink.events.end())
            << event;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, SumCommandsTest,
    ::testing::Values(
        // "%" leaves out the work order that is NULL and keeps the empty one; the tankless
        // transaction has a line of its own without a unit; WO500 has two fluids under
        // line 1 and one fluid under lines 1 and 2, each a line of its own.
        SumCase{"JobsAll",
                "GroupedByJobInput",
                {kAll},
                {"row WO100|Hydraulic 46|H46|4|(null)|1", "row WO100|Hydraulic 46|H46|28.25|L|1",
                 "row WO500|Gear 80W90|G8090|2|L|1", "row WO500|Motor 5W30|M530|3|L|1",
                 "row WO500|Motor 5W30|M530|5|L|2"},
                false,
                {"start ", "start WO100", "start WO200", "start WO300", "start WO400",
                 "start WO500", "start WO600"},
                18},
        SumCase{
            "JobsPattern",
            "GroupedByJobInput",
            {std::string("wo5%")},
            {"start WO500", "row WO500|Gear 80W90|G8090|2|L|1", "row WO500|Motor 5W30|M530|3|L|1",
             "row WO500|Motor 5W30|M530|5|L|2", "row WO500|Waste oil|WASTE|0.125|L|3", "end WO500"},
            true},
        // One name under two ids and one id under two names: four groups. The lines of a
        // group come in the grouping's repeatable order.
        SumCase{"Users",
                "GroupedByUsers",
                {},
                {"row Anna Andersson|Hydraulic 46|H46|4|(null)|1001",
                 "row Anna Andersson|Gear 80W90|G8090|6|L|1009",
                 "row Bo Bergh|Motor 5W30|M530|3|L|1002", "row Bo Berg|Waste oil|(null)|1|L|1002"},
                false,
                {"start Anna Andersson|1001", "start Anna Andersson|1009", "start Bo Berg|1002",
                 "start Bo Bergh|1002", "start Cecilia Carlsson|1003"},
                14},
        // A fluid name in two cases (transactions 23 and 24) sums on one line.
        SumCase{"Grades",
                "OilByGradesSum",
                {},
                {"row Gear 80W90|G8090|60.3|L", "row Hydr. oil 'HV46' 5%|HV46-5|5|L",
                 "row Hydraulic 46|H46|4|(null)", "row Hydraulic 46|H46|40.75|L",
                 "row Motor 5W30|M530|121.25|L", "row Motor 5W30|M530B|4|L",
                 "row Waste oil|(null)|1|L", "row Waste oil|WASTE|5662.75|L"},
                true},
        // Reel 1 at two spheres: two lines; by reel, then sphere.
        SumCase{"Reels",
                "OilByReelSum",
                {},
                {"row 1|1|Hydraulic 46|H46|4|(null)", "row 1|1|Hydraulic 46|H46|21|L",
                 "row 1|2|Hydraulic 46|H46|7.25|L", "row 2|1|Motor 5W30|M530|13.25|L",
                 "row 3|2|Gear 80W90|G8090|46|L", "row 4|3|Hydr. oil 'HV46' 5%|HV46-5|5|L",
                 "row 4|3|Hydraulic 46|H46|12.5|L", "row 4|3|Motor 5W30|M530|100|L",
                 "row 5|4|Waste oil|WASTE|5662.5|L", "row 6|5|Gear 80W90|G8090|2|L",
                 "row 6|5|Motor 5W30|M530|8|L", "row 6|5|Waste oil|WASTE|0.125|L",
                 "row 7|5|Gear 80W90|G8090|12.3|L", "row 7|5|Motor 5W30|M530B|4|L",
                 "row 7|5|Waste oil|(null)|1|L", "row 7|5|Waste oil|WASTE|0.125|L"},
                true},
        SumCase{"Spheres",
                "OilBySpheresSum",
                {},
                {"row 1|1|Hydraulic 46|H46|4|(null)", "row 1|1|Hydraulic 46|H46|21|L",
                 "row 1|2|Motor 5W30|M530|13.25|L", "row 2|1|Hydraulic 46|H46|7.25|L",
                 "row 2|3|Gear 80W90|G8090|46|L", "row 3|4|Hydr. oil 'HV46' 5%|HV46-5|5|L",
                 "row 3|4|Hydraulic 46|H46|12.5|L", "row 3|4|Motor 5W30|M530|100|L",
                 "row 4|5|Waste oil|WASTE|5662.5|L", "row 5|6|Gear 80W90|G8090|2|L",
                 "row 5|6|Motor 5W30|M530|8|L", "row 5|6|Waste oil|WASTE|0.125|L",
                 "row 5|7|Gear 80W90|G8090|12.3|L", "row 5|7|Motor 5W30|M530B|4|L",
                 "row 5|7|Waste oil|(null)|1|L", "row 5|7|Waste oil|WASTE|0.125|L"},
                true},
        // The period's first and last second are in (transactions 1 and 2), the seconds
        // before and after it out (4 and 3).
        SumCase{"JobsMarch",
                "GroupedByJobs",
                {kAll, kMarchStart, kMarchEnd},
                {"row ||M530|Motor 5W30|1.5|L", "row WO100|1|H46|Hydraulic 46|4|(null)",
                 "row WO100|1|H46|Hydraulic 46|25.25|L", "row WO100|2|M530|Motor 5W30|4.75|L",
                 "row WO400|1|M530|Motor 5W30|100|L", "row WO400|2|H46|Hydraulic 46|12.5|L"},
                false,
                {"start ", "start WO100", "start WO200", "start WO400"},
                9},
        SumCase{"JobsMarchInnerSeconds",
                "GroupedByJobs",
                {std::string("WO100"), std::string("2024-03-01 00:00:01"),
                 std::string("2024-03-31 23:59:58")},
                {"start WO100", "row WO100|1|H46|Hydraulic 46|4|(null)",
                 "row WO100|1|H46|Hydraulic 46|15.25|L", "end WO100"},
                true},
        SumCase{"JobsStartAfterEnd", "GroupedByJobs", {kAll, kMarchEnd, kMarchStart}, {}, true},
        SumCase{"UsersMarchToMay",
                "GroupedByUser",
                {kAll, kMarchStart, kMayEnd},
                {"row Bo Bergh|Motor 5W30|M530|3|L|1002",
                 "row Anna Andersson|Gear 80W90|G8090|6|L|1009"},
                false,
                {"start Anna Andersson|1001", "start Anna Andersson|1009", "start Bo Berg|1002",
                 "start Bo Bergh|1002", "start Cecilia Carlsson|1003"},
                14},
        SumCase{"UsersById",
                "GroupedByUser",
                {std::string("1009"), kMarchStart, kMayEnd},
                {"start Anna Andersson|1009", "row Anna Andersson|Gear 80W90|G8090|6|L|1009",
                 "end Anna Andersson|1009"},
                true},
        SumCase{"GradesMarch",
                "OilByGradesPeriodicSum",
                {kAll, kMarchStart, kMarchEnd},
                {"row Gear 80W90|G8090|46|L", "row Hydr. oil 'HV46' 5%|HV46-5|5|L",
                 "row Hydraulic 46|H46|4|(null)", "row Hydraulic 46|H46|37.75|L",
                 "row Motor 5W30|M530|108.25|L"},
                true},
        SumCase{"GradesPattern",
                "OilByGradesPeriodicSum",
                {std::string("motor%"), kMayStart, kMayEnd},
                {"row Motor 5W30|M530|8|L", "row Motor 5W30|M530B|4|L"},
                true},
        SumCase{"ReelsMarch",
                "GroupedByReel",
                {kAll, kMarchStart, kMarchEnd},
                {"row 1|Hydraulic 46|H46|4|(null)", "row 1|Hydraulic 46|H46|25.25|L",
                 "row 2|Motor 5W30|M530|8.25|L"},
                false,
                {"start 1", "start 2", "start 3", "start 4"},
                7},
        SumCase{"SpheresMay",
                "GroupedBySphere",
                {kAll, kMayStart, kMayEnd},
                {"start 5", "row 5|Gear 80W90|G8090|14.3|L", "row 5|Motor 5W30|M530|8|L",
                 "row 5|Motor 5W30|M530B|4|L", "row 5|Waste oil|(null)|1|L",
                 "row 5|Waste oil|WASTE|0.25|L", "end 5"},
                true},
        // One fluid name with two part numbers is one group showing both; Total is the
        // unrounded sum of the group's lines (0.125 + 1 + 0.125).
        SumCase{"GradesAndJobsMay",
                "GroupedByGradesJob",
                {kMayStart, kMayEnd, kAll, kAll},
                {"row WO500|Motor 5W30|M530|8|L", "row WO600|Motor 5W30|M530B|4|L",
                 "end Gear 80W90|14.3", "end Motor 5W30|12", "end Waste oil|1.25"},
                false,
                {"start Gear 80W90|(null)", "start Motor 5W30|(null)", "start Waste oil|(null)"},
                7},
        // The patterns filter the grouped lines: WO600 adds nothing to any Total.
        SumCase{
            "GradesAndJobsPattern",
            "GroupedByGradesJob",
            {kMayStart, kMayEnd, std::string("WO5%"), std::string("%oil")},
            {"start Waste oil|(null)", "row WO500|Waste oil|WASTE|0.125|L", "end Waste oil|0.125"},
            true},
        // A sum equal to 12.5 is listed, WO100's tankless 4 and the empty work order's
        // 1.5 are not.
        SumCase{"VolumeSumMarch",
                "ByJob",
                {kMarchStart, kMarchEnd, TypedLimit(12.5f)},
                {"row WO100|Hydraulic 46|H46|25.25|3|L", "row WO400|Hydraulic 46|H46|12.5|1|L",
                 "row WO400|Motor 5W30|M530|100|1|L"},
                false,
                {"start WO100", "start WO200", "start WO400"},
                4,
                {"row WO100|Hydraulic 46|H46|4|1|(null)", "row |Motor 5W30|M530|1.5|1|L"}},
        // A sum equal to a whole limit is listed; a work order none of whose sums reaches
        // it has no group.
        SumCase{"VolumeSumWholeLimit",
                "ByJob",
                {kMarchStart, kMarchEnd, TypedLimit(100)},
                {"start WO400", "row WO400|Motor 5W30|M530|100|1|L", "end WO400"},
                true},
        // Limit 0: every work order and fluid of the period, the one without a work
        // order too (this command has no work-order pattern).
        SumCase{"VolumeSumZero",
                "ByJob",
                {kMarchStart, kMarchEnd, TypedLimit(0)},
                {"row (null)|Motor 5W30|M530|2|1|L", "row |Motor 5W30|M530|1.5|1|L",
                 "row WO100|Hydraulic 46|H46|4|1|(null)"},
                false,
                {"start (null)", "start ", "start WO100", "start WO200", "start WO400"},
                9},
        // 12.3 narrowed to single precision lies above the stored 12.3.
        SumCase{
            "VolumeSumSinglePrecision", "ByJob", {kMayStart, kMayEnd, TypedLimit(12.3f)}, {}, true},
        // A count equal to the limit is listed.
        SumCase{"FrequencyTwo",
                "FreqJob",
                {kMayStart, kMayEnd, int32_t{2}},
                {"start WO500", "row WO500|Motor 5W30|2|M530|8|L", "end WO500"},
                true},
        // The count is of part numbers: the filling without one counts 0.
        SumCase{"FrequencyOne",
                "FreqJob",
                {kMayStart, kMayEnd, int32_t{1}},
                {"row WO600|Waste oil|1|WASTE|0.125|L"},
                false,
                {"start WO500", "start WO600"},
                6,
                {"row WO600|Waste oil|0|(null)|1|L"}},
        SumCase{"FrequencyZero",
                "FreqJob",
                {kMayStart, kMayEnd, int32_t{0}},
                {"row WO600|Waste oil|0|(null)|1|L"},
                false,
                {"start WO500", "start WO600"},
                7},
        // Two identical fillings (8 and 9) are one line; a filling equal to the limit is
        // listed.
        SumCase{"FillingsMarch",
                "VolumeWarningPeriodic_Grouping",
                {kMarchStart, kMarchEnd, TypedLimit(12.5f)},
                {"start WO200", "row WO200|Gear 80W90|G8090|20|2024-03-12 12:00:00|L", "end WO200",
                 "start WO400", "row WO400|Motor 5W30|M530|100|2024-03-20 13:00:00|L",
                 "row WO400|Hydraulic 46|H46|12.5|2024-03-21 14:00:00|L", "end WO400"},
                true},
        SumCase{"FillingsSinglePrecision",
                "VolumeWarningPeriodic_Grouping",
                {kMayStart, kMayEnd, TypedLimit(12.3f)},
                {},
                true},
        SumCase{
            "FillingsUnderTheStoredValue",
            "VolumeWarningPeriodic_Grouping",
            {kMayStart, kMayEnd, TypedLimit(12)},
            {"start WO600", "row WO600|Gear 80W90|G8090|12.3|2024-05-07 12:00:00|L", "end WO600"},
            true}),
    [](const ::testing::TestParamInfo<SumCase>& info) { return std::string(info.param.name); });

}  // namespace
