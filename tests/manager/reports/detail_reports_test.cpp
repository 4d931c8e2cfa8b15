// The transaction detail reports on the report database: what a period holds at its two
// ends, what the transaction list keeps, and the work order's count printed above rows
// that run over several pages.

#include <gtest/gtest.h>

#include <algorithm>

#include "manager/reports/report_connection.h"
#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;

// The dates a command's rows carry, in their order.
std::vector<std::string> Dates(const std::string& command, const std::string& dateColumn,
                               const std::vector<CParameterValue>& values) {
    const CReportCommand& c = Files().Command(command);
    platform::odbc::Connection connection = OpenReportConnection(Database().ConnectionText());
    struct CDates : CRecordingSink {
        std::string column;
        std::vector<std::string> dates;
        void OnRow(const platform::odbc::Row& row) override { dates.push_back(row.Get(column)); }
    } sink;
    sink.column = dateColumn;
    CCommandExecutor(c).Run(connection, BindRunValues(c, values), sink);
    return sink.dates;
}

bool Holds(const std::vector<std::string>& dates, const std::string& date) {
    return std::find(dates.begin(), dates.end(), date) != dates.end();
}

// A period runs from the first second of its first day to the last second of its last
// day: the transactions at both ends are in, those one second outside are not.
TEST(DetailReportsTest, APeriodHoldsItsLastDayToTheLastSecond) {
    struct Case {
        const char* command;
        const char* dateColumn;
        bool pattern;
    };
    for (const Case& c : {Case{"ByJobs", "Date", true}, Case{"ByUsers", "Date", true},
                          Case{"ByGrades", "Date", true}, Case{"ByReel", "Date", true},
                          Case{"BySphere", "Date", true}, Case{"ByStopCode", "Date", true},
                          Case{"OilByTransactionPeriodic", "At date", false}}) {
        std::vector<CParameterValue> values;
        if (c.pattern) values.emplace_back(std::string("%"));
        values.emplace_back(std::string("2024-03-01 00:00:00"));
        values.emplace_back(std::string("2024-03-31 23:59:59"));
        const std::vector<std::string> dates = Dates(c.command, c.dateColumn, values);
        EXPECT_TRUE(Holds(dates, "2024-03-01 00:00:00")) << c.command;
        EXPECT_TRUE(Holds(dates, "2024-03-31 23:59:59")) << c.command;
        EXPECT_FALSE(Holds(dates, "2024-02-29 23:59:59")) << c.command;
        EXPECT_FALSE(Holds(dates, "2024-04-01 00:00:00")) << c.command;
    }
}

// The transaction list prints every transaction of the period by number, those without
// a work order (none, or an empty one) and both of two identical ones included.
TEST(DetailReportsTest, TheTransactionListKeepsEveryTransactionByNumber) {
    const CReportCommand& command = Files().Command("OilByTransactionPeriodic");
    platform::odbc::Connection connection = OpenReportConnection(Database().ConnectionText());
    CRecordingSink sink;
    CCommandExecutor(command).Run(connection,
                                  BindRunValues(command, {std::string("2024-03-01 00:00:00"),
                                                          std::string("2024-03-31 23:59:59")}),
                                  sink);
    std::vector<std::string> numbers;
    for (const std::string& event : sink.events) {
        numbers.push_back(event.substr(4, event.find('|') - 4));
    }
    EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "5", "6", "7", "8", "9", "10", "11",
                                                 "12", "13", "14", "23", "24"}));
    EXPECT_NE(std::find(sink.events.begin(), sink.events.end(),
                        "row 5|(null)|Motor 5W30|M530|2|Cecilia Carlsson|2024-03-05 08:00:00|2|L"),
              sink.events.end());
}

// WO300's 150 lines run over five pages; its count, known only when its last line has
// been read, stands in its header on page 1. The work order before it has its own.
TEST(DetailReportsTest, AWorkOrdersCountStandsAboveItsLinesOnAnEarlierPage) {
    const auto report = RunLayoutPass(MakeJob("OilByJobs", {std::string("%")}), std::stop_token());
    ASSERT_TRUE(report);
    const std::vector<std::string> first = PageTexts(*report, 0);
    auto after = [&](const std::string& key) {
        const auto at = std::find(first.begin(), first.end(), key);
        if (at == first.end() || first.end() - at < 3) return std::string("(no ") + key + ")";
        // The key box, the caption, then the count.
        return *(at + 2);
    };
    EXPECT_EQ(after("WO200"), "3");
    EXPECT_EQ(after("WO300"), "150");
    int lastLine = -1;
    for (int page = 0; page < report->PageCount(); ++page) {
        const std::vector<std::string> texts = PageTexts(*report, page);
        if (std::find(texts.begin(), texts.end(), "2024-04-08 06:00:00") != texts.end())
            lastLine = page;
    }
    EXPECT_GE(lastLine, 4);
}

}  // namespace
