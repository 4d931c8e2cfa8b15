// The set-up in a program folder laid out as an installation: which pictures it finds
// and loads, the window caption and icon, the labels' texts, and what a failing step
// leaves.

#include "manager/reports/report_setup.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "platform/ui/message_box.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/report_test_support.h"
#include "tests/fixtures/test_files.h"

namespace {

using namespace reports_test;

class ReportSetupTest : public ::testing::Test {
protected:
    void SetUp() override { manager_test::EnsureApplication(); }

    // A picture whose width tells which file it came from.
    void Picture(const std::string& name, int width) {
        ASSERT_TRUE(QImage(width, 5, QImage::Format_RGB32)
                        .save(QString::fromStdString(folder_.StartFolder() + "/" + name), "BMP"));
    }
    CReportSetup Setup(const std::string& report, CRunParameters run = {}) {
        return RunReportSetup(Files().Layout(report), folder_.Context(), run);
    }
    static int Width(const CReportSetup& setup, const std::string& image) {
        const auto it = setup.pictures.find(image);
        return it == setup.pictures.end() ? 0 : it->second.width();
    }

    manager_test::CManagerFixture folder_;
    platform::MessageBoxRecorder boxes_;
};

// Portrait reports take "FotlogoP.bmp", else "Fotlogo.bmp"; landscape ones "FotlogoL.bmp",
// else "Fotlogo.bmp"; a name in another case counts when it is the only one.
TEST_F(ReportSetupTest, TheFootLogoFollowsTheOrientation) {
    struct Case {
        const char* report;
        std::vector<std::pair<std::string, int>> files;
        int width;
    };
    const std::vector<Case> cases = {
        {"TestJobList", {{"FotlogoP.bmp", 10}, {"Fotlogo.bmp", 20}}, 10},
        {"TestJobList", {{"Fotlogo.bmp", 20}}, 20},
        {"TestJobList", {{"fotlogop.BMP", 10}, {"Fotlogo.bmp", 20}}, 10},
        {"TestJobList", {{"FOTLOGOP.bmp", 10}, {"fotlogop.bmp", 11}}, 0},
        {"TestTransactionList", {{"FotlogoP.bmp", 10}}, 0},
        {"TestTransactionList", {{"FotlogoL.bmp", 30}, {"Fotlogo.bmp", 20}}, 30},
        {"TestTransactionList", {{"FotlogoP.bmp", 10}, {"Fotlogo.bmp", 20}}, 20},
    };
    for (const Case& c : cases) {
        for (const auto& entry : std::filesystem::directory_iterator(folder_.StartFolder())) {
            std::filesystem::remove(entry.path());
        }
        for (const auto& [name, width] : c.files) Picture(name, width);
        EXPECT_EQ(Width(Setup(c.report), "FOTLOGO"), c.width)
            << c.report << " " << c.files.front().first;
    }
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ReportSetupTest, WithoutPicturesEveryTextIsStillSet) {
    folder_.RemoveFile("Company.ico");
    CRunParameters run;
    run.startText = "2024-03-01";
    run.endText = "2024-03-31 23:59:59";
    const CReportSetup setup = Setup("TestJobList", run);
    EXPECT_FALSE(setup.failed);
    EXPECT_TRUE(setup.icon.isNull());
    EXPECT_TRUE(setup.pictures.empty());
    EXPECT_FALSE(setup.landscape);
    EXPECT_EQ(setup.caption, "Hubro Manager");
    const std::map<std::string, std::string> expected = {{"Label6", "Hubro Manager"},
                                                         {"Label10", "From:"},
                                                         {"Label11", "2024-03-01"},
                                                         {"Label12", "to:"},
                                                         {"Label13", "2024-03-31 23:59:59"},
                                                         {"Label7", "Report created:"},
                                                         {"Label9", "Page"}};
    EXPECT_EQ(setup.labelTexts, expected);
    EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(ReportSetupTest, PresentPicturesAreLoaded) {
    Picture("HeadLogo.BMP", 40);
    const CReportSetup setup = Setup("TestTransactionList");
    EXPECT_TRUE(setup.landscape);
    EXPECT_FALSE(setup.icon.isNull());
    EXPECT_EQ(Width(setup, "HEADLOGO"), 40);
}

// The icon is the first picture: a damaged one leaves the design texts and no logos.
TEST_F(ReportSetupTest, ADamagedIconShowsOneBoxAndLeavesTheDesign) {
    support_test::WriteFile(folder_.File("Company.ico"), "not an icon");
    Picture("Headlogo.bmp", 40);
    Picture("Fotlogo.bmp", 20);
    const CReportSetup setup = Setup("TestJobList");
    EXPECT_TRUE(setup.failed);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("481\r\nHubroManager\r\nInvalid picture", 0), 0u)
        << boxes_.Boxes()[0].text;
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Hubro Manager");
    EXPECT_EQ(setup.caption, "Job transactions");
    EXPECT_TRUE(setup.labelTexts.empty());
    EXPECT_TRUE(setup.pictures.empty());
    const CControl* title = Files().Layout("TestJobList").FindControl("Label6");
    EXPECT_EQ(setup.LabelText(*title), "Job transactions");
}

// Every report's window has a title with a damaged icon: its design caption. A layout
// without one (a report added with reportrender --files) still loads, its window untitled.
TEST_F(ReportSetupTest, EveryReportKeepsItsDesignCaptionWhenTheIconIsDamaged) {
    support_test::WriteFile(folder_.File("Company.ico"), "not an icon");
    const std::vector<std::string> reports = CReportFiles::BuiltIn().LayoutNames();
    ASSERT_EQ(reports.size(), 32u);
    for (const std::string& report : reports) {
        const CReportSetup setup = Setup(report);
        EXPECT_TRUE(setup.failed) << report;
        EXPECT_FALSE(setup.caption.empty()) << report;
        EXPECT_EQ(setup.caption, Files().Layout(report).captionText) << report;
    }
    EXPECT_EQ(boxes_.Boxes().size(), reports.size());
    EXPECT_EQ(Setup("HistoryByTank").caption, "Filling history by Tank");
    EXPECT_EQ(Setup("OilByStopCodePeriodic").caption, "Oil usage by stop code (periodic)");
    EXPECT_EQ(Setup("TestGeneratedList").caption, "");
}

TEST_F(ReportSetupTest, AnUnknownCaptionIdGivesAnEmptyCaptionSilently) {
    CReportLayout layout = Files().Layout("TestJobList");
    layout.captionId = 32000;
    const CReportSetup setup = RunReportSetup(layout, folder_.Context(), {});
    EXPECT_FALSE(setup.failed);
    EXPECT_EQ(setup.caption, "");
    EXPECT_EQ(setup.labelTexts.at("Label9"), "Page");
    EXPECT_TRUE(boxes_.Boxes().empty());
}

// A frequency limit the header cannot hold fails its step: the labels after it and the
// foot logo keep their design.
TEST_F(ReportSetupTest, AFrequencyLimitOverflowEndsTheSetUpAtItsLabel) {
    Picture("Fotlogo.bmp", 20);
    CRunParameters run;
    run.limitText = "40000";
    const CReportSetup setup = Setup("TestGeneratedList", run);
    EXPECT_TRUE(setup.failed);
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "6\r\nHubroManager\r\nOverflow");
    EXPECT_EQ(setup.labelTexts.count("Label2"), 1u);
    EXPECT_EQ(setup.labelTexts.count("Label15"), 0u);
    EXPECT_EQ(setup.labelTexts.count("Label9"), 0u);
    EXPECT_TRUE(setup.pictures.empty());

    run.limitText = "12";
    const CReportSetup fine = Setup("TestGeneratedList", run);
    EXPECT_EQ(fine.labelTexts.at("Label15"), "12");
    EXPECT_EQ(Width(fine, "FOTLOGO"), 20);
}

// The tank history takes its window caption and its title from two ids; the title's is
// the View menu's text, whose shortcut mark a page does not show. "&&" shows one "&".
TEST_F(ReportSetupTest, LanguageTextsShowWithoutTheirShortcutMarks) {
    const CReportSetup history = Setup("HistoryByTank");
    EXPECT_EQ(history.caption, "Filling history by tank");
    EXPECT_EQ(history.labelTexts.at("Label1"), "Tank history by tank");
    EXPECT_EQ(Setup("UsersRpt").labelTexts.at("Label1"), "User name:");

    const auto edited = vantor::testing::RunShell(
        "sqlite3 '" + folder_.File("lang.lan") +
        "' \"UPDATE HUBROM SET English = 'Oil && grease &' WHERE ID = 1241\" 2>&1");
    ASSERT_EQ(edited.status, 0) << edited.output;
    EXPECT_EQ(Setup("HistoryByTank").labelTexts.at("Label4"), "Oil & grease &");
    EXPECT_TRUE(boxes_.Boxes().empty());
}

}  // namespace
