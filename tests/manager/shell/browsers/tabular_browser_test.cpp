// The five tabular browsers: each member's query on the schema, its columns in the grid
// order with their captions, Refresh from the first row, an empty or failing result,
// separate connections.

#include "manager/shell/browsers/tabular_browser.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <tuple>

#include "manager/shell/browsers/browser_windows.h"
#include "manager/shell/translate_form.h"
#include "manager/shell/window_host.h"
#include "tests/manager/shell/browsers/browser_test_support.h"

namespace {

using manager::CBrowserMember;
using manager::CTabularBrowser;

// Finds a member by its window name with a linear scan of manager::BrowserMembers() and returns a
// reference into that list. An unknown name throws std::runtime_error, so a mistyped name fails
// the calling test instead of yielding some other member.
const CBrowserMember& Member(std::string_view name) {
    for (const CBrowserMember& member : manager::BrowserMembers()) {
        if (member.windowName == name) return member;
    }
    throw std::runtime_error("no member " + std::string(name));
}

// One case for the member suite: window is the name passed to Member(), rows are SQL statements
// run in order before the browser opens, and firstRow is every cell of grid row 0 in grid order,
// compared whole against Row().
struct MemberCase {
    const char* window;
    // Two rows of its table; the expected first row's cells in the grid's order.
    std::vector<std::string> rows;
    std::vector<std::string> firstRow;
};

// gtest uses PrintTo when it shows a parameter in failure output; printing only the window name
// keeps messages short instead of dumping the SQL.
void PrintTo(const MemberCase& c, std::ostream* os) {
    *os << c.window;
}

class ManagerTabularBrowser : public manager_test::BrowserTest {
protected:
    ManagerTabularBrowser() = default;
    explicit ManagerTabularBrowser(vantor::testing::DbKind kind) : BrowserTest(kind) {}
    // With WA_DeleteOnClose off, a cmdClose click only closes the window and does not delete it,
    // so the unique_ptr stays the only owner and a test can still query a closed browser. IsLoaded
    // is an EXPECT, so a failed load is reported but the test goes on.
    std::unique_ptr<CTabularBrowser> Open(const CBrowserMember& member) {
        auto browser = std::make_unique<CTabularBrowser>(context_, member);
        browser->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_TRUE(browser->IsLoaded());
        browser->show();
        return browser;
    }
    // Reads one row through the model's display data, column by column, so the cells come in the
    // grid's column order rather than the table's.
    static std::vector<std::string> Row(const CTabularBrowser& browser, int row) {
        std::vector<std::string> cells;
        const QAbstractItemModel* model = browser.Grid()->model();
        for (int c = 0; c < model->columnCount(); ++c)
            cells.push_back(model->index(row, c).data().toString().toStdString());
        return cells;
    }
};

// Each member on both system databases (its query's bracketed names included).
class ManagerTabularBrowserMembers
    : public ManagerTabularBrowser,
      public ::testing::WithParamInterface<std::tuple<vantor::testing::DbKind, MemberCase>> {
protected:
    // The database kind comes from the first tuple element and reaches the base constructor, so
    // the fixture's database is chosen before the test body runs its inserts.
    ManagerTabularBrowserMembers() : ManagerTabularBrowser(std::get<0>(GetParam())) {}
};

TEST_P(ManagerTabularBrowserMembers, ShowsTheMembersColumnsInTheGridOrderFromTheFirstRow) {
    const MemberCase& c = std::get<1>(GetParam());
    // The inserts run before Open, so the browser's first load already sees both rows.
    for (const std::string& sql : c.rows) db_.Execute(sql);
    const CBrowserMember& member = Member(c.window);
    auto browser = Open(member);

    EXPECT_EQ(browser->objectName().toStdString(), c.window);
    EXPECT_EQ(browser->windowTitle().toStdString(), Text(member.titleId));
    EXPECT_EQ(browser->findChild<QLabel*>("lblGridCaption")->text().toStdString(),
              Text(member.gridCaptionId));
    const QAbstractItemModel* model = browser->Grid()->model();
    // An ASSERT, not an EXPECT, because the loop below indexes member.columns by model column and
    // would read past the end if the counts differed.
    ASSERT_EQ(model->columnCount(), static_cast<int>(member.columns.size()));
    for (int i = 0; i < model->columnCount(); ++i) {
        const manager::CBrowserColumn& column = member.columns[static_cast<size_t>(i)];
        // Each header is checked both by its text id under kHeaderTextIdRole and by its translated
        // text; streaming the field name shows which column is out of order.
        EXPECT_EQ(model->headerData(i, Qt::Horizontal, manager::kHeaderTextIdRole).toInt(),
                  column.captionId)
            << column.field;
        EXPECT_EQ(model->headerData(i, Qt::Horizontal).toString().toStdString(),
                  Text(column.captionId))
            << column.field;
    }
    // The expected first row is not always the first insert. ViewUsersTab inserts Bo then Al and
    // expects Al first, and the Harbex case expects 11 over 10, so the grid follows the query's
    // order. Numbers show two decimals with a comma: 4.5 becomes "4,50" and -25.5 becomes
    // "-25,50". For transactions, the unit "l" comes from the Fluid row through FluidNo '1'.
    EXPECT_EQ(model->rowCount(), 2);
    EXPECT_EQ(Row(*browser, 0), c.firstRow);
    EXPECT_EQ(browser->Grid()->currentIndex().row(), 0);
    EXPECT_EQ(Status(*browser), "Record: 1");
    EXPECT_EQ(boxes_.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Members, ManagerTabularBrowserMembers,
    ::testing::Combine(vantor::testing::kBothDatabases, ::testing::Values(
        MemberCase{"ViewTransactionsTab",
                   {"INSERT INTO Fluid (TankNo, DispenseUnit) VALUES ('1', 'l')",
                    "INSERT INTO FluidTransactions VALUES (7, '2024-07-01 10:00:00', 'U1', "
                    "'Ann', 'J1', '2', '3', '4', '1', 'Oil', 'P1', 5, 4.5, '1', '5', '0.1', "
                    "'1234')",
                    "INSERT INTO FluidTransactions (TransactionNo, FluidNo) VALUES (6, '1')"},
                   {"7", "2024-07-01 10:00:00", "J1", "2", "Oil", "P1", "4,50", "l", "3", "4", "1",
                    "Ann", "1234"}},
        MemberCase{"ViewUsersTab",
                   {"INSERT INTO User VALUES ('Bo', '1', '12', 'AB', 'X12')",
                    "INSERT INTO User VALUES ('Al', '2', '13', 'A', 'X13')"},
                   {"Al", "13", "A", "X13"}},
        MemberCase{"ViewTankHistoryByTankTab",
                   {"INSERT INTO TankFillingHistory VALUES ('1', '2024-07-01 10:00:00', 100, "
                    "0, 600)",
                    "INSERT INTO TankFillingHistory VALUES ('2', '2024-07-02 09:00:00', 0, "
                    "-25.5, 74.5)"},
                   {"2", "2024-07-02 09:00:00", "0,00", "-25,50", "74,50"}},
        MemberCase{"ViewTankMessageHistoryByTankTab",
                   {"INSERT INTO MessageHistory VALUES (1, '1', 'EMAIL', 'a@b', "
                    "'2024-07-01 10:00:00', 'REORDER', 'Success')",
                    "INSERT INTO MessageHistory VALUES (2, '3', 'EMAIL', 'c@d', "
                    "'2024-07-02 10:00:00', 'STOP', 'Failed')"},
                   {"2", "3", "2024-07-02 10:00:00", "STOP", "EMAIL", "c@d", "Failed"}},
        MemberCase{"ViewHarbexTransactionsTab",
                   {"INSERT INTO Harbex VALUES (10, 4, '2001')",
                    "INSERT INTO Harbex VALUES (11, 5, '2001')"},
                   {"11", "5", "2001"}})),
    [](const auto& info) {
        // Names each instance "<kind text>_<window>", for example ending in "_ViewUsersTab", so
        // every member and database pair gets its own readable test name.
        return std::string(vantor::testing::DbKindText(std::get<0>(info.param))) + "_" +
               std::get<1>(info.param).window;
    });

class ManagerTabularBrowserBehaviour : public ManagerTabularBrowser {};

TEST_F(ManagerTabularBrowserBehaviour, RefreshStartsAgainAtTheFirstRow) {
    // Three rows, so Ctrl+Down lands on the last one (row 2, "Record: 3"). Adding Shift to Ctrl+Up
    // moves just one row, to "Record: 2".
    db_.Execute("INSERT INTO Harbex VALUES (10, 4, '2001'), (11, 5, '2001'), (12, 6, '2001')");
    auto browser = Open(Member("ViewHarbexTransactionsTab"));
    QTest::keyClick(browser->Grid(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Status(*browser), "Record: 3");
    EXPECT_EQ(browser->Grid()->currentIndex().row(), 2);
    QTest::keyClick(browser->Grid(), Qt::Key_Up, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Status(*browser), "Record: 2");  // only Ctrl alone goes to an end

    // After a Refresh the new row 13 comes first and the current row goes back to row 0, even
    // though the user had moved down before.
    db_.Execute("INSERT INTO Harbex VALUES (13, 7, '2002')");
    browser->Button("cmdRefresh")->click();
    EXPECT_EQ(Status(*browser), "Record: 1");
    EXPECT_EQ(Row(*browser, 0).front(), "13");
    EXPECT_EQ(browser->Grid()->currentIndex().row(), 0);
    // A click in the grid moves the current row.
    browser->Grid()->setCurrentIndex(browser->Grid()->model()->index(2, 1));
    EXPECT_EQ(Status(*browser), "Record: 3");
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ManagerTabularBrowserBehaviour, AnEmptyResultAndAFailedRefresh) {
    // The message history table starts empty. Next and Previous on no rows stay silent, with no
    // box and no beep, while First and Last each raise one kNoCurrentRecord box.
    auto browser = Open(Member("ViewTankMessageHistoryByTankTab"));
    EXPECT_EQ(browser->Grid()->model()->rowCount(), 0);
    browser->Button("cmdNext")->click();
    browser->Button("cmdPrevious")->click();
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_TRUE(boxes_.Beeps().empty());
    browser->Button("cmdFirst")->click();
    browser->Button("cmdLast")->click();
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{manager_test::kNoCurrentRecord,
                                                        manager_test::kNoCurrentRecord}));
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Hubro Manager");

    // The rows are there but the query fails: no rows until a Refresh succeeds.
    db_.Execute("INSERT INTO MessageHistory (TankNo) VALUES ('1'), ('2')");
    browser->Button("cmdRefresh")->click();
    EXPECT_EQ(browser->Grid()->model()->rowCount(), 2);
    boxes_.Clear();
    // Renaming the table makes the query fail: there is one box whose text names the table, and
    // the grid is emptied rather than keeping its two old rows, so First again reports no current
    // record.
    db_.Execute("ALTER TABLE MessageHistory RENAME TO Elsewhere");
    browser->Button("cmdRefresh")->click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_NE(boxes_.Boxes()[0].text.find("MessageHistory"), std::string::npos);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Hubro Manager");
    EXPECT_EQ(browser->Grid()->model()->rowCount(), 0);
    browser->Button("cmdFirst")->click();
    EXPECT_EQ(boxes_.Texts().back(), manager_test::kNoCurrentRecord);
    // Once the table name is restored, Refresh brings back both rows with the first current, so a
    // failed load does not stop later loads.
    db_.Execute("ALTER TABLE Elsewhere RENAME TO MessageHistory");
    browser->Button("cmdRefresh")->click();
    EXPECT_EQ(browser->Grid()->model()->rowCount(), 2);
    EXPECT_EQ(Status(*browser), "Record: 1");
}

TEST_F(ManagerTabularBrowserBehaviour, TwoBrowsersHoldTheirOwnConnectionsAndRows) {
    db_.Execute("INSERT INTO User (Name) VALUES ('Al'), ('Bo')");
    db_.Execute("INSERT INTO Harbex VALUES (10, 4, '2001')");
    auto users = Open(Member("ViewUsersTab"));
    auto docked = Open(Member("ViewHarbexTransactionsTab"));
    // Each browser opens its own connection; closing one closes only its own, and the other stays
    // open and can still refresh.
    EXPECT_NE(&users->Connection(), &docked->Connection());
    docked->Button("cmdClose")->click();
    EXPECT_FALSE(docked->isVisible());
    EXPECT_FALSE(docked->Connection().IsOpen());
    EXPECT_TRUE(users->Connection().IsOpen());
    EXPECT_EQ(users->Grid()->model()->rowCount(), 2);
    users->Button("cmdRefresh")->click();
    EXPECT_EQ(users->Grid()->model()->rowCount(), 2);
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ManagerTabularBrowserBehaviour, RefreshAndCloseStandInTheStripWithTheMoves) {
    auto browser = Open(Member("ViewUsersTab"));
    for (const char* name :
         {"cmdRefresh", "cmdClose", "cmdFirst", "cmdPrevious", "cmdNext", "cmdLast"})
        EXPECT_EQ(browser->Button(name)->parentWidget()->objectName(), "picStatBox") << name;
    EXPECT_EQ(browser->findChild<QLabel*>("lblStatus")->parentWidget()->objectName(), "picStatBox");
    // A window lower than the strip: nothing to report.
    browser->resize(400, 10);
    manager_test::ProcessEvents();
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ManagerTabularBrowserBehaviour, EveryViewItemOpensItsWindow) {
    manager::CManagerParts parts;
    // AddBrowserWindows registers one factory per menu item; each of the six items must be present
    // and give a top-level window.
    manager::AddBrowserWindows(parts);
    for (const char* item :
         {"mnuViewTransaction", "mnuViewTransactionsTab", "mnuViewUsersTab",
          "mnuViewTankHistoryByTankTab", "mnuViewTankMessageHistoryTab", "mnuViewHarbexTransTab"}) {
        ASSERT_TRUE(parts.windows.count(item)) << item;
        // The factory returns a raw pointer; the unique_ptr deletes each window at the end of its
        // iteration.
        std::unique_ptr<QWidget> window(parts.windows[item](context_, nullptr));
        ASSERT_NE(window, nullptr) << item;
        EXPECT_TRUE(window->isWindow());
    }
    // A load that fails gives no window (its box said why).
    context_.SetDataSourceName("NoSuchDataSource");
    EXPECT_EQ(parts.windows["mnuViewUsersTab"](context_, nullptr), nullptr);
    EXPECT_EQ(boxes_.Count(), 1u);
}

TEST_F(ManagerTabularBrowserBehaviour, Screenshot) {
    db_.Execute("INSERT INTO Fluid (TankNo, DispenseUnit) VALUES ('1', 'l'), ('2', 'l')");
    const char* rows[][4] = {{"3", "2024-07-03 08:12:40", "2", "18.5"},
                             {"2", "2024-07-02 15:30:02", "1", "4.25"},
                             {"1", "2024-07-02 09:01:13", "1", "6"}};
    // Number, date, fluid number and volume are bound per row from the array; every other column
    // is the same literal in each row.
    for (const auto& row : rows)
        db_.Execute(
            "INSERT INTO FluidTransactions (TransactionNo, Date, JobNo, LineNo, FluidNo, "
            "FluidName, FluidArtikelNumber, \"Disp Volume\", ReelNo, SphereNo, StopCode, "
            "UserName) VALUES (?, ?, 'W-2041', '1', ?, 'Engine oil 5W-30', 'EO-530', ?, '2', "
            "'1', '0', 'Anna Berg')",
            {row[0], row[1], row[2], row[3]});
    auto browser = Open(Member("ViewTransactionsTab"));
    // The fixed size and the event processing let layout and painting settle before the image is
    // saved. The test fails only if the save fails.
    browser->resize(900, 260);
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*browser, "tabular_browser"));
}

}  // namespace
