// The shared record-form behaviour, on a test-only form over a two-column table.

#include "manager/shell/data/record_form.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <tuple>

#include "manager/shell/data/data_error.h"
#include "platform/odbc/odbc.h"
#include "platform/ui/message_box.h"
#include "tests/manager/form_test.h"

namespace {

using manager::CFormCommand;
using manager::CRecordForm;

// Code and Name: the key in the combo box, the name in a bound box.
class CTestPairsForm : public CRecordForm {
public:
    // The combo box is the key (Code), while a line edit and a label are both bound to Name so
    // that the tests can see each one follow the row. The texts are applied before Load, so
    // loading already runs with the form's own texts.
    explicit CTestPairsForm(manager::CManagerContext& context,
                            std::optional<manager::CFormTexts> texts = std::nullopt)
        : CRecordForm(context, Mode::Record) {
        setObjectName("TestPairs");
        code_ = new QComboBox(this);
        code_->setObjectName("cboCode");
        name_ = new QLineEdit(this);
        name_->setObjectName("txtFields1");
        shownName_ = new QLabel(this);
        shownName_->setObjectName("lblName");
        FieldArea()->addWidget(code_);
        FieldArea()->addWidget(name_);
        FieldArea()->addWidget(shownName_);
        BindField(name_, "Name");
        BindField(shownName_, "Name");
        SetKeyCombo(code_, "Code");
        if (texts) SetFormTexts(*texts);
        // The outcome of Load is stored instead of asserted so that the load-failure test can
        // inspect it. The third argument, "Code", is the order that Refresh restores. Only Name is
        // editable in the model.
        loaded_ =
            Load(manager::CRecordsetSource::Table("Pairs", {{"Code"}, {"Name"}}, "Code"),
                 {manager::CModelColumn::Of("Code"), manager::CModelColumn::Of("Name").Editable()});
    }
    using CRecordForm::ReportError;
    // These members are public so the tests can drive the widgets directly.
    bool loaded_ = false;
    QComboBox* code_;
    QLineEdit* name_;
    QLabel* shownName_;
};

using vantor::testing::DbKind;

// The Pairs table of either database; on a server with the invisible row identity the
// system database's tables have, so that the form names a row as it does on SQLite.
constexpr const char* kPairsSqlite = "CREATE TABLE Pairs (Code TEXT COLLATE NOCASE, Name %s)";
// On the server, an invisible auto-increment rowid gives each row an identity that SELECT * and
// the two-value INSERT in Fill never see. %s is the Name type, which CreatePairs fills in.
constexpr const char* kPairsServer =
    "CREATE TABLE Pairs (rowid BIGINT NOT NULL AUTO_INCREMENT INVISIBLE UNIQUE, Code "
    "VARCHAR(50), Name %s)";

class ManagerRecordFormTest : public manager_test::FormTest {
protected:
    // Fixtures built by TEST_F use SQLite. The parameterised suites pass their kind through this
    // constructor.
    explicit ManagerRecordFormTest(DbKind kind = DbKind::Sqlite) : FormTest(kind) {}
    void SetUp() override {
        FormTest::SetUp();
        // Every test starts from an empty Pairs table with a text Name column.
        CreatePairs(false);
    }
    // Name as text, or as a number.
    void CreatePairs(bool numberName) {
        const bool server = kind_ == DbKind::MariaDb;
        std::string sql = server ? kPairsServer : kPairsSqlite;
        // For example, a numeric Name on MariaDB gives "Name DOUBLE" and a text Name on SQLite
        // gives "Name TEXT".
        const char* type =
            numberName ? (server ? "DOUBLE" : "NUMERIC") : (server ? "VARCHAR(255)" : "TEXT");
        // Replaces the one "%s" in the template with the chosen type.
        sql.replace(sql.find("%s"), 2, type);
        db_.Execute(sql);
    }
    // Fill(2) gives the rows C1|Name 1 and C2|Name 2, inserted in key order.
    void Fill(int rows) {
        for (int i = 1; i <= rows; ++i)
            db_.Execute("INSERT INTO Pairs VALUES (?, ?)",
                        {"C" + std::to_string(i), "Name " + std::to_string(i)});
    }
    std::unique_ptr<CTestPairsForm> Open(std::optional<manager::CFormTexts> texts = std::nullopt) {
        auto form = std::make_unique<CTestPairsForm>(context_, texts);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_TRUE(form->loaded_);
        form->show();
        return form;
    }
    static std::string Status(const CTestPairsForm& form) {
        return form.StatusLabel()->text().toStdString();
    }
    // isVisibleTo asks whether the button would be visible relative to the form, so a button the
    // form has hidden counts as invisible.
    static bool Visible(const CTestPairsForm& form, const char* button) {
        return form.Button(button)->isVisibleTo(const_cast<CTestPairsForm*>(&form));
    }
    // Ordered by Code, so a conflict case's expected "after" string is fixed, for example "C2|Name
    // 2;X1|Mine".
    std::string Pairs() { return Rows("SELECT Code, Name FROM Pairs ORDER BY Code"); }
};

// The cases that read and write the table run on both databases.
using ManagerRecordForm = manager_test::OnBothDatabases<ManagerRecordFormTest>;

INSTANTIATE_TEST_SUITE_P(BothDatabases, ManagerRecordForm, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

TEST_P(ManagerRecordForm, BrowseEditUpdate) {
    Fill(2);
    auto form = Open();
    EXPECT_EQ(Status(*form), "Record: 1");
    EXPECT_EQ(form->code_->currentText(), "C1");
    EXPECT_EQ(form->name_->text(), "Name 1");
    EXPECT_TRUE(form->name_->isReadOnly());
    for (const char* b : {"cmdAdd", "cmdEdit", "cmdDelete", "cmdRefresh", "cmdClose"})
        EXPECT_TRUE(Visible(*form, b)) << b;
    for (const char* b : {"cmdUpdate", "cmdCancel"}) EXPECT_FALSE(Visible(*form, b)) << b;
    EXPECT_EQ(form->Button("cmdRefresh")->text(), "&Refresh");

    // Edit records the current key in OldKey, makes the box editable and locks navigation. Update
    // stays disabled until a value changes.
    form->Button("cmdEdit")->click();
    EXPECT_TRUE(form->EditFlag());
    EXPECT_EQ(form->OldKey(), "C1");
    EXPECT_FALSE(form->name_->isReadOnly());
    EXPECT_TRUE(Visible(*form, "cmdUpdate"));
    EXPECT_FALSE(form->Button("cmdUpdate")->isEnabled());
    EXPECT_FALSE(form->Button("cmdNext")->isEnabled());
    // The box shows its value from the beginning; a click behind the text types after it.
    EXPECT_EQ(form->name_->cursorPosition(), 0);
    // The click lands near the right edge, behind the text, so the typed words are appended and
    // the stored value becomes "Name 1 changed".
    QTest::mouseClick(form->name_, Qt::LeftButton, Qt::NoModifier,
                      QPoint(form->name_->width() - 4, form->name_->height() / 2));
    QTest::keyClicks(form->name_, " changed");
    EXPECT_TRUE(form->Button("cmdUpdate")->isEnabled());
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(Status(*form), "Done");
    EXPECT_FALSE(form->EditFlag());
    EXPECT_TRUE(form->name_->isReadOnly());
    EXPECT_EQ(db_.QueryValue("SELECT Name FROM Pairs WHERE Code='C1'"), "Name 1 changed");
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_P(ManagerRecordForm, AddThenCancelOnAnEmptyTableReturnsToBrowsing) {
    auto form = Open();
    EXPECT_EQ(Status(*form), "Record: 0");
    form->Button("cmdAdd")->click();
    EXPECT_TRUE(form->AddNewFlag());
    form->Button("cmdCancel")->click();
    EXPECT_FALSE(form->AddNewFlag());
    EXPECT_EQ(form->Primary().RecordCount(), 0);
    EXPECT_TRUE(Visible(*form, "cmdAdd"));
    EXPECT_EQ(boxes_.Count(), 0u);
}

// Update is only enabled once a key is typed. The new row is stored at position 3, after C1 and
// C2, even though A0 sorts first.
TEST_P(ManagerRecordForm, AnAddedRowIsStoredAndShownLast) {
    Fill(2);
    auto form = Open();
    form->Button("cmdAdd")->click();
    EXPECT_FALSE(form->Button("cmdUpdate")->isEnabled());
    form->code_->setEditText("A0");
    EXPECT_TRUE(form->Button("cmdUpdate")->isEnabled());
    form->name_->setText("First by code");
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(Status(*form), "Done");
    EXPECT_EQ(form->Primary().AbsolutePosition(), 3);
    EXPECT_EQ(db_.QueryValue("SELECT Name FROM Pairs WHERE Code='A0'"), "First by code");
    // Refresh puts it into key order and stays on it.
    form->Button("cmdRefresh")->click();
    // After the requery, A0 is record 1 and the combo box lists all three keys.
    EXPECT_EQ(Status(*form), "Record: 1");
    EXPECT_EQ(form->code_->currentText(), "A0");
    EXPECT_EQ(form->code_->count(), 3);
}

// Another PC changes the row between the form's read and its Update: the form writes the
// user's change onto what the database holds now, or reports the row as not located and
// goes on editing with the change kept. The same on both databases.
struct PairsConflictCase {
    // The case name becomes the test's suffix, and PrintTo also prints it.
    const char* name;
    const char* meanwhile;  // another PC's statement while C1's name is edited
    // Whether Update succeeds, as opposed to reporting the row as not located.
    bool stored;
    const char* after;  // the table afterwards
};

// Makes gtest print only the case name in its messages, rather than the bytes of the struct.
void PrintTo(const PairsConflictCase& c, std::ostream* os) {
    *os << c.name;
}

class ManagerRecordFormConflicts
    : public ManagerRecordFormTest,
      public ::testing::WithParamInterface<std::tuple<DbKind, PairsConflictCase>> {
protected:
    // The first element of the tuple chooses the database, and the second is the conflict case.
    ManagerRecordFormConflicts() : ManagerRecordFormTest(std::get<0>(GetParam())) {}
};

TEST_P(ManagerRecordFormConflicts, AnUpdateAfterAnotherPcsChangeIsStoredOrReported) {
    const PairsConflictCase& c = std::get<1>(GetParam());
    Fill(2);
    auto form = Open();
    form->Button("cmdEdit")->click();
    form->name_->setText("Mine");
    // The other PC's statement runs after the form has read the row and before it stores. In the
    // form, only Name changed.
    db_.Execute(c.meanwhile);  // the other PC's connection
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(Pairs(), c.after);
    // The front text is streamed only to explain an unexpected box when the test fails.
    if (c.stored) {
        EXPECT_EQ(boxes_.Count(), 0u) << boxes_.Texts().front();
        EXPECT_EQ(Status(*form), "Done");
        EXPECT_FALSE(form->EditFlag());
    } else {
        ASSERT_EQ(boxes_.Count(), 1u);
        // rfind(prefix, 0) == 0 checks that the text starts with the prefix: the code in brackets
        // followed by a blank line.
        EXPECT_EQ(boxes_.Boxes()[0].text.rfind("Error code [-2147217864]\r\n\r\n", 0), 0u)
            << boxes_.Boxes()[0].text;
        EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
        // A refused Update keeps the form in edit mode, with "Mine" still in the box and still
        // editable, so the user can try again.
        EXPECT_TRUE(form->EditFlag());
        EXPECT_EQ(form->name_->text(), "Mine");
        EXPECT_FALSE(form->name_->isReadOnly());
    }
}

// Combine crosses both kinds with the five cases, giving ten tests named, for example,
// "<kind>_NameChanged".
INSTANTIATE_TEST_SUITE_P(
    Cases, ManagerRecordFormConflicts,
    ::testing::Combine(
        vantor::testing::kBothDatabases,
        ::testing::Values(
            // The row is named by its identity, not by its key: a new code is no conflict.
            PairsConflictCase{"CodeChanged", "UPDATE Pairs SET Code = 'X1' WHERE Code = 'C1'", true,
                              "C2|Name 2;X1|Mine"},
            PairsConflictCase{"SameNameWritten",
                              "UPDATE Pairs SET Name = 'Name 1' WHERE Code = 'C1'", true,
                              "C1|Mine;C2|Name 2"},
            PairsConflictCase{"NameChanged", "UPDATE Pairs SET Name = 'Theirs' WHERE Code = 'C1'",
                              false, "C1|Theirs;C2|Name 2"},
            PairsConflictCase{"NameCleared", "UPDATE Pairs SET Name = NULL WHERE Code = 'C1'",
                              false, "C1|(null);C2|Name 2"},
            PairsConflictCase{"RowDeleted", "DELETE FROM Pairs WHERE Code = 'C1'", false,
                              "C2|Name 2"})),
    [](const auto& info) {
        return std::string(vantor::testing::DbKindText(std::get<0>(info.param))) + "_" +
               std::get<1>(info.param).name;
    });

struct KeyCase {
    const char* name;
    // MoveTo takes this 0-based row, whereas AbsolutePosition reports a 1-based position, so start
    // 2 corresponds to position 3.
    int start;  // 0-based row before the key
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int expectedPosition;  // 1-based
    // The number of beeps the key may cause, which is only ever 1 when a move runs past either
    // end.
    size_t beeps;
};

class ManagerRecordFormKeys : public ManagerRecordFormTest,
                              public ::testing::WithParamInterface<KeyCase> {};

// One key press must move exactly once. Press 0 of 3 with Ctrl+PageDown, for example, and the form
// lands on 3.
TEST_P(ManagerRecordFormKeys, EachKeyMovesOnceAndIsConsumed) {
    const KeyCase& c = GetParam();
    Fill(3);
    auto form = Open();
    form->Primary().MoveTo(c.start);
    QTest::keyClick(form->name_, c.key, c.modifiers);
    EXPECT_EQ(form->Primary().AbsolutePosition(), c.expectedPosition);
    EXPECT_EQ(boxes_.Beeps().size(), c.beeps);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ManagerRecordFormKeys,
    ::testing::Values(KeyCase{"CtrlPageDownLast", 0, Qt::Key_PageDown, Qt::ControlModifier, 3, 0},
                      KeyCase{"CtrlShiftPageDownNext", 0, Qt::Key_PageDown,
                              Qt::ControlModifier | Qt::ShiftModifier, 2, 0},
                      KeyCase{"CtrlUpFirst", 2, Qt::Key_Up, Qt::ControlModifier, 1, 0},
                      KeyCase{"DownNext", 0, Qt::Key_Down, Qt::NoModifier, 2, 0},
                      KeyCase{"PageUpPrevious", 2, Qt::Key_PageUp, Qt::NoModifier, 2, 0},
                      KeyCase{"HomeFirst", 2, Qt::Key_Home, Qt::NoModifier, 1, 0},
                      KeyCase{"EndLast", 0, Qt::Key_End, Qt::NoModifier, 3, 0},
                      KeyCase{"DownAtTheEndBeeps", 2, Qt::Key_Down, Qt::NoModifier, 3, 1},
                      KeyCase{"UpAtTheStartBeeps", 0, Qt::Key_Up, Qt::NoModifier, 1, 1},
                      KeyCase{"OtherKeysDoNothing", 1, Qt::Key_A, Qt::NoModifier, 2, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// While editing, Esc neither closes the form nor cancels, and Down neither moves nor beeps. Once
// Cancel has ended the edit, Esc closes the form.
TEST_P(ManagerRecordForm, EscWhileEditingDoesNothingAndAfterCancelCloses) {
    Fill(1);
    auto form = Open();
    form->Button("cmdEdit")->click();
    QTest::keyClick(form->name_, Qt::Key_Escape);
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(form->name_, Qt::Key_Down);  // no move while editing
    EXPECT_TRUE(boxes_.Beeps().empty());
    form->Button("cmdCancel")->click();
    QTest::keyClick(form->name_, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
}

// On an empty set, Next and Previous do nothing and stay silent. First reports error 3021 under
// its own move caption.
TEST_P(ManagerRecordForm, MovesOnAnEmptySetNeitherMoveNorSound) {
    auto form = Open();
    form->Button("cmdNext")->click();
    form->Button("cmdPrevious")->click();
    EXPECT_TRUE(boxes_.Beeps().empty());
    EXPECT_EQ(boxes_.Count(), 0u);
    form->Button("cmdFirst")->click();
    EXPECT_EQ(boxes_.Texts(),
              std::vector<std::string>{manager::ErrorCodeText(
                  3021,
                  "Either BOF or EOF is True, or the current record has been deleted. Requested "
                  "operation requires a current record.")});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "On move to first");
}

struct ReportCase {
    const char* name;
    // The error number handed to CDataError, which selects the text template together with the
    // command.
    long number;
    CFormCommand command;
    std::string text, caption;
    // Set to true, the case opens the form with OwnReports() instead of the default report texts.
    bool ownTexts = false;  // a form with a report table of its own (OwnReports)
};

// A form whose Add has a literal title, whose Edit and Delete title every report with
// their 3021 titles, and whose Update has no 3021 case of its own.
manager::CFormTexts OwnReports() {
    manager::CFormTexts texts;
    texts.reports = {
        {{0, 0, 0, "On Add"}, {700, 701, 701, {}}, {0, 0, 705, {}}, {702, 703, 703, {}}}};
    return texts;
}

class ManagerRecordFormReports : public ManagerRecordFormTest,
                                 public ::testing::WithParamInterface<ReportCase> {};

// ReportError is called directly with the source "src" and the description "desc". The title "On
// refresh" is the caption used when the command has none of its own, as in OtherCommand.
TEST_P(ManagerRecordFormReports, EachFailureGetsItsTexts) {
    const ReportCase& c = GetParam();
    auto form = Open(c.ownTexts ? std::optional(OwnReports()) : std::nullopt);
    form->ReportError(manager::CDataError({c.number, "src", "desc"}), c.command, "On refresh");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, c.text);
    EXPECT_EQ(boxes_.Boxes()[0].caption, c.caption);
}

// Worked texts: 3021 on Edit gives "There is no record to edit.", while the two provider numbers
// on Update or Delete give the "refused the change" text followed by desc. Anything else gives
// "Error code [ 13]", where a non-negative number takes a space in the sign's place. The Own cases
// show the form's table replacing the titles.
INSTANTIATE_TEST_SUITE_P(
    Table, ManagerRecordFormReports,
    ::testing::Values(
        ReportCase{"EditNoRow", 3021, CFormCommand::Edit, "There is no record to edit.",
                   "Edit record"},
        ReportCase{"DeleteNoRow", 3021, CFormCommand::Delete, "There is no current record.",
                   "Update or delete record"},
        ReportCase{"UpdateNoRow", 3021, CFormCommand::Update, "There is no current record.",
                   "Update or delete record"},
        ReportCase{"UpdateStatement", -2147217900, CFormCommand::Update,
                   "The database refused the change - ErrorCode [-2147217900]\r\n\r\ndesc",
                   "Error"},
        ReportCase{"DeleteProvider", -2147467259, CFormCommand::Delete,
                   "The database refused the change - ErrorCode [-2147467259]\r\n\r\ndesc",
                   "Error"},
        ReportCase{"EditOther", 13, CFormCommand::Edit, "Error code [ 13]\r\n\r\ndesc", "Error"},
        ReportCase{"AddAny", 3021, CFormCommand::Add, "Error code [ 3021]\r\n\r\ndesc", "Error"},
        ReportCase{"OtherCommand", 42, CFormCommand::Other, "Error code [ 42]\r\n\r\ndesc",
                   "On refresh"},
        ReportCase{"OwnAddTitle", 13, CFormCommand::Add, "Error code [ 13]\r\n\r\ndesc", "On Add",
                   true},
        ReportCase{"OwnEditProviderTitle", -2147467259, CFormCommand::Edit,
                   "The database refused the change - ErrorCode [-2147467259]\r\n\r\ndesc",
                   "Edit record", true},
        ReportCase{"OwnUpdateWithoutNoRowCase", 3021, CFormCommand::Update,
                   "Error code [ 3021]\r\n\r\ndesc", "Error", true},
        ReportCase{"OwnDeleteOther", 13, CFormCommand::Delete, "Error code [ 13]\r\n\r\ndesc",
                   "Update or delete record", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ManagerRecordForm, DeleteAsksAndOnlyAConfirmationDeletes) {
    Fill(3);
    auto form = Open();
    form->Primary().MoveTo(1);
    // OnNextModal answers the next modal box, here the delete confirmation. Cancel leaves all
    // three rows and the status "Delete record".
    manager_test::OnNextModal(
        [](QWidget& box) { box.findChild<QPushButton*>("cmdCancel")->click(); });
    form->Button("cmdDelete")->click();
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM Pairs"), "3");
    EXPECT_EQ(Status(*form), "Delete record");

    manager_test::OnNextModal([](QWidget& box) { box.findChild<QPushButton*>("cmdOK")->click(); });
    form->Button("cmdDelete")->click();
    EXPECT_EQ(Rows("SELECT Code FROM Pairs ORDER BY Code"), "C1;C3");
    // After C2 is deleted, the following row C3 becomes current and the combo box drops to two
    // keys.
    EXPECT_EQ(form->code_->currentText(), "C3");  // the next row
    EXPECT_EQ(form->code_->count(), 2);

    // The last row: the new last row becomes current.
    manager_test::OnNextModal([](QWidget& box) { box.findChild<QPushButton*>("cmdOK")->click(); });
    // Deleting C3, the last row, moves back to the new last row C1 at position 1, without any
    // report.
    form->Button("cmdDelete")->click();
    EXPECT_EQ(form->code_->currentText(), "C1");
    EXPECT_EQ(form->Primary().AbsolutePosition(), 1);
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_P(ManagerRecordForm, DeletingTheOnlyRowDeletesItThenReportsNoRowToMoveTo) {
    Fill(1);
    auto form = Open();
    manager_test::OnNextModal([](QWidget& box) { box.findChild<QPushButton*>("cmdOK")->click(); });
    // The delete succeeds, but with no row left to move to, the form then reports 3021 under the
    // delete caption.
    form->Button("cmdDelete")->click();
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM Pairs"), "0");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "There is no current record.");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Update or delete record");
    // Edit on the empty set.
    boxes_.Clear();
    // Edit on the empty set reports under "Edit record" and does not enter edit mode.
    form->Button("cmdEdit")->click();
    EXPECT_EQ(boxes_.Boxes().at(0).caption, "Edit record");
    EXPECT_FALSE(form->EditFlag());
}

TEST_P(ManagerRecordForm, RefreshKeepsTheRowAndReportsAnEmptiedTable) {
    Fill(3);
    auto form = Open();
    form->Primary().MoveTo(1);  // C2
    db_.Execute("INSERT INTO Pairs VALUES ('A0', 'new'), ('B0', 'new')");
    // A0 and B0 sort before C2, so after the requery C2 is still current but has moved to position
    // 4.
    form->Button("cmdRefresh")->click();
    EXPECT_EQ(form->Primary().Text("Code"), "C2");
    EXPECT_EQ(Status(*form), "Record: 4");

    db_.Execute("DELETE FROM Pairs");
    // Refreshing an emptied table reports 3021 under "On refresh" and clears the bound boxes.
    form->Button("cmdRefresh")->click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("Error code [ 3021]\r\n\r\n", 0), 0u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "On refresh");
    EXPECT_EQ(form->name_->text(), "");
}

TEST_P(ManagerRecordForm, MovesRefillTheBoxesWithTheirChangeSignal) {
    Fill(3);
    auto form = Open();
    QSignalSpy changed(form->name_, &QLineEdit::textChanged);
    form->Button("cmdNext")->click();
    form->Button("cmdLast")->click();
    // Two moves must fire textChanged exactly twice, once per refill. The moves do not count as
    // user changes, so DataChanged stays false.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(form->name_->text(), "Name 3");
    form->Button("cmdFirst")->click();
    EXPECT_EQ(Status(*form), "Record: 1");
    EXPECT_FALSE(form->DataChanged());
}

TEST_P(ManagerRecordForm, ANumberBoxThatHoldsNoNumberIsATypeMismatchAndKeepsTheEdit) {
    db_.Execute("DROP TABLE Pairs");
    // The table is rebuilt with a numeric Name column and holds the single row C1|5.
    CreatePairs(true);
    db_.Execute("INSERT INTO Pairs VALUES ('C1', 5)");
    manager::CRecordsetSource source = manager::CRecordsetSource::Table(
        "Pairs", {{"Code"}, {"Name", manager::CColumnKind::Number}}, "Code");
    auto form = Open();
    // The test form reads Name as text; a numeric form is checked through the model.
    form->Primary().Close();
    manager::CRecordset numbers(form->Connection(), source);
    manager::CRecordsetModel model(numbers, {manager::CModelColumn::Of("Name").Editable()});
    numbers.Open();
    model.SetEditing(true);
    // "five" is not a number and is rejected. "5,5" is read with a decimal comma, so the database
    // then holds 5.5.
    EXPECT_FALSE(model.setData(model.index(0, 0), "five"));
    EXPECT_TRUE(model.setData(model.index(0, 0), "5,5"));
    numbers.Update();
    EXPECT_EQ(db_.QueryValue("SELECT Name FROM Pairs"), "5.5");
}

// Each form's own status before a move (with the position before it, where the form says
// so) and its error titles.
TEST_P(ManagerRecordForm, AFormsOwnTextsGoWithItsMovesAndDeletes) {
    Fill(2);
    manager::CFormTexts texts;
    // movePosition appends the position the move started from to the status text, as in "First:
    // 0".
    texts.moveStatus = {"First: ", "Last: ", "Next: ", "Previous: "};
    texts.movePosition = true;
    texts.moveTitle = {"On move first", "On move last", "On move next", "On move back"};
    auto form = Open(texts);
    // A successful move shows the ordinary "Record: n" status and does not use the form's move
    // status.
    form->Button("cmdLast")->click();
    EXPECT_EQ(Status(*form), "Record: 2");
    EXPECT_EQ(form->shownName_->text(), "Name 2");  // a bound label follows the row

    // A failing move leaves its own status, with the position it started from.
    db_.Execute("DELETE FROM Pairs");
    // Refreshing the emptied table raises its own report. boxes_.Clear drops it so that the next
    // check counts only the report from First.
    form->Button("cmdRefresh")->click();
    boxes_.Clear();
    form->Button("cmdFirst")->click();
    EXPECT_EQ(Status(*form), "First: 0");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "On move first");
    EXPECT_EQ(form->shownName_->text(), "");
}

TEST_P(ManagerRecordForm, AFormsCommandStatusesCarryThePositionWhereItAsks) {
    Fill(2);
    manager::CFormTexts texts;
    // The true flags append the current position. Deleting at row 2 therefore shows "Delete
    // record: 2" while the confirmation is open.
    texts.remove = {"Delete record: ", true};
    texts.update = {"Updates records: ", true};
    texts.notConfirmed = {"Record: ", true};
    auto form = Open(texts);
    form->Primary().MoveTo(1);
    std::string whileAsking;
    manager_test::OnNextModal([&](QWidget& box) {
        whileAsking = Status(*form);
        box.findChild<QPushButton*>("cmdCancel")->click();
    });
    form->Button("cmdDelete")->click();
    EXPECT_EQ(whileAsking, "Delete record: 2");
    // Cancelling the confirmation leaves the notConfirmed status, again with position 2.
    EXPECT_EQ(Status(*form), "Record: 2");

    // A failing Update leaves its status.
    form->Button("cmdEdit")->click();
    form->name_->setText("changed");
    // C2 is deleted behind the form, so the Update that follows cannot find the row, and its
    // status stays at "Updates records: 2".
    db_.Execute("DELETE FROM Pairs WHERE Code='C2'");
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(Status(*form), "Updates records: 2");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
}

TEST_F(ManagerRecordFormTest, ALoadFailureIsReportedOnceAndTheFormIsNotShown) {
    // With an unknown data source, Load fails inside the constructor. The form reports once, under
    // "On load", and is never shown.
    context_.SetDataSourceName("NoSuchDataSource");
    CTestPairsForm form(context_);
    EXPECT_FALSE(form.loaded_);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "On load");
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("Error code [-2147467259]", 0), 0u);
}

// Closing the form in edit mode discards the typed value, and the database keeps "Name 1".
TEST_P(ManagerRecordForm, ClosingWhileEditingDropsThePendingChange) {
    Fill(1);
    auto form = Open();
    form->Button("cmdEdit")->click();
    form->name_->setText("never stored");
    form->close();
    EXPECT_EQ(db_.QueryValue("SELECT Name FROM Pairs"), "Name 1");
}

}  // namespace
