// The manager's main window running its Reports menu on the report database: every one
// of the 42 items opens its report's window with its pages (dialogs answered by
// script); one command through the real dialogs; a pattern too long for its parameter;
// a database that has gone, which each command reports in one box while the manager
// goes on.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <filesystem>

#include "manager/reports/menu/report_command_table.h"
#include "manager/reports/menu/report_commands.h"
#include "manager/reports/window/report_window.h"
#include "manager/shell/frm_main.h"
#include "manager/shell/main_menu.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/test_files.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/menu/scripted_dialogs.h"
#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;

const QLocale kSwedish(QLocale::Swedish, QLocale::Sweden);

// Runs the event loop until `done` holds or 60 s have passed.
bool WaitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 6000 && !done(); ++i) manager_test::ProcessEvents(10);
    return done();
}

class ReportMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        manager_test::EnsureApplication();
        manager::ManagerSettings()->clear();
    }
    // The main window with its report commands; `scripted` answers the dialogs when set.
    void OpenMain(const std::string& dataSource, bool scripted) {
        context_.SetDataSourceName(dataSource);
        CReportMenuOptions options;
        options.windows.locale = kSwedish;
        options.windows.today = [] { return QDate(2024, 6, 3); };
        options.windows.spoolFolder = spools_.Path();
        if (scripted) {
            options.dialogs = [this](const manager::CManagerContext&) {
                auto dialogs = std::make_unique<CScriptedDialogs>();
                dialogs_ = dialogs.get();
                return dialogs;
            };
        }
        manager::CManagerParts parts;
        AddReportCommands(parts, options);
        auto reports = parts.reports;
        main_ = std::make_unique<manager::CFrmMain>(context_, std::move(parts));
        main_->SetReportCommands(reports(context_, *main_));
        main_->show();
    }
    void Trigger(const std::string& item) {
        QAction* action = main_->findChild<QAction*>(QString::fromStdString(item));
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
    }
    CReportWindow* Window(const std::string& report) const {
        return main_->findChild<CReportWindow*>(QString::fromStdString(report));
    }
    // The report's window once its run has ended.
    CReportWindow* Shown(const std::string& report) const {
        CReportWindow* window = Window(report);
        EXPECT_TRUE(window && WaitUntil([window] { return !window->Running(); })) << report;
        return window;
    }

    manager_test::CManagerFixture folder_;
    manager::CManagerContext context_ = folder_.Context();
    support_test::TempDir spools_;
    platform::MessageBoxRecorder boxes_;
    CScriptedDialogs* dialogs_ = nullptr;
    std::unique_ptr<manager::CFrmMain> main_;
};

TEST_F(ReportMenuTest, EveryReportsItemOpensItsReportWindowWithItsPages) {
    OpenMain(Database().Dsn(), true);
    for (const CReportCommandRow& row : ReportCommandTable()) {
        SCOPED_TRACE(row.menuItem);
        const size_t boxes = boxes_.Count();
        Trigger(row.menuItem);
        CReportWindow* window = Shown(row.report);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        ASSERT_NE(window->Report(), nullptr);
        EXPECT_GE(window->Report()->PageCount(), 1);
        EXPECT_EQ(boxes_.Count(), boxes) << (boxes_.Texts().empty() ? "" : boxes_.Texts().back());
    }
    // Two items of one report share its window.
    EXPECT_EQ(main_->findChildren<CReportWindow*>().size(), 32u);
}

TEST_F(ReportMenuTest, ACommandRunsThroughTheRealDialogs) {
    OpenMain(Database().Dsn(), false);
    manager_test::OnNextModal([](QWidget& wo) {
        auto* box = wo.findChild<QComboBox*>("WO_Input");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->findText("WO300") >= 0);
        QTest::keyClicks(box->lineEdit(), " WO3% ");
        manager_test::OnNextModal([](QWidget& period) {
            period.findChild<QDateEdit*>("picStartDate")->setDate(QDate(2024, 4, 1));
            period.findChild<QDateEdit*>("picEndDate")->setDate(QDate(2024, 4, 30));
            QTest::keyClick(period.findChild<QDateEdit*>("picEndDate"), Qt::Key_Return);
        });
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    });
    Trigger("mnuReportsOilByJobCombSum");
    CReportWindow* window = Shown("OilByJobsPeriodicSum");
    ASSERT_TRUE(window && window->Report());
    const std::vector<std::string> texts = PageTexts(*window->Report(), 0);
    for (const char* text : {"2024-04-01", "2024-04-30 23:59:59", "WO300"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ReportMenuTest, APatternTooLongForItsParameterEndsInTheErrorBox) {
    OpenMain(Database().Dsn(), true);
    dialogs_->picked = std::string(31, '7');
    Trigger("mnuReportsSystemFillingHistoryByTank");
    EXPECT_EQ(Window("HistoryByTank"), nullptr);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Texts()[0].rfind("-2147217913\r\nHubroManager\r\nParameter 'TN'", 0), 0u)
        << boxes_.Texts()[0];
}

// Each command reports the failure once, in the error box, and the manager goes on:
// a pick list's load before its dialog opens, a report's run in its window.
TEST_F(ReportMenuTest, ACommandWhoseDatabaseHasGoneShowsOneErrorBox) {
    vantor::testing::TempDatabase gone({.dsn = "VantorGone"});
    std::filesystem::remove(gone.DatabaseFile());
    OpenMain(gone.Dsn(), false);
    for (const char* item : {"mnuReportsOilByJobSum", "mnuReportsSystemStock",
                             "mnuReportsOilByJobsAndGradeCombSum", "mnuReportsOilByUserPsum"}) {
        SCOPED_TRACE(item);
        boxes_.Clear();
        if (item == std::string("mnuReportsOilByUserPsum")) {
            // The period dialog needs no database.
            manager_test::OnNextModal([](QWidget& period) {
                QTest::keyClick(period.findChild<QDateEdit*>("picStartDate"), Qt::Key_Return);
            });
        }
        Trigger(item);
        ASSERT_TRUE(WaitUntil([this] { return boxes_.Count() > 0; }));
        manager_test::ProcessEvents(100);
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Texts()[0].rfind("-2147467259\r\n", 0), 0u) << boxes_.Texts()[0];
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    EXPECT_TRUE(main_->isVisible());
}

}  // namespace
