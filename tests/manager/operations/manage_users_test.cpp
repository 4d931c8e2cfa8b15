// The users form: the warnings on employee numbers and PINs, the unbound name box, the
// rename stored with the row's edits, and where the form stands after each command.

#include "manager/operations/manage_users.h"

#include <QLineEdit>
#include <QTest>

#include "manager/operations/user_checks.h"
#include "tests/manager/operations/operations_fixture.h"

namespace {

using manager::CManageUsers;
using operations_test::Click;
using operations_test::OperationsTest;
using operations_test::TextBox;

// One table row: the typed text, the expected warning, and its colour, where a default QColor
// means no colour.
struct WarningCase {
    const char* typed;
    const char* warning;  // "" none
    QColor colour;
};

class UserWarnings : public ::testing::TestWithParam<WarningCase> {};

// The checks are called directly, without a form. The table shows their order: 123456 reports the
// range rather than its six digits, 012345 is within range but reports length, and "0" counts as
// leading zeros.
TEST_P(UserWarnings, EmployeeNumber) {
    const WarningCase& c = GetParam();
    const manager::CUserWarning warning = manager::EmployeeNumberWarning(c.typed);
    EXPECT_EQ(warning.text, c.warning);
    EXPECT_EQ(warning.colour, c.colour);
}

// The first test that holds decides.
INSTANTIATE_TEST_SUITE_P(
    Table, UserWarnings,
    ::testing::Values(
        WarningCase{"70000", "User ID warning, above 65535", manager::kWarningRed},
        WarningCase{"123456", "User ID warning, above 65535", manager::kWarningRed},
        WarningCase{"012345", "User ID warning, more than 5 digits", manager::kWarningRed},
        WarningCase{"0123", "User ID warning, has leading zeros", manager::kWarningRed},
        WarningCase{"0", "User ID warning, has leading zeros", manager::kWarningRed},
        WarningCase{"12a", "User ID warning, contains letters", manager::kWarningRed},
        WarningCase{"1a2", "", QColor()},
        WarningCase{"", "User ID warning, is empty", manager::kWarningRed},
        WarningCase{"-5", "User ID warning, is empty", manager::kWarningRed},
        WarningCase{"65535", "", QColor()}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Same table shape for the PIN check, with its own colours per case.
class PinWarnings : public ::testing::TestWithParam<WarningCase> {};

TEST_P(PinWarnings, Pin) {
    const WarningCase& c = GetParam();
    const manager::CUserWarning warning = manager::PinWarning(c.typed);
    EXPECT_EQ(warning.text, c.warning);
    EXPECT_EQ(warning.colour, c.colour);
}

// "-12" has only three characters, so it passes the length check and reports the sign. The two
// magenta warnings differ from the empty case, which is red and worded without "warning,".
INSTANTIATE_TEST_SUITE_P(
    Table, PinWarnings,
    ::testing::Values(
        WarningCase{"12345", "User PIN warning, more than 4 characters", manager::kWarningMagenta},
        WarningCase{"-12", "User PIN warning, can not be negative", manager::kWarningMagenta},
        WarningCase{"", "User PIN cannot be empty", manager::kWarningRed},
        WarningCase{"1234", "", QColor()}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Fixture for the users form; its default database is used only by the TEST_F case.
class ManageUsersTest : public OperationsTest {
protected:
    explicit ManageUsersTest(vantor::testing::DbKind kind = vantor::testing::DbKind::Sqlite)
        : OperationsTest(kind) {}
    // EmployeNumberUlx is always stored empty, and rights default to "A", so most cases give only
    // name, PIN and number.
    void AddUser(const std::string& name, const std::string& pin, const std::string& number,
                 const std::string& rights = "A") {
        db_.Execute(
            "INSERT INTO User (Name, Pin, EmployeNumber, Rights, EmployeNumberUlx) VALUES (?, ?, "
            "?, ?, '')",
            {name, pin, number, rights});
    }
    // Looks up the name combo by object name, so renaming the widget breaks every case that uses
    // it.
    static QComboBox& Name(QWidget& form) { return *form.findChild<QComboBox*>("cboName0"); }
    static QLabel& Label(QWidget& form, const char* name) { return *form.findChild<QLabel*>(name); }
    // Reads the widget's own palette for the role, which is where the form sets warning colours.
    static QColor TextColour(QWidget& widget, QPalette::ColorRole role) {
        return widget.palette().color(role);
    }
};

// The cases that read and write the system database run on both databases.
using ManageUsers = manager_test::OnBothDatabases<ManageUsersTest>;

INSTANTIATE_TEST_SUITE_P(BothDatabases, ManageUsers, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// While browsing, 70000 is coloured red, but its alert appears only after Edit. The status then
// shows "Record: 1" because the PIN check runs last and passes. The click near the right edge puts
// the cursor after "1234", so typing "5" gives 12345 and the magenta PIN warning. Setting 42 hides
// the alert and restores the application's text colour. Update still stores both values and opens
// no box.
TEST_P(ManageUsers, AStoredOutOfRangeNumberIsRedAndItsAlertShowsOnlyWhileEditing) {
    AddUser("Ann", "1234", "70000");
    auto form = Open<CManageUsers>();
    EXPECT_EQ(Status(*form), "Manage users");
    EXPECT_EQ(Name(*form).currentText(), "Ann");
    EXPECT_EQ(TextColour(TextBox(*form, 2), QPalette::Text), manager::kWarningRed);
    EXPECT_FALSE(Label(*form, "UserID_Alert").isVisibleTo(form.get()));

    Click(*form, "cmdEdit");
    EXPECT_TRUE(form->EditState());
    EXPECT_TRUE(Label(*form, "UserID_Alert").isVisibleTo(form.get()));
    EXPECT_EQ(Status(*form), "Record: 1");  // the PIN's check ran last and is fine
    EXPECT_EQ(Label(*form, "UserID_Alert").text().toStdString(),
              "Warning ! You have typed a Employe number out of the possible range (1-65535). "
              "Read the Pellix® Kellwerk manual about how to use Enhanced Emp. no. or adjust it "
              "within the possible range.");
    // Typing is checked on every change; a long PIN warns in magenta and shows its alert.
    // (The box shows its value from the beginning: a click behind it types after it.)
    QLineEdit& pin = TextBox(*form, 1);
    QTest::mouseClick(&pin, Qt::LeftButton, Qt::NoModifier,
                      QPoint(pin.width() - 4, pin.height() / 2));
    QTest::keyClicks(&pin, "5");
    EXPECT_EQ(Status(*form), "User PIN warning, more than 4 characters");
    EXPECT_EQ(TextColour(Label(*form, "lblStatus"), QPalette::WindowText),
              manager::kWarningMagenta);
    EXPECT_TRUE(Label(*form, "PinCode_Alert").isVisibleTo(form.get()));
    TextBox(*form, 2).setText("42");
    EXPECT_FALSE(Label(*form, "UserID_Alert").isVisibleTo(form.get()));
    EXPECT_EQ(TextColour(TextBox(*form, 2), QPalette::Text),
              QApplication::palette(&TextBox(*form, 2)).color(QPalette::Text));

    // The warnings never stop storing.
    Click(*form, "cmdUpdate");
    EXPECT_EQ(Status(*form), "Done");
    EXPECT_EQ(Rows("SELECT Pin || '/' || EmployeNumber FROM User"), "12345/42");
    EXPECT_FALSE(Label(*form, "PinCode_Alert").isVisibleTo(form.get()));
    EXPECT_EQ(boxes_.Count(), 0u);
}

// The box always holds the real PIN in text(); only displayText() is masked while browsing, and it
// is unmasked during Edit.
TEST_P(ManageUsers, ThePinShowsOnlyWhileARowIsAddedOrEdited) {
    AddUser("Ann", "1234", "7");
    auto form = Open<CManageUsers>();
    EXPECT_EQ(TextBox(*form, 1).displayText(), "****");
    EXPECT_EQ(TextBox(*form, 1).text(), "1234");
    Click(*form, "cmdEdit");
    EXPECT_EQ(TextBox(*form, 1).displayText(), "1234");
    Click(*form, "cmdCancel");
    EXPECT_EQ(TextBox(*form, 1).displayText(), "****");
}

// Add clears the name and keeps the PIN read-only, with Update disabled, until a name is typed;
// clearing the name locks them again. After Update the form shows Bob's row at position 2, and the
// name list has both users.
TEST_P(ManageUsers, AddKeepsTheBoxesLockedUntilANameIsTyped) {
    AddUser("Ann", "1234", "7");
    auto form = Open<CManageUsers>();
    Click(*form, "cmdAdd");
    EXPECT_TRUE(form->AddNewFlag());
    EXPECT_EQ(Name(*form).currentText(), "");
    EXPECT_TRUE(TextBox(*form, 1).isReadOnly());
    EXPECT_FALSE(Enabled(*form, "cmdUpdate"));
    Name(*form).setEditText("Bob");
    EXPECT_FALSE(TextBox(*form, 1).isReadOnly());
    EXPECT_TRUE(Enabled(*form, "cmdUpdate"));
    Name(*form).setEditText("");
    EXPECT_TRUE(TextBox(*form, 1).isReadOnly());
    EXPECT_FALSE(Enabled(*form, "cmdUpdate"));
    Name(*form).setEditText("Bob");
    TextBox(*form, 1).setText("4321");
    TextBox(*form, 2).setText("8");
    TextBox(*form, 3).setText("AB");
    Click(*form, "cmdUpdate");
    EXPECT_EQ(Rows("SELECT Pin || '/' || EmployeNumber || '/' || Rights FROM User WHERE "
                   "Name='Bob'"),
              "4321/8/AB");
    EXPECT_EQ(Name(*form).currentText(), "Bob");  // the stored name's row
    EXPECT_EQ(form->Primary().AbsolutePosition(), 2);
    EXPECT_EQ(Name(*form).count(), 2);
}

// Renamed with a quote in both names and a new PIN: both are stored, together.
TEST_P(ManageUsers, ARenameKeepsTheRowsOtherEdits) {
    // Both names contain a quote, and the rename and the new PIN are checked as stored together.
    // The streamed message is evaluated only on failure, so front() runs only when a box exists.
    AddUser("O'Brien", "1111", "7");
    AddUser("Zed", "2222", "9");
    auto form = Open<CManageUsers>();
    Click(*form, "cmdEdit");
    Name(*form).setEditText("O'Neil");
    TextBox(*form, 1).setText("3333");
    Click(*form, "cmdUpdate");
    EXPECT_EQ(boxes_.Count(), 0u) << boxes_.Texts().front();
    EXPECT_EQ(Rows("SELECT Name || '=' || Pin FROM User ORDER BY Name"), "O'Neil=3333;Zed=2222");
    EXPECT_EQ(Name(*form).currentText(), "O'Neil");
    EXPECT_EQ(TextBox(*form, 1).text(), "3333");
}

// Two rows share the name Ann; only the last one's rights change, so Update writes the current row
// and not every row of that name.
TEST_P(ManageUsers, AnUnchangedNameStoresThatRowOnly) {
    AddUser("Ann", "1111", "7");
    AddUser("Ann", "2222", "8");
    auto form = Open<CManageUsers>();
    form->Primary().MoveLast();
    Click(*form, "cmdEdit");
    TextBox(*form, 3).setText("ABC");
    Click(*form, "cmdUpdate");
    EXPECT_EQ(Rows("SELECT Pin || '=' || Rights FROM User ORDER BY Pin"), "1111=A;2222=ABC");
}

// Another program renames Bob during the edit. The PIN still reaches that row, now Robert, but the
// form cannot find "Bob" afterwards and falls back to the first row.
TEST_P(ManageUsers, ANameThatIsGoneAfterUpdateShowsTheFirstRow) {
    AddUser("Ann", "1111", "7");
    AddUser("Bob", "2222", "8");
    auto form = Open<CManageUsers>();
    form->Primary().MoveLast();
    Click(*form, "cmdEdit");
    TextBox(*form, 1).setText("3333");
    db_.Execute("UPDATE User SET Name='Robert' WHERE Name='Bob'");  // another program
    Click(*form, "cmdUpdate");
    EXPECT_EQ(Rows("SELECT Pin FROM User WHERE Name='Robert'"), "3333");
    EXPECT_EQ(form->Primary().AbsolutePosition(), 1);
    EXPECT_EQ(Name(*form).currentText(), "Ann");
}

// Cancel stores nothing and always returns to the first row, not the row that was edited.
TEST_P(ManageUsers, CancelAfterEditReturnsToTheFirstRow) {
    AddUser("Ann", "1111", "7");
    AddUser("Bob", "2222", "8");
    auto form = Open<CManageUsers>();
    Click(*form, "cmdLast");
    EXPECT_EQ(Status(*form), "Record: 2");
    Click(*form, "cmdEdit");
    TextBox(*form, 1).setText("9999");
    Click(*form, "cmdCancel");
    EXPECT_EQ(Status(*form), "Record: 1");
    EXPECT_EQ(Name(*form).currentText(), "Ann");
    EXPECT_EQ(Rows("SELECT Pin FROM User WHERE Name='Bob'"), "2222");
    EXPECT_TRUE(Shown(*form, "cmdEdit"));
}

// An Add that was cancelled must not leave Update disabled for the following Edit.
TEST_P(ManageUsers, EditMakesUpdateAvailableAfterACancelledAdd) {
    AddUser("Ann", "1111", "7");
    auto form = Open<CManageUsers>();
    Click(*form, "cmdAdd");
    Click(*form, "cmdCancel");
    Click(*form, "cmdEdit");
    EXPECT_TRUE(Enabled(*form, "cmdUpdate"));
    TextBox(*form, 3).setText("H");
    Click(*form, "cmdUpdate");
    EXPECT_EQ(Rows("SELECT Rights FROM User"), "H");
}

// Refusing the delete leaves the form on Ann, while accepting deletes Ann and leaves only Bob in
// the list. Refresh picks up Cid, added by another program, and choosing Cid from the list moves
// to that row and shows its PIN.
TEST_P(ManageUsers, DeleteRefreshesTheNameBoxAndList) {
    AddUser("Ann", "1111", "7");
    AddUser("Bob", "2222", "8");
    auto form = Open<CManageUsers>();
    AnswerDelete(false);
    Click(*form, "cmdDelete");
    EXPECT_EQ(Status(*form), "Record: 1");
    AnswerDelete(true);
    Click(*form, "cmdDelete");
    EXPECT_EQ(Rows("SELECT Name FROM User"), "Bob");
    EXPECT_EQ(Name(*form).currentText(), "Bob");
    EXPECT_EQ(Name(*form).count(), 1);
    // Choosing from the list finds the row.
    AddUser("Cid", "3333", "9");
    Click(*form, "cmdRefresh");
    EXPECT_EQ(Status(*form), "Record: 1");
    Choose(Name(*form), "Cid");
    EXPECT_EQ(TextBox(*form, 1).text(), "3333");
}

// Runs only on the default database, in Edit, so the out-of-range number's alert shows in the
// capture.
TEST_F(ManageUsersTest, Screenshot) {
    AddUser("Anna Berg", "1234", "70000", "ABCD");
    auto form = Open<CManageUsers>();
    Click(*form, "cmdEdit");
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*form, "manage_users"));
}

}  // namespace
