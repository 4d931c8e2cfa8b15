// The parent/child recordset and its editable grid on a two-level table (work orders
// and their lines).

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "manager/shell/data/data_error.h"
#include "manager/shell/data/record_grid.h"
#include "manager/shell/data/shaped_recordset.h"
#include "platform/odbc/odbc.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/manager/manager_fixture.h"

namespace {

using manager::CColumn;
using manager::CColumnKind;
using manager::CShapedRecordset;

class ManagerShapedRecordset : public ::testing::Test {
protected:
    void SetUp() override {
        manager_test::EnsureApplication();
        db_.Execute(
            "INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol) VALUES "
            "('A1', '2', 'P2', 2), ('a1', '1', 'P1', 1), ('B7', '1', 'P9', 9)");
        data_.Open();
    }
    // Collects the text of one model column from every grid row that maps to a stored line. Rows
    // whose ChildIndex is negative, such as the add-row line, are skipped. With the A1/a1 parent
    // current, section 2 gives {"P1", "P2"}.
    std::vector<std::string> GridColumn(int section) {
        std::vector<std::string> values;
        for (int row = 0; row < data_.Lines().rowCount(); ++row) {
            if (data_.ChildIndex(row) < 0) continue;
            values.push_back(data_.Lines().index(row, section).data().toString().toStdString());
        }
        return values;
    }
    vantor::testing::TempDatabase database_{{.lockTimeoutMs = 300}};
    // Members are initialised in declaration order, so database_ must come before both
    // connections, and own_ must come before data_, which takes it.
    platform::odbc::Connection db_ = database_.Connect();
    platform::odbc::Connection own_{database_.ConnectionText()};
    // The arguments are the table, the parent key columns, the line columns (AllocVol is read as a
    // number), the column that orders the lines, and the grid's model columns. All four model
    // columns are editable. AllocVol is shown with three decimals, so a stored 9 reads "9,000".
    CShapedRecordset data_{own_,
                           "JobNumber",
                           {"JobNo"},
                           {{"JobNo"}, {"LineNo"}, {"PartNo"}, {"AllocVol", CColumnKind::Number}},
                           "LineNo",
                           {manager::CModelColumn::Of("JobNo").Editable(),
                            manager::CModelColumn::Of("LineNo").Editable(),
                            manager::CModelColumn::Of("PartNo").Editable(),
                            manager::CModelColumn::Of("AllocVol")
                                .Format(manager::CDisplayFormat::Decimals3)
                                .Editable()}};
};

// Two parents come from three rows because the key comparison ignores case. Both A1 and a1 rows
// then appear under the first parent, ordered by LineNo.
TEST_F(ManagerShapedRecordset, TheLinesFollowTheParentKeyInAnyCase) {
    EXPECT_EQ(data_.Parent().RecordCount(), 2);  // "A1" and "a1" are one work order
    EXPECT_EQ(GridColumn(2), (std::vector<std::string>{"P1", "P2"}));
    data_.Parent().MoveNext();
    EXPECT_EQ(GridColumn(2), std::vector<std::string>{"P9"});
    EXPECT_EQ(GridColumn(3), std::vector<std::string>{"9,000"});
    data_.Parent().MoveNext();  // past the end: no parent, no lines
    EXPECT_TRUE(GridColumn(2).empty());
}

TEST_F(ManagerShapedRecordset, AParentWithoutAKeyHasNoLines) {
    db_.Execute("INSERT INTO JobNumber (JobNo, LineNo, PartNo) VALUES (NULL, '1', 'PN')");
    // The parent is opened again because the NULL-key row was inserted after SetUp opened it. That
    // row forms a parent of its own, first in order and without lines.
    data_.Open();
    ASSERT_EQ(data_.Parent().RecordCount(), 3);  // NULL sorts first
    EXPECT_TRUE(GridColumn(2).empty());
    data_.Parent().MoveLast();
    EXPECT_EQ(GridColumn(2), std::vector<std::string>{"P9"});
    // A parent being added has no lines until it is stored.
    data_.Parent().AddNew();
    EXPECT_TRUE(GridColumn(2).empty());
}

// A record form owns its main recordset (the distinct keys) and relates the lines to it.
TEST_F(ManagerShapedRecordset, TheLinesFollowAParentTheCallerOwns) {
    // Here the caller owns the parent, a recordset of the distinct JobNo values. lines is tied to
    // it and follows its moves.
    manager::CRecordset parent(own_, manager::CRecordsetSource::DistinctKeys("JobNumber", {"JobNo"}));
    CShapedRecordset lines(parent, own_, "JobNumber", {"JobNo"}, {{"JobNo"}, {"PartNo"}}, "LineNo",
                           {manager::CModelColumn::Of("JobNo"), manager::CModelColumn::Of("PartNo")});
    // The lines are opened before the parent. MoveLast reaches B7, whose only line is P9. This
    // model has two columns, so section 1 is PartNo. Its rowCount equals the stored lines, 1 and
    // later 2, with no add-row line counted.
    lines.OpenLines();
    parent.Open();
    parent.MoveLast();
    ASSERT_EQ(lines.Lines().rowCount(), 1);
    EXPECT_EQ(lines.Lines().index(0, 1).data().toString(), "P9");
    // Lines written by another program show after OpenLines.
    db_.Execute("INSERT INTO JobNumber (JobNo, LineNo, PartNo) VALUES ('B7', '2', 'P8')");
    // A row inserted by another connection shows only after OpenLines runs again.
    lines.OpenLines();
    EXPECT_EQ(lines.Lines().rowCount(), 2);
}

TEST_F(ManagerShapedRecordset, ANewGridRowGetsTheKeyAndIsStoredWhenLeft) {
    data_.Parent().MoveLast();  // B7
    manager::CRecordGrid grid(data_);
    std::vector<long> failures;
    grid.SetWriteFailureHandler(
        [&](const manager::CErrorInfo& info) { failures.push_back(info.number); });
    grid.SetEditing(true);
    grid.show();
    // The last grid row is the add-row line. Setting LineNo there writes nothing yet. Moving the
    // current index to another row stores the line, and its JobNo B7 comes from the current
    // parent.
    const int addRow = data_.Lines().rowCount() - 1;
    ASSERT_EQ(data_.ChildIndex(addRow), -1);  // the add-row line
    grid.setCurrentIndex(data_.Lines().index(addRow, 1));
    ASSERT_TRUE(data_.Lines().setData(data_.Lines().index(addRow, 1), "2"));
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM JobNumber WHERE LineNo='2' AND JobNo='B7'"),
              "0");
    grid.setCurrentIndex(data_.Lines().index(0, 1));  // leaving the row stores it
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM JobNumber WHERE LineNo='2' AND JobNo='B7'"),
              "1");

    // Changing a line and deleting one, as the user does in the grid.
    grid.setCurrentIndex(data_.Lines().index(0, 2));
    ASSERT_TRUE(data_.Lines().setData(data_.Lines().index(0, 2), "P10"));
    EXPECT_TRUE(grid.StoreCurrentRow());
    EXPECT_EQ(db_.QueryValue("SELECT PartNo FROM JobNumber WHERE JobNo='B7' AND LineNo='1'"),
              "P10");
    QTest::keyClick(&grid, Qt::Key_Delete);
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM JobNumber WHERE JobNo='B7'"), "1");

    // A text that is no number is refused and reported.
    grid.setCurrentIndex(data_.Lines().index(0, 3));
    // A non-numeric text for the numeric AllocVol makes setData return false, and the handler
    // receives kErrTypeMismatch exactly once.
    EXPECT_FALSE(data_.Lines().setData(data_.Lines().index(0, 3), "lots"));
    EXPECT_EQ(failures, std::vector<long>{manager::kErrTypeMismatch});
}

TEST_F(ManagerShapedRecordset, AConflictingLineWriteGoesToTheForm) {
    manager::CRecordGrid grid(data_);
    std::vector<long> failures;
    grid.SetWriteFailureHandler(
        [&](const manager::CErrorInfo& info) { failures.push_back(info.number); });
    grid.SetEditing(true);
    db_.Execute("UPDATE JobNumber SET PartNo='Q1' WHERE LineNo='1' AND JobNo='a1'");
    grid.setCurrentIndex(data_.Lines().index(0, 2));
    ASSERT_TRUE(data_.Lines().setData(data_.Lines().index(0, 2), "R1"));
    EXPECT_FALSE(grid.StoreCurrentRow());
    EXPECT_EQ(failures, std::vector<long>{manager::kErrRowNotLocated});
    EXPECT_EQ(db_.QueryValue("SELECT PartNo FROM JobNumber WHERE LineNo='1' AND JobNo='a1'"), "Q1");
}

TEST_F(ManagerShapedRecordset, APickButtonAsksTheFormForTheCellsValue) {
    manager::CRecordGrid grid(data_);
    QModelIndex asked;
    // Column 2 (PartNo) gets a pick button. Editing the cell opens an editor that holds a
    // QToolButton named pickButton. Clicking it calls the callback with the cell's index, and the
    // callback's setData shows in the cell.
    grid.SetPickColumns({2}, [&](const QModelIndex& index) {
        asked = index;
        data_.Lines().setData(index, "PICKED");
    });
    grid.SetEditing(true);
    grid.show();
    const QModelIndex cell = data_.Lines().index(0, 2);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    QToolButton* pick = grid.findChild<QToolButton*>("pickButton");
    ASSERT_NE(pick, nullptr);
    pick->click();
    EXPECT_EQ(asked, cell);
    EXPECT_EQ(data_.Lines().index(0, 2).data().toString(), "PICKED");
}

TEST_F(ManagerShapedRecordset, APickOnlyColumnKeepsNoTypedText) {
    manager::CRecordGrid grid(data_);
    // With Typing::Discarded, the editor's QLineEdit named pickText is read-only. Text put into it
    // by code is not committed, so the cell and the stored row keep P1.
    grid.SetPickColumns({2}, [](const QModelIndex&) {},
                        manager::CPickButtonDelegate::Typing::Discarded);
    grid.SetEditing(true);
    grid.show();
    const QModelIndex cell = data_.Lines().index(0, 2);
    grid.setCurrentIndex(cell);
    grid.edit(cell);
    auto* text = grid.findChild<QLineEdit*>("pickText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    text->setText("typed");
    EXPECT_TRUE(grid.StoreCurrentRow());
    EXPECT_EQ(data_.Lines().index(0, 2).data().toString(), "P1");
    EXPECT_EQ(db_.QueryValue("SELECT PartNo FROM JobNumber WHERE LineNo='1' AND JobNo='a1'"), "P1");
}

TEST_F(ManagerShapedRecordset, AParentAddedAloneHoldsOnlyItsKey) {
    // Only the key is given, so the stored row has JobNo C3 and a NULL LineNo. The query joins the
    // count and the largest LineNo and expects "1:null".
    data_.Parent().AddNew({{"JobNo", "C3"}});
    data_.Parent().Update();
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) || ':' || COALESCE(MAX(LineNo), 'null') FROM "
                             "JobNumber WHERE JobNo='C3'"),
              "1:null");
    // Deleting a parent deletes every line with its key, in any case.
    data_.Parent().MoveFirst();
    // MoveFirst selects the A1/a1 parent, the first in key order. Deleting it removes its lines
    // from the table.
    data_.Parent().Delete();
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM JobNumber WHERE JobNo='A1'"), "0");
}

}  // namespace
