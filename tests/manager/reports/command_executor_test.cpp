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
    std::vector<std::string> mustHold;  // events the fixture's edge cases make
};

class GroupingTest : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(GroupingTest, StreamsTheGroupsOfItsStatement) {
    const GroupingCase& c = GetParam();
    const CReportCommand& command = Files().Command(c.command);
    platform::odbc::Connection connection = OpenReportConnection(Database().ConnectionText());
    CRecordingSink sink;
    ASSERT_TRUE(CCommandExecutor(command).Run(connection, BindRunValues(command, c.values), sink));
    EXPECT_EQ(sink.events, GroupInMemory(command, c.values));
    for (const std::string& event : c.mustHold) {
        EXPECT_NE(std::find(sink.events.begin(), sink.events.end(), event), sink.events.end())
            << event;
    }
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
            "TestJobTransactions", {std::string("%"), kMarchStart, kMarchEnd}, {"end WO100|34"}}),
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
    EXPECT_NE(
        CCommandExecutor(Files().Command("TestFluidSums"))
            .RunText(true)
            .find("ORDER BY `Fluid name` COLLATE NOCASE, FluidName, FluidNo, FluidArtikelNumber"),
        std::string::npos);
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
                          Case{"x' OR 'a'='a", 0}, Case{"%", 11}}) {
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
