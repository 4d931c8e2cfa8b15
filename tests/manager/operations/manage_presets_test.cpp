// The presets form: a code and its tasks in the grid, codes added, renamed and deleted as
// a whole, and the function codes' help.

#include "manager/operations/manage_presets.h"

#include <QHeaderView>
#include <QTest>

#include "tests/manager/operations/operations_fixture.h"

namespace {

using manager::CManagePresets;
using operations_test::Click;
using operations_test::GridColumn;
using operations_test::OperationsTest;

// Fixture for the presets form; the default database kind is used only by the TEST_F case, while
// the ManagePresets alias below runs the TEST_P cases once per database.
class ManagePresetsTest : public OperationsTest {
protected:
    explicit ManagePresetsTest(vantor::testing::DbKind kind = vantor::testing::DbKind::Sqlite)
        : OperationsTest(kind) {}
    // Each task gets TankNo '1', Function 1 and an empty Info, so a test sets only the code, reel
    // and volume it checks; all values are passed as strings.
    void AddTask(const std::string& code, const std::string& reel, const std::string& volume) {
        db_.Execute(
            "INSERT INTO PresetsPerCode (PresetCode, ReelNo, TankNo, Volume, Function, Info) "
            "VALUES (?, ?, '1', ?, 1, '')",
            {code, reel, volume});
    }
    // Gives every row as "code:reel" in code-then-reel order, with a null reel shown as "-"; Rows
    // joins rows with ';', so tasks A/1 and NEW/null read "A:1;NEW:-".
    std::string Codes() {
        return Rows(
            "SELECT PresetCode || ':' || COALESCE(ReelNo, '-') FROM PresetsPerCode ORDER BY "
            "PresetCode, ReelNo");
    }
};

// The cases that read and write the system database run on both databases.
using ManagePresets = manager_test::OnBothDatabases<ManagePresetsTest>;

// Each TEST_P case gets one instance per kind in kBothDatabases, and DbKindName gives each
// instance its name suffix.
INSTANTIATE_TEST_SUITE_P(BothDatabases, ManagePresets, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// The tasks are inserted as B/3, A/9, B/1, so the grid order proves sorting by reel. The form
// opens on the first code, A, whose only reel is 9. Choosing B shows reels 1 then 3, and the
// status gives B's place among the codes (2), not a grid row.
TEST_P(ManagePresets, ChoosingACodeShowsItsTasksInReelOrder) {
    AddTask("B", "3", "30");
    AddTask("A", "9", "9");
    AddTask("B", "1", "10");
    auto form = Open<CManagePresets>();
    EXPECT_EQ(Status(*form), "Manage Presets");
    EXPECT_EQ(form->KeyBox().currentText(), "A");
    EXPECT_EQ(GridColumn(*form, 1), std::vector<std::string>{"9"});
    EXPECT_EQ(form->Grid().model()->headerData(0, Qt::Horizontal).toString().toStdString(),
              "PresetCode:");
    Choose(form->KeyBox(), "B");
    EXPECT_EQ(GridColumn(*form, 1), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(Status(*form), "Record: 2");
    // Browsing: the grid takes nothing.
    EXPECT_FALSE(form->Grid().isEnabled());
}

// A new code cannot be stored until it is typed: the grid and Update stay disabled while the key
// box is empty. The first click in the grid stores the code with no reel ("NEW:-") and turns the
// Add into an Edit of that code, with OldKey set to it. Setting reel 4 on that stored row and
// pressing Update replaces the null reel with 4, with no message box.
TEST_P(ManagePresets, AddTypeAndAClickInTheGridStoreTheCodeAndGoOnEditingIt) {
    AddTask("A", "1", "10");
    auto form = Open<CManagePresets>();
    Click(*form, "cmdAdd");
    EXPECT_FALSE(form->Grid().isEnabled());
    EXPECT_FALSE(Enabled(*form, "cmdUpdate"));
    EXPECT_TRUE(GridColumn(*form, 1).empty());  // the new code has no tasks yet
    form->KeyBox().setEditText("NEW");
    EXPECT_TRUE(form->Grid().isEnabled());
    EXPECT_TRUE(Enabled(*form, "cmdUpdate"));
    QTest::mouseClick(form->Grid().viewport(), Qt::LeftButton);
    EXPECT_EQ(Codes(), "A:1;NEW:-");
    EXPECT_FALSE(form->AddNewFlag());
    EXPECT_TRUE(form->EditFlag());
    EXPECT_EQ(form->OldKey(), "NEW");
    EXPECT_TRUE(form->Grid().Editing());
    EXPECT_TRUE(form->findChild<QLabel*>("FunctionHelp")->isVisibleTo(form.get()));
    // The stored row is offered for completion; a change in the grid enables Update.
    ASSERT_EQ(GridColumn(*form, 0), std::vector<std::string>{"NEW"});
    form->Grid().setCurrentIndex(form->Data().Lines().index(0, 1));
    ASSERT_TRUE(form->Data().Lines().setData(form->Data().Lines().index(0, 1), "4"));
    EXPECT_TRUE(Enabled(*form, "cmdUpdate"));
    Click(*form, "cmdUpdate");
    EXPECT_EQ(Codes(), "A:1;NEW:4");
    EXPECT_FALSE(form->Grid().isEnabled());
    EXPECT_EQ(boxes_.Count(), 0u);
}

// In Edit the same rule holds as in Add: an empty key disables the grid and Update, and any text
// enables both again.
TEST_P(ManagePresets, TypingACodeWhileEditingActsToo) {
    AddTask("A", "1", "10");
    auto form = Open<CManagePresets>();
    Click(*form, "cmdEdit");
    EXPECT_FALSE(Enabled(*form, "cmdUpdate"));
    form->KeyBox().setEditText("");
    EXPECT_FALSE(form->Grid().isEnabled());
    form->KeyBox().setEditText("B");
    EXPECT_TRUE(form->Grid().isEnabled());
    EXPECT_TRUE(Enabled(*form, "cmdUpdate"));
}

// Every task of the old code moves to the new one, joining the tasks already there.
TEST_P(ManagePresets, ARenameMergesWithAnExistingCode) {
    // Renaming A to B with Update moves both of A's tasks under B beside B/3. The key box then
    // holds only B, and the grid lists all three reels in order.
    AddTask("A", "1", "10");
    AddTask("A", "2", "20");
    AddTask("B", "3", "30");
    auto form = Open<CManagePresets>();
    Click(*form, "cmdEdit");
    form->KeyBox().setEditText("B");
    Click(*form, "cmdUpdate");
    EXPECT_EQ(Codes(), "B:1;B:2;B:3");
    EXPECT_EQ(form->KeyBox().currentText(), "B");
    EXPECT_EQ(form->KeyBox().count(), 1);
    EXPECT_EQ(GridColumn(*form, 1), (std::vector<std::string>{"1", "2", "3"}));
}

// The current grid line is the third of A's four tasks. Refusing the confirmation leaves all 5
// rows, while accepting removes all four A rows, not just the current one, and moves the form to
// B.
TEST_P(ManagePresets, DeleteRemovesEveryTaskOfTheCodeWhicheverLineIsCurrent) {
    for (const char* reel : {"1", "2", "3", "4"}) AddTask("A", reel, "1");
    AddTask("B", "1", "1");
    auto form = Open<CManagePresets>();
    form->Grid().setCurrentIndex(form->Data().Lines().index(2, 1));
    AnswerDelete(false);
    Click(*form, "cmdDelete");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PresetsPerCode"), "5");
    AnswerDelete(true);
    Click(*form, "cmdDelete");
    EXPECT_EQ(Codes(), "B:1");
    EXPECT_EQ(form->KeyBox().currentText(), "B");
    EXPECT_EQ(form->KeyBox().count(), 1);
    // The last one: gone, then there is nothing to show.
    AnswerDelete(true);
    // Deleting the last code empties the table, then a single box reports that there is no current
    // record, and the key box is left empty.
    Click(*form, "cmdDelete");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM PresetsPerCode"), "0");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "There is no current record.");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Update or delete record");
    EXPECT_EQ(form->KeyBox().currentText(), "");
    EXPECT_EQ(form->KeyBox().count(), 0);
}

// The form moves to B before Edit, so the Cancel result shows where Cancel lands. Row 0's volume
// typed as "12,5" is stored as 12.5 once the current line moves to row 1. Reel 7, begun on the
// add-row line and never left, is not stored.
TEST_P(ManagePresets, CancelKeepsTheTasksTheGridHasStored) {
    AddTask("A", "1", "10");
    AddTask("B", "1", "10");
    auto form = Open<CManagePresets>();
    Click(*form, "cmdNext");
    Click(*form, "cmdEdit");
    auto& lines = form->Data().Lines();
    form->Grid().setCurrentIndex(lines.index(0, 3));
    ASSERT_TRUE(lines.setData(lines.index(0, 3), "12,5"));
    form->Grid().setCurrentIndex(lines.index(1, 1));     // the add-row line: row 0 is stored
    ASSERT_TRUE(lines.setData(lines.index(1, 1), "7"));  // begun, never left
    Click(*form, "cmdCancel");
    EXPECT_EQ(
        Rows("SELECT ReelNo, Volume FROM PresetsPerCode WHERE PresetCode='B' ORDER BY ReelNo"),
        "1|12.5");
    EXPECT_EQ(Status(*form), "Record: 1");  // no position saved by an Add: the first code
    EXPECT_FALSE(form->Grid().isEnabled());
    EXPECT_FALSE(form->findChild<QLabel*>("FunctionHelp")->isVisibleTo(form.get()));
}

// Refresh is triggered by Return, which reaches the default button. Rows added behind the form (B,
// and C/2) appear: C stays chosen but is now the third code, and its grid shows both reels.
TEST_P(ManagePresets, RefreshKeepsTheCodeAndShowsWhatOthersWrote) {
    AddTask("A", "1", "10");
    AddTask("C", "1", "10");
    auto form = Open<CManagePresets>();
    Click(*form, "cmdLast");
    AddTask("B", "1", "1");
    AddTask("C", "2", "1");
    QTest::keyClick(&form->KeyBox(), Qt::Key_Return);  // Refresh is the default button
    EXPECT_EQ(form->KeyBox().currentText(), "C");
    EXPECT_EQ(Status(*form), "Record: 3");
    EXPECT_EQ(GridColumn(*form, 1), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(form->KeyBox().count(), 3);
}

// Clicking all six header sections yields exactly one box, so only one section explains the
// function codes. The help lines are joined with CRLF, and blank lines separate the groups.
TEST_P(ManagePresets, OnlyTheFunctionHeaderExplainsTheFunctionCodes) {
    AddTask("A", "1", "10");
    auto form = Open<CManagePresets>();
    Click(*form, "cmdEdit");
    QHeaderView* header = form->Grid().horizontalHeader();
    for (int section = 0; section < 6; ++section) emit header->sectionClicked(section);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Function codes");
    EXPECT_EQ(boxes_.Boxes()[0].text,
              "  1   = function 1 of the reel module\r\n"
              "  32 = function 32 of the reel module\r\n"
              "  33 = function 33 of the reel module\r\n"
              "\r\n"
              "  2   = function 2 of the reel module\r\n"
              "  64 = function 64 of the reel module\r\n"
              "  66 = function 66 of the reel module\r\n"
              "\r\n"
              "  99 = function 99 of the reel module");
}

// An edit to column 5 of row 0 is pending when another program empties the table. Moving to row 1
// makes the grid store the row, and that store fails. The rfind(..., 0) == 0 check asserts that
// the box text starts with the error code and a blank line.
TEST_P(ManagePresets, ARowTheDatabaseRefusesIsReportedOnGridChanged) {
    AddTask("A", "1", "10");
    auto form = Open<CManagePresets>();
    Click(*form, "cmdEdit");
    auto& lines = form->Data().Lines();
    form->Grid().setCurrentIndex(lines.index(0, 5));
    ASSERT_TRUE(lines.setData(lines.index(0, 5), "changed"));
    db_.Execute("DELETE FROM PresetsPerCode");  // another program
    form->Grid().setCurrentIndex(lines.index(1, 1));
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "On grid changed");
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("Error code [-2147217864]\r\n\r\n", 0), 0u);
}

// Runs only on the fixture's default database. ProcessEvents lets pending layout and paint events
// run before the capture.
TEST_F(ManagePresetsTest, Screenshot) {
    AddTask("OIL CHANGE", "1", "4.5");
    AddTask("OIL CHANGE", "2", "1");
    auto form = Open<CManagePresets>();
    Click(*form, "cmdEdit");
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*form, "manage_presets"));
}

}  // namespace
