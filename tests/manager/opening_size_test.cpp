// Every window the manager's menus open, at the size it opens and again editing (Edit
// clicked as a user clicks it, so that the focus moves on into the first box), on the
// screen the test runs on: the test runs on the offscreen platform's 800 x 600 screen and
// again on a 1920 x 1080 one (VANTOR_TEST_SCREEN names the screen it expects), each with
// DejaVu Sans at 9, 10 and 11 pt as the application's font. Each window lies within the
// screen's available area, reached by scrolling only where its content cannot fit; each
// box or label of a value of fixed form (a date, a number in its display format, a code)
// shows its value whole, and every other box, the focused one too, shows the beginning of
// its value. On the demo database, with the widest values of fixed form the columns hold
// and free texts longer than any box.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <cstdlib>
#include <functional>

#include "manager/operations/manage_jobs.h"
#include "manager/operations/operations_windows.h"
#include "manager/operations/select_part_no.h"
#include "manager/operations/select_status.h"
#include "manager/reports/menu/report_commands.h"
#include "manager/shell/browsers/browser_windows.h"
#include "manager/shell/frm_main.h"
#include "manager/shell/report_commands.h"
#include "manager/shell/window_host.h"
#include "manager/stock/manage_fluids.h"
#include "manager/stock/stock_windows.h"
#include "platform/odbc/odbc.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/manager/manager_fixture.h"

namespace {

// Values of fixed form as wide as their columns hold them, and free texts longer than
// any box; each free text begins with a word of its own, which a box must show.
void AddWidestValues(platform::odbc::Connection& db) {
    const std::string t = "'Beginning " + std::string(120, 'w') + "'";
    db.Execute(
        "INSERT INTO Suppliers (SupplierID, SupplierName, SupplierAddress, SupplierZip, "
        "SupplierTown, SupplierContact, SupplierPhone, SupplierMail) VALUES (" +
        t + ", " + t + ", " + t + ", " + t + ", " + t + ", " + t + ", " + t + ", " + t + ")");
    db.Execute(
        "INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, "
        "TankType, NumericUpdate, VTRAddress, VTRPort, SolenoidDelay, MessageFlag, "
        "SupplierID, TankUnit, TankScale, DispenseUnit) VALUES ('3', " +
        t + ", " + t +
        ", -999999.99, -999999.99, -999999.99, -999999.99, '000', -1, '8DDD', '4', 255, "
        "'REORDER', " +
        t + ", 'litres', 9999.999, 'litres')");
    db.Execute(
        "INSERT INTO FluidTransactions (TransactionNo, Date, UserID, UserName, JobNo, "
        "LineNo, ReelNo, SphereNo, FluidNo, FluidName, FluidArtikelNumber, \"Req "
        "Volume\", \"Disp Volume\", StopCode, Preselect, Afterrun, Extra) VALUES "
        "(9999999999, '2026-12-31 23:59:59', " +
        t + ", " + t + ", " + t + ", " + t + ", " + t + ", " + t + ", '3', " + t + ", " + t +
        ", 999999.99, 999999.99, '5', '0', " + t + ", " + t + ")");
    db.Execute("INSERT INTO User (Name, Pin, EmployeNumber, Rights, EmployeNumberUlx) VALUES (" +
               t + ", '9999', '65535', 'ABCDEFGH', " + t + ")");
    db.Execute(
        "INSERT INTO FluidContacts (ContactNo, TankNo, AlertType, TimeSchedule, Reminder, "
        "RecipientName, RecipientOrganization, NotificationMethod, NotificationAddress, "
        "Message, Info) VALUES (99999, '3', 'REORDER', " +
        t + ", 1, " + t + ", " + t + ", 'DISABLED', " + t + ", " + t + ", " + t + ")");
    db.Execute("INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) VALUES (" +
               t + ", '1', " + t + ", 999999.999, 999999.999, -1)");
}

struct CWindowCase {
    const char* what;
    // Opens the window from the main window as the user does and gives it, on the row of
    // the widest values.
    std::function<QWidget*(manager::CFrmMain&)> open;
    // The boxes (object names) of values of fixed form.
    std::set<std::string> fixedForm;
};

// The open window of that name.
QWidget* OpenWindow(manager::CFrmMain& main, const char* name) {
    for (QWidget* open : main.OpenWindows()) {
        if (open->objectName() == name) return open;
    }
    return nullptr;
}

// As a user clicks: the button takes the focus first, and leaves it to the next control
// in the tab order when the click disables it.
void Click(QWidget& window, const char* button) {
    if (auto* found = window.findChild<QPushButton*>(button)) {
        found->setFocus(Qt::MouseFocusReason);
        found->click();
    }
    manager_test::ProcessEvents();
}

// Whether the window edits records (its Edit can be clicked).
bool CanEdit(QWidget& window) {
    auto* edit = window.findChild<QPushButton*>("cmdEdit");
    return edit && edit->isVisible() && edit->isEnabled();
}

// The window a menu item opens (on its first row), moved by a button when asked.
std::function<QWidget*(manager::CFrmMain&)> FromMenu(const char* item, const char* name,
                                                     const char* move = nullptr) {
    return [=](manager::CFrmMain& main) -> QWidget* {
        main.findChild<QAction*>(item)->trigger();
        manager_test::ProcessEvents();
        QWidget* window = OpenWindow(main, name);
        if (window && move) Click(*window, move);
        return window;
    };
}

// The tank form on the tank of the widest values, editing.
manager::CManageFluids* EditedTank(manager::CFrmMain& main) {
    auto* form = static_cast<manager::CManageFluids*>(
        FromMenu("mnuManageTanks", "ManageFluids", "cmdLast")(main));
    if (form) Click(*form, "cmdEdit");
    return form;
}

// A picker of the work-order form, opened for a cell in `column` of the first line.
std::function<QWidget*(manager::CFrmMain&)> Picker(int column) {
    return [column](manager::CFrmMain& main) -> QWidget* {
        auto* jobs = static_cast<manager::CManageJobsByjob*>(
            FromMenu("mnuManageJobs", "ManageJobsByjob")(main));
        if (!jobs) return nullptr;
        Click(*jobs, "cmdEdit");
        jobs->OpenPicker(jobs->Data().Lines().index(0, column));
        manager_test::ProcessEvents();
        return column == 2 ? static_cast<QWidget*>(jobs->PartPicker()) : jobs->StatusPicker();
    };
}

// What ExpectValuesWhole checks, and at the design's size (9 pt) no form scrolls
// sideways, not even on the smallest screen.
void ExpectSeen(QWidget& window, const std::set<std::string>& fixedForm, int points) {
    manager_test::ExpectValuesWhole(window, fixedForm);
    if (points > 9) return;
    for (QScrollArea* scroll : window.findChildren<QScrollArea*>()) {
        if (!scroll->widget() || !scroll->widgetResizable() || !scroll->isVisibleTo(&window))
            continue;
        EXPECT_LE(scroll->widget()->minimumSizeHint().width(),
                  manager_test::ScreenRoomOf(*scroll).width())
            << window.objectName().toStdString() << " needs a sideways bar at 9 pt";
    }
}

class ManagerOpeningSize : public ::testing::Test {
protected:
    ManagerOpeningSize() {
        manager_test::EnsureApplication();
        AddWidestValues(db_);
    }

    std::unique_ptr<manager::CFrmMain> MainWindow() {
        manager::CManagerParts parts;
        manager::AddBrowserWindows(parts);
        manager::AddStockWindows(parts);
        manager::AddOperationsWindows(parts);
        manager::reports::AddReportCommands(parts);
        manager::ReportCommandsFactory reports = std::move(parts.reports);
        auto main = std::make_unique<manager::CFrmMain>(context_, std::move(parts));
        main->SetReportCommands(reports(context_, *main));
        main->show();
        return main;
    }

    vantor::testing::TempDatabase database_{{.demo = true}};
    platform::odbc::Connection db_ = database_.Connect();
    manager_test::CManagerFixture folder_;
    manager::CManagerContext context_ = folder_.Context();
    platform::MessageBoxRecorder boxes_;
};

TEST_F(ManagerOpeningSize, EveryWindowShowsItsValuesWholeWithinTheScreen) {
    if (const char* expected = std::getenv("VANTOR_TEST_SCREEN")) {
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        ASSERT_EQ(QString("%1x%2").arg(size.width()).arg(size.height()).toStdString(),
                  std::string(expected));
    }
    const std::vector<CWindowCase> cases = {
        {"transaction record",
         FromMenu("mnuViewTransaction", "ViewTransaction"),
         {"txtFields1", "txtFields4", "txtFields5", "txtFields6", "txtFields8"}},
        {"transactions", FromMenu("mnuViewTransactionsTab", "ViewTransactionsTab"), {}},
        {"user table", FromMenu("mnuViewUsersTab", "ViewUsersTab"), {}},
        {"tank history", FromMenu("mnuViewTankHistoryByTankTab", "ViewTankHistoryByTankTab"), {}},
        {"message history",
         FromMenu("mnuViewTankMessageHistoryTab", "ViewTankMessageHistoryByTankTab"),
         {}},
        {"docked transactions", FromMenu("mnuViewHarbexTransTab", "ViewHarbexTransactionsTab"), {}},
        {"tanks",
         FromMenu("mnuManageTanks", "ManageFluids", "cmdLast"),
         {"txtFields4", "txtFields5", "txtFields6", "txtFields7", "txtFields15", "txtFields8",
          "txtFields9", "txtFields10", "txtFields11", "txtFields12", "Scaled4", "Scaled5",
          "Scaled6", "Scaled7"}},
        {"stock window",
         [](manager::CFrmMain& main) -> QWidget* {
             manager::CManageFluids* tank = EditedTank(main);
             if (tank) Click(*tank, "cmdEditStock");
             return tank ? tank->StockWindow() : nullptr;
         },
         {"txtFields1", "txtFields2", "txtFields3"}},
        {"alert recipients",
         [](manager::CFrmMain& main) -> QWidget* {
             manager::CManageFluids* tank = EditedTank(main);
             if (tank) Click(*tank, "cmdRecipientTable");
             return tank ? tank->RecipientForm() : nullptr;
         },
         {"txtFields0", "txtFields1", "cboField0", "txtFields3", "cboField1"}},
        {"suppliers", FromMenu("mnuManageSuppliers", "ManageSuppliers", "cmdLast"), {}},
        {"users", FromMenu("mnuManageUsers", "ManageUsers"), {"txtFields2", "txtFields3"}},
        {"work orders", FromMenu("mnuManageJobs", "ManageJobsByjob"), {}},
        {"part-number picker", Picker(2), {}},
        {"status picker", Picker(5), {}},
        {"presets", FromMenu("mnuManagePresets", "ManagePresets"), {}},
        {"receipts", FromMenu("mnuManagePrinting", "ManagePrinting"), {"txtFields0"}},
        {"password", FromMenu("mnuManageAdmin", "ManageAdmin"), {}},
        {"report", FromMenu("mnuReportsSystemUserList", "UsersRpt"), {}},
    };
    const QFont design = QApplication::font();
    for (int points : {9, 10, 11}) {
        SCOPED_TRACE(std::to_string(points) + " pt");
        QApplication::setFont(QFont("DejaVu Sans", points));
        auto main = MainWindow();
        for (const CWindowCase& c : cases) {
            SCOPED_TRACE(c.what);
            QWidget* window = c.open(*main);
            ASSERT_NE(window, nullptr);
            manager_test::WaitUntilSettled(*window);
            ExpectSeen(*window, c.fixedForm, points);
            if (CanEdit(*window)) {
                SCOPED_TRACE("editing");
                Click(*window, "cmdEdit");
                manager_test::WaitUntilSettled(*window);
                ExpectSeen(*window, c.fixedForm, points);
                // For review: how the form editing looks on this screen at this size.
                if (window->objectName() == "ManageFluids") {
                    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
                    manager_test::SaveScreenshot(*window, "opening_size_tanks_" +
                                                              std::to_string(points) + "pt_" +
                                                              std::to_string(screen.width()) + "x" +
                                                              std::to_string(screen.height()));
                }
                Click(*window, "cmdCancel");
            }
            for (QWidget* open : main->OpenWindows()) open->close();
            manager_test::ProcessEvents();
        }
    }
    QApplication::setFont(design);
    EXPECT_EQ(boxes_.Count(), 0u);
}

}  // namespace
