// The executor on the report database: each grouping against a grouping of its plain
// statement made in memory, the values it refuses before anything runs, and rows that
// arrive one at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "manager/reports/report_connection.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/data/field_values.h"
#include "platform/odbc/db_error.h"
#include "platform/text/ascii.h"
#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;
using platform::odbc::Row;

const std::string kMarchStart = "2024-03-01 00:00:00";
const std::string kMarchEnd = "2024-03-31 23:59:59";

// The grouping as the command defines it, made in memory from the plain statement's
// rows: parents by key (ASCII case ignored, NULL apart from ''), each with its rows in
// the statement's order and the sums of their columns.
std::vector<std::string> GroupInMemory(const CReportCommand& command,
                                       const std::vector<CParameterValue>& values) {
    platform::odbc::Connection connection = Database().Connect();
    platform::odbc::ResultSet rows =
        connection.Query(command.statement, BindRunValues(command, values));
    std::vector<size_t> keyColumns, sumColumns;
    for (const std::string& column : command.groupColumns) {
        keyColumns.push_back(
            static_cast<size_t>(platform::odbc::FindColumn(rows.ColumnNames(), column)));
    }
    for (const CAggregate& aggregate : command.aggregates) {
        sumColumns.push_back(
            static_cast<size_t>(platform::odbc::FindColumn(rows.ColumnNames(), aggregate.column)));
    }
    struct Group {
        std::string key;  // as the first row has it
        std::vector<std::string> rows;
        std::vector<double> sums;
        std::vector<bool> summed;
    };
    // Folded keys sort as the database sorts them: NULL first, then by text.
    std::map<std::vector<std::optional<std::string>>, Group> groups;
    while (rows.Next()) {
        const Row& row = rows.Current();
        std::vector<std::optional<std::string>> folded;
        std::string key;
        for (size_t column : keyColumns) {
            std::optional<std::string> value;
            if (!row.IsNullAt(column)) {
                value = row.GetAt(column);
                for (char& c : *value)
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            folded.push_back(value);
            key += (key.empty() ? "" : "|") + Show(row, column);
        }
        Group& group = groups[folded];
        if (group.rows.empty()) {
            group.key = key;
            group.sums.assign(sumColumns.size(), 0);
            group.summed.assign(sumColumns.size(), false);
        }
        group.rows.push_back("row " + ShowRow(row));
        for (size_t i = 0; i < sumColumns.size(); ++i) {
            if (row.IsNullAt(sumColumns[i])) continue;
            group.sums[i] += std::stod(row.GetAt(sumColumns[i]));
            group.summed[i] = true;
        }
    }
    std::vector<std::string> events;
    for (const auto& [folded, group] : groups) {
        std::string start = "start " + group.key;
        for (size_t i = 0; i < sumColumns.size(); ++i) start += "|(null)";
        events.push_back(start);
        events.insert(events.end(), group.rows.begin(), group.rows.end());
        std::string end = "end " + group.key;
        for (size_t i = 0; i < sumColumns.size(); ++i) {
            end += "|" + (group.summed[i] ? manager::CanonicalNumber(group.sums[i])
                                          : std::string("(null)"));
        }
        events.push_back(end);
    }
    return events;
}

struct GroupingCase {
    const char* command;
    std::vector<CParameterValue> values;
    // Events the fixture's edge cases make, each as many times as it is listed.
    std::vector<std::string> mustHold;
    // The groups' start events in their order, where the case names them.
    std::optional<std::vector<std::string>> groups = std::nullopt;
};

class GroupingTest : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(GroupingTest, StreamsTheGroupsOfItsStatement) {
    const GroupingCase& c = GetParam();
    const CReportCommand& command = Files().Command(c.command);
    const CRecordingSink sink = RecordRun(command, c.values);
    EXPECT_EQ(sink.events, GroupInMemory(command, c.values));
    ExpectEvents(sink, c.mustHold, c.groups);
}

INSTANTIATE_TEST_SUITE_P(
    Fixture, GroupingTest,
    ::testing::Values(
        // NULL and '' work orders are groups of their own; WO200 and wo200 are one, named
        // as its first row has it; whole and decimal sums.
        GroupingCase{"TestJobKeys",
                     {},
                     {"start (null)|(null)|(null)", "end (null)|2|5", "end |1.5|6",
                      "end WO200|46|27", "row wo200|10|6"}},
        // Two group columns; without ORDER BY or GROUP BY the file's last order term.
        GroupingCase{"TestUserIds", {}, {"end Anna Andersson|1009", "end Anna Andersson|1001"}},
        // GROUP BY without ORDER BY: a name in two cases, one group of three rows.
        GroupingCase{"TestFluidSums", {std::string("%")}, {"end Hydraulic 46|44.75"}},
        // A grouping with bound values: the period's ends are in, a second past them out.
        GroupingCase{
            "TestJobTransactions", {std::string("%"), kMarchStart, kMarchEnd}, {"end WO100|34"}},
        // The system lists. Fluids without a supplier (none, or one not in Suppliers) are
        // one group; two suppliers with one name, contact and phone are one too.
        GroupingCase{
            "BySupplier",
            {},
            {"row Gear 80W90|G8090|4|(null)|(null)|(null)|50.0|2.5|5.0|25.0|gal",
             "row Hydraulic 46|H46|1|Lubrico AB|Anna Berg|08-123 45|1000|100|200|2.5|L",
             "row Transmission ATF|ATF|6|Lubrico AB|Anna Berg|08-123 45|60|5|10|12.5|L"},
            std::vector<std::string>{
                "start (null)|(null)|(null)", "start Grossist 1|Kontakt 1|019-10 01",
                "start Grossist 2|Kontakt 2|019-10 02", "start Grossist 3|Kontakt 3|019-10 03",
                "start Grossist 4|Kontakt 4|019-10 04", "start Grossist 5|Kontakt 5|019-10 05",
                "start Grossist 6|Kontakt 6|019-10 06", "start Grossist 7|Kontakt 7|019-10 07",
                "start Grossist 8|Kontakt 8|019-10 08", "start Lubrico AB|Anna Berg|08-123 45",
                "start Nordisk Smörjolja AB|Per Lind|031-77 88"}},
        // One group per supplier number, with every supplier of that number.
        GroupingCase{"GroupedBySupplierID",
                     {},
                     {"row S3|Smörjteknik|Box 12|72105|Västerås|Eva Ek|021-10 20|eva@smorj.example",
                      "row S3|Smörjteknik Norr|Box 40|90105|Umeå|Jon Falk|090-30 40|(null)"},
                     std::vector<std::string>{"start G1", "start G2", "start G3", "start G4",
                                              "start G5", "start G6", "start G7", "start G8",
                                              "start S1", "start S2", "start S3", "start S4"}},
        // A line whose part two tanks share comes once per tank; a part no fluid has, an
        // empty unit; WO200 and wo200 are one work order, its lines in the table's order.
        GroupingCase{"Job",
                     {},
                     {"row WO100|1|H46|50|20|0|L", "row WO100|1|H46|50|20|0|L",
                      "row WO100|2|M530|10|10|-1|L", "row WO200|1|G8090|40|40|(null)|L",
                      "row wo200|2|X999|5|0|0|(null)"},
                     std::vector<std::string>{"start WO100", "start WO200"}},
        // A preset whose tank has no fluid: an empty unit.
        GroupingCase{"ByPresetCode",
                     {},
                     {"row P1|2|2|2.5|1||L", "row P2|1|77|1|0|no tank|(null)"},
                     std::vector<std::string>{"start P1", "start P2"}},
        // History of a tank without a fluid is left out; a row stored twice comes once;
        // the volumes in the tank's scale.
        GroupingCase{"TankInput",
                     {std::string("%")},
                     {"row 2|2024-03-10 10:00:00|12.34|0|762.59|1|L",
                      "row 2|2024-03-11 10:00:00|0|5|757.59|1|L",
                      "row 4|2024-03-03 09:00:00|25.0|0.0|25.0|0.25|gal"},
                     std::vector<std::string>{"start 1", "start 2", "start 4"}},
        // A docking copy stored twice comes once.
        GroupingCase{"ByQAAdress",
                     {},
                     {"row 00A1|1|501", "row 00A1|2|502", "row 00B2|8|503"},
                     std::vector<std::string>{"start 00A1", "start 00B2"}},
        // The transaction details. JobInputs joins the fluid on the part number: H46's
        // two tanks (one unit) make one line counted twice, the tankless transaction 7
        // takes their unit; the identical 8 and 9 are one line of two, and the work
        // order's count holds both (and wo200's one).
        GroupingCase{
            "JobInputs",
            {std::string("%")},
            {"row WO100|Hydraulic 46|H46|10|2024-03-01 00:00:00|10|Anna Andersson|1|2|1|L|1|0",
             "row WO100|Hydraulic 46|H46|4|2024-03-07 10:00:00|4|Anna Andersson|1|2|1|L|1|0",
             "end WO100|12",
             "row WO200|Gear 80W90|G8090|20|2024-03-12 12:00:00|20|Anna Andersson|3|2|2|L|1|0",
             "end WO200|3"},
            std::vector<std::string>{"start |(null)", "start WO100|(null)", "start WO200|(null)",
                                     "start WO300|(null)", "start WO400|(null)",
                                     "start WO500|(null)", "start WO600|(null)"}},
        // One group per reel and sphere: reel 1 at spheres 1 and 2; each transaction its
        // line.
        GroupingCase{"ReelInputs",
                     {std::string("%")},
                     {"row 3|2024-03-12 12:00:00|WO200|Gear 80W90|G8090|20|8|Anna Andersson|L|2",
                      "row 3|2024-03-12 12:00:00|WO200|Gear 80W90|G8090|20|9|Anna Andersson|L|2"},
                     std::vector<std::string>{"start 1|1", "start 1|2", "start 2|1", "start 3|2",
                                              "start 4|3", "start 5|4", "start 6|5", "start 7|5"}},
        GroupingCase{
            "SphereInputs",
            {std::string("%")},
            {"row 2|3|2024-03-12 12:00:00|WO200|Gear 80W90|G8090|20|8|Anna Andersson|L",
             "row 2|3|2024-03-12 12:00:00|WO200|Gear 80W90|G8090|20|9|Anna Andersson|L"},
            std::vector<std::string>{"start 1", "start 2", "start 3", "start 4", "start 5"}},
        // Over March: the texts without a transaction number make the identical pair one
        // line; the tankless transaction has no unit; '' is a work order, NULL none.
        GroupingCase{
            "ByJobs",
            {std::string("%"), kMarchStart, kMarchEnd},
            {"row WO200|1|G8090|Gear 80W90|20|Anna Andersson|3|2|2024-03-12 12:00:00|0||L",
             "row WO100|1|H46|Hydraulic 46|4|Anna Andersson|1|1|2024-03-07 10:00:00|0||(null)"},
            std::vector<std::string>{"start ", "start WO100", "start WO200", "start WO400"}},
        // One user name with two ids: two groups.
        GroupingCase{
            "ByUsers",
            {std::string("%"), kMarchStart, kMarchEnd},
            {"row Anna Andersson|Gear 80W90|G8090|3|20|2024-03-12 12:00:00|L|1001"},
            std::vector<std::string>{"start Anna Andersson|1001", "start Anna Andersson|1009",
                                     "start Bo Berg|1002", "start Cecilia Carlsson|1003"}},
        // A fluid name in two cases is one fluid, its lines each in its own case.
        GroupingCase{"ByGrades",
                     {std::string("%"), kMarchStart, kMarchEnd},
                     {"row Gear 80W90|G8090|Anna Andersson|3|2024-03-12 12:00:00|20|L",
                      "row HYDR. OIL 'HV46' 5%|HV46-5|Cecilia Carlsson|4|2024-03-26 11:00:00|3|L"},
                     std::vector<std::string>{"start Gear 80W90", "start Hydr. oil 'HV46' 5%",
                                              "start Hydraulic 46", "start Motor 5W30"}},
        GroupingCase{"ByReel",
                     {std::string("%"), kMarchStart, kMarchEnd},
                     {"row 3|2024-03-12 12:00:00|Gear 80W90|G8090|WO200|20|8|Anna Andersson|L|2",
                      "row 3|2024-03-12 12:00:00|Gear 80W90|G8090|WO200|20|9|Anna Andersson|L|2"},
                     std::vector<std::string>{"start 1|1", "start 1|2", "start 2|1", "start 3|2",
                                              "start 4|3"}},
        GroupingCase{"BySphere",
                     {std::string("%"), kMarchStart, kMarchEnd},
                     {"row 2|2024-03-12 12:00:00|Gear 80W90|G8090|WO200|20|8|Anna Andersson|L",
                      "row 2|2024-03-12 12:00:00|Gear 80W90|G8090|WO200|20|9|Anna Andersson|L"},
                     std::vector<std::string>{"start 1", "start 2", "start 3"}},
        // The stop code is the group key as stored.
        GroupingCase{"ByStopCode",
                     {std::string("%"), kMarchStart, kMarchEnd},
                     {"row 0|2024-03-12 12:00:00|WO200|Gear 80W90|G8090|Anna Andersson|3|2|20|20|L",
                      "row 1|2024-03-31 23:59:59|WO100|Motor 5W30|M530|Bo Berg|2|1|5|4.75|L"},
                     std::vector<std::string>{"start 0", "start 1", "start 2", "start 3"}}),
    [](const ::testing::TestParamInfo<GroupingCase>& info) {
        return std::string(info.param.command);
    });

TEST(CommandExecutorTest, GroupColumnsComeFirstInTheOrder) {
    const CCommandExecutor jobs(Files().Command("TestJobTransactions"));
    EXPECT_NE(jobs.RunText(true).find(
                  "ORDER BY `Job number` COLLATE NOCASE, FluidTransactions.TransactionNo"),
              std::string::npos);
    EXPECT_NE(jobs.RunText(false).find("ORDER BY `Job number`, FluidTransactions.TransactionNo"),
              std::string::npos);
    // A group column two joined tables have is ordered by the selected one.
    EXPECT_NE(CCommandExecutor(Files().Command("TankInput"))
                  .RunText(true)
                  .find("ORDER BY TankFillingHistory.TankNo COLLATE NOCASE, "
                        "TankFillingHistory.TankNo"),
              std::string::npos);
    EXPECT_NE(
        CCommandExecutor(Files().Command("TestFluidSums"))
            .RunText(true)
            .find("ORDER BY `Fluid name` COLLATE NOCASE, FluidName, FluidNo, FluidArtikelNumber"),
        std::string::npos);
}

// Group columns named in another case than the statement names them, a statement that
// ends in a line comment and one whose ORDER BY has no blank before its terms: each group
// still arrives whole.
TEST(CommandExecutorTest, EveryGroupArrivesWholeWhateverTheStatementsCaseAndEnd) {
    CReportCommand cased = Files().Command("ByStopCode");
    cased.groupColumns = {"stopcode"};
    EXPECT_NE(CCommandExecutor(cased).RunText(true).find(
                  "ORDER BY FluidTransactions.StopCode COLLATE NOCASE, FluidTransactions.StopCode"),
              std::string::npos);
    CReportCommand commented = cased;
    commented.statement.erase(commented.statement.find(" ORDER BY"));
    commented.statement += " -- by stop code";
    CReportCommand glued = cased;
    const size_t order = glued.statement.find(" ORDER BY ");
    glued.statement.replace(order, std::string::npos, " ORDER BY(FluidTransactions.`Date`)");
    platform::odbc::Connection connection = OpenReportConnection(Database().ConnectionText());
    for (const CReportCommand* command : {&cased, &commented, &glued}) {
        CRecordingSink sink;
        ASSERT_TRUE(CCommandExecutor(*command).Run(
            connection, BindRunValues(*command, {std::string("%"), kMarchStart, kMarchEnd}), sink));
        ExpectEvents(sink, {},
                     std::vector<std::string>{"start 0", "start 1", "start 2", "start 3"});
    }
}

// A pattern keeps its wildcards, and a value is never part of the statement's text.
TEST(CommandExecutorTest, ValuesAreBoundAndPatternsKeepTheirWildcards) {
    const CReportCommand& command = Files().Command("TestJobTransactions");
    platform::odbc::Connection connection = OpenReportConnection(Database().ConnectionText());
    struct Case {
        std::string pattern;
        size_t rows;
    };
    for (const Case& c : {Case{"W_100", 5}, Case{"wo1%", 5}, Case{"WO100", 5}, Case{"WO1", 0},
                          Case{"x' OR 'a'='a", 0}, Case{"%", 13}}) {
        CRecordingSink sink;
        ASSERT_TRUE(CCommandExecutor(command).Run(
            connection, BindRunValues(command, {c.pattern, kMarchStart, kMarchEnd}), sink));
        EXPECT_EQ(sink.rows, c.rows) << c.pattern;
    }
}

TEST(CommandExecutorTest, ValuesThatDoNotFitTheParametersAreRefusedNamingTheParameter) {
    struct Case {
        const char* command;
        std::vector<CParameterValue> values;
        long number;
        const char* names;
    };
    const std::vector<Case> cases = {
        {"TestJobTransactions", {std::string("%"), kMarchStart}, -2147217904, "'EndDate'"},
        {"TestJobTransactions",
         {std::string("%"), kMarchStart, kMarchEnd, std::string("x")},
         -2147217913,
         "takes 3 parameters"},
        {"TestFluidSums", {std::string("abcdef")}, -2147217913, "'FG'"},
        {"TankInput", {std::string(31, '1')}, -2147217913, "'TN'"},
        {"ReelInputs", {std::string("123456")}, -2147217913, "'RN'"},
        {"TestJobTransactions",
         {std::string("%"), std::string("2024-03-01"), kMarchEnd},
         -2147217913,
         "'StartDate'"},
        {"TestJobTransactions",
         {std::string("%"), kMarchStart, std::string("2024-02-30 00:00:00")},
         -2147217913,
         "'EndDate'"},
        {"TestJobTransactions", {2.5, kMarchStart, kMarchEnd}, -2147217913, "'JN'"},
        {"TestGenerated", {std::string("10"), int32_t{1}}, -2147217913, "'Count'"},
        {"TestTransactions",
         {kMarchStart, kMarchEnd, std::string("12,5")},
         -2147217913,
         "'VolLimit'"},
    };
    for (const Case& c : cases) {
        try {
            BindRunValues(Files().Command(c.command), c.values);
            ADD_FAILURE() << c.command << " took the values";
        } catch (const manager::CDataError& error) {
            EXPECT_EQ(error.Number(), c.number) << error.Description();
            EXPECT_NE(error.Description().find(c.names), std::string::npos) << error.Description();
        }
    }
    // Characters are counted, not bytes; a decimal takes a whole number too.
    EXPECT_NO_THROW(BindRunValues(Files().Command("TestFluidSums"), {std::string("åäöÅÄ")}));
    EXPECT_NO_THROW(BindRunValues(Files().Command("TankInput"), {std::string(30, '1')}));
    // Only the reel pattern of the report without a period is this short.
    EXPECT_NO_THROW(BindRunValues(Files().Command("ReelInputs"), {std::string("12345")}));
    EXPECT_NO_THROW(
        BindRunValues(Files().Command("ByReel"), {std::string("123456"), kMarchStart, kMarchEnd}));
    EXPECT_NO_THROW(
        BindRunValues(Files().Command("TestTransactions"), {kMarchStart, kMarchEnd, int32_t{100}}));
}

// The first rows reach the sink before the database has made the last: the row that
// fails comes after 149,999 delivered ones. A driver that read the whole result first
// would fail before the first.
TEST(CommandExecutorTest, RowsArriveOneAtATime) {
    const CReportCommand& command = Files().Command("TestGenerated");
    platform::odbc::Connection connection = OpenReportConnection(Database().ConnectionText());
    CRecordingSink sink;
    sink.keepEvents = false;
    EXPECT_THROW(CCommandExecutor(command).Run(
                     connection, BindRunValues(command, {int32_t{200000}, int32_t{150000}}), sink),
                 platform::odbc::DbError);
    EXPECT_EQ(sink.rows, 149999u);
}

TEST(CommandExecutorTest, StopsBetweenRows) {
    const CReportCommand& command = Files().Command("TestGenerated");
    platform::odbc::Connection connection = OpenReportConnection(Database().ConnectionText());
    struct StoppingSink : CRecordingSink {
        std::stop_source stop;
        void OnRow(const Row& row) override {
            CRecordingSink::OnRow(row);
            if (rows == 10) stop.request_stop();
        }
    } sink;
    EXPECT_FALSE(CCommandExecutor(command).Run(
        connection, BindRunValues(command, {int32_t{200000}, int32_t{0}}), sink,
        sink.stop.get_token()));
    EXPECT_EQ(sink.rows, 10u);
}

TEST(CommandExecutorTest, ASumOfAColumnMissingFromTheRowsIsAnError) {
    CReportCommand command = Files().Command("TestJobKeys");
    command.aggregates = {{"Total", "NoSuchColumn"}};
    platform::odbc::Connection connection = OpenReportConnection(Database().ConnectionText());
    CRecordingSink sink;
    try {
        CCommandExecutor(command).Run(connection, {}, sink);
        ADD_FAILURE() << "ran without its group column";
    } catch (const manager::CDataError& error) {
        EXPECT_EQ(error.Number(), 3265);
        EXPECT_NE(error.Description().find("NoSuchColumn"), std::string::npos);
    }
}

}  // namespace
