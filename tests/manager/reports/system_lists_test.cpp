// The system lists laid out on the report database: what their pages must never show
// (an operator's PIN), where a supplier group that meets a page end goes, and a tank
// pattern that matches no tank.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;

std::shared_ptr<const CRenderedReport> Render(const std::string& report,
                                              std::vector<CParameterValue> values = {}) {
    return RunLayoutPass(MakeJob(report, std::move(values)), std::stop_token());
}

std::vector<std::string> AllTexts(const CRenderedReport& report) {
    std::vector<std::string> texts;
    for (int page = 0; page < report.PageCount(); ++page) {
        for (std::string& text : PageTexts(report, page)) texts.push_back(std::move(text));
    }
    return texts;
}

// The user list's command reads each user's PIN; nothing of the report shows it.
TEST(SystemListsTest, TheUserListPrintsNoPin) {
    platform::odbc::Connection connection = Database().Connect();
    std::vector<std::string> pins;
    platform::odbc::ResultSet rows = connection.Query("SELECT Pin FROM User");
    while (rows.Next()) pins.push_back(rows.Current().GetAt(0));
    ASSERT_EQ(pins.size(), 3u);
    CRecordingSink sink;
    CCommandExecutor(Files().Command("UsersByName")).Run(connection, {}, sink);
    EXPECT_GE(platform::odbc::FindColumn(sink.rowColumns, "Pin"), 0);

    const auto report = Render("UsersRpt");
    ASSERT_TRUE(report);
    const std::vector<std::string> texts = AllTexts(*report);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Cecilia Carlsson"), texts.end());
    for (const std::string& pin : pins) {
        for (const std::string& text : texts) EXPECT_EQ(text.find(pin), std::string::npos) << text;
    }
}

// Page 1 of the stock by supplier has less room left after its ninth group than the
// next group's header needs: the header starts page 2 whole, under the top margin (the
// page header is empty), and its rows follow it there.
TEST(SystemListsTest, ASupplierGroupHeaderThatDoesNotFitStartsTheNextPageWhole) {
    const auto report = Render("StockBySupplier");
    ASSERT_TRUE(report);
    ASSERT_EQ(report->PageCount(), 2);
    const std::vector<std::string> first = PageTexts(*report, 0);
    EXPECT_NE(std::find(first.begin(), first.end(), "Grossist 8"), first.end());
    EXPECT_EQ(std::find(first.begin(), first.end(), "Lubrico AB"), first.end());

    const int left = report->marginLeft;
    auto at = [&](const std::string& text) {
        for (const CDisplayItem& item : PageItems(*report, 1)) {
            if (item.kind == CDisplayItem::Kind::Text && item.text.toStdString() == text)
                return item.rect.topLeft();
        }
        return QPoint(-1, -1);
    };
    EXPECT_EQ(at("Company:"), QPoint(left, 1000));
    EXPECT_EQ(at("Lubrico AB"), QPoint(left + 1700, 1000));
    EXPECT_EQ(at("FluidName:"), QPoint(left, 1500));
    EXPECT_EQ(at("Hydraulic 46"), QPoint(left, 1800));
}

// A tank pattern that matches no tank (tank 5 has no history) prints the frame alone.
TEST(SystemListsTest, ATankPatternThatMatchesNothingPrintsNoGroup) {
    const auto report = Render("HistoryByTank", {std::string("5")});
    ASSERT_TRUE(report);
    ASSERT_EQ(report->PageCount(), 1);
    const std::vector<std::string> texts = PageTexts(*report, 0);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Filling history by Tank"), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), "Tank number:"), texts.end());
}

}  // namespace
