// The part-number and status pickers of the work-order form: their lists, their
// preselection, what OK writes and into which line.

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "manager/operations/manage_jobs.h"
#include "tests/manager/operations/operations_fixture.h"

namespace {

using manager::CManageJobsByjob;
using operations_test::Click;
using operations_test::OperationsTest;

// Column indexes in the work order's line grid: 2 holds the part number and 5 the status.
constexpr int kPartNo = 2;
constexpr int kStatus = 5;

// Fills the database before each case and opens the work-order form on its first work order, WO-1,
// in edit mode. WO-1 has two lines and WO-2 one.
class PickersTest : public OperationsTest {
protected:
    explicit PickersTest(vantor::testing::DbKind kind = vantor::testing::DbKind::Sqlite)
        : OperationsTest(kind) {}
    void SetUp() override {
        OperationsTest::SetUp();
        // The article list is built so the part list test can check what is kept. Tank 1 gets a
        // duplicate "OIL-2" and an empty article, and tank 9 gets a NULL. The test expects OIL-1,
        // OIL-2, OIL-2, so empty and NULL entries are dropped and duplicates stay.
        for (const char* article : {"OIL-2", "", "OIL-1", "OIL-2"})
            db_.Execute("INSERT INTO Fluid (TankNo, ArtikelNumber) VALUES ('1', ?)", {article});
        db_.Execute("INSERT INTO Fluid (TankNo, ArtikelNumber) VALUES ('9', NULL)");
        // The three statuses are NULL, 0 and -1. The status cases show the picker preselects "NA",
        // "Open" and "Closed" for them.
        db_.Execute(
            "INSERT INTO JobNumber (JobNo, LineNo, PartNo, Status) VALUES ('WO-1', '1', 'OIL-1', "
            "NULL), ('WO-1', '2', 'OIL-X', 0), ('WO-2', '1', 'OIL-2', -1)");
        form_ = Open<CManageJobsByjob>();
        // A pick writes only while a work order is being edited, so every case starts in edit
        // mode.
        Click(*form_, "cmdEdit");
    }
    QModelIndex Cell(int line, int section) { return form_->Data().Lines().index(line, section); }
    // A click on the cell's pick button, as the user makes it.
    void PickButton(int line, int section) {
        // Editing the cell is what creates its editor. The pick button exists only inside that
        // editor, so the cell must be current and in edit before the button can be found.
        const QModelIndex cell = Cell(line, section);
        form_->Grid().setCurrentIndex(cell);
        form_->Grid().edit(cell);
        QWidget* editor = form_->Grid().indexWidget(cell);
        ASSERT_NE(editor, nullptr);
        auto* button = editor->findChild<QToolButton*>("pickButton");
        ASSERT_NE(button, nullptr);
        button->click();
    }
    std::string Line(const char* job, const char* line) {
        return Rows(std::string("SELECT COALESCE(PartNo, 'null') || '/' || COALESCE(Status, "
                                "'null') FROM JobNumber WHERE JobNo='") +
                    job + "' AND LineNo='" + line + "'");
    }
    static QStringList Items(QComboBox& box) {
        QStringList items;
        for (int i = 0; i < box.count(); ++i) items << box.itemText(i);
        return items;
    }
    std::unique_ptr<CManageJobsByjob> form_;
};

// The cases that read and write the system database run on both databases.
using Pickers = manager_test::OnBothDatabases<PickersTest>;

// Each Pickers case runs once per database kind.
INSTANTIATE_TEST_SUITE_P(BothDatabases, Pickers, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

TEST_P(Pickers, ThePartPickerListsEveryTanksNumberAndWritesWhatTheBoxHolds) {
    PickButton(0, kPartNo);
    manager::CSelectPartNo* picker = form_->PartPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_EQ(Items(picker->PartSelect()), (QStringList{"OIL-1", "OIL-2", "OIL-2"}));
    // The picker preselects the part already stored on the line.
    EXPECT_EQ(picker->PartSelect().currentText(), "OIL-1");
    // A second click only brings it to the front.
    form_->OpenPicker(Cell(1, kPartNo));
    // Opening for another line reuses the picker that is already open and does not reload its
    // list, so the count stays at 3.
    EXPECT_EQ(form_->PartPicker(), picker);
    EXPECT_EQ(picker->PartSelect().count(), 3);

    picker->PartSelect().setEditText("TYPED-7");
    picker->findChild<QPushButton*>("cmdOK")->click();
    manager_test::ProcessEvents();
    // The picker is gone only after pending events run.
    EXPECT_EQ(form_->PartPicker(), nullptr);
    EXPECT_EQ(Line("WO-1", "1"), "TYPED-7/null");
    EXPECT_EQ(Cell(0, kPartNo).data().toString(), "TYPED-7");

    // Empty is written as empty; Cancel writes nothing.
    form_->OpenPicker(Cell(1, kPartNo));
    form_->PartPicker()->PartSelect().setEditText("");
    form_->PartPicker()->findChild<QPushButton*>("cmdOK")->click();
    // An empty part is stored as an empty string, not NULL, which is why the status half reads
    // "/0" rather than "null/0".
    EXPECT_EQ(Line("WO-1", "2"), "/0");
    manager_test::ProcessEvents();
    form_->OpenPicker(Cell(1, kPartNo));
    form_->PartPicker()->PartSelect().setEditText("OIL-2");
    form_->PartPicker()->findChild<QPushButton*>("cmdCancel")->click();
    EXPECT_EQ(Line("WO-1", "2"), "/0");
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_P(Pickers, TypedTextIsNeverKeptInThePickCells) {
    const QModelIndex cell = Cell(0, kPartNo);
    form_->Grid().setCurrentIndex(cell);
    form_->Grid().edit(cell);
    auto* text = form_->Grid().findChild<QLineEdit*>("pickText");
    ASSERT_NE(text, nullptr);
    // The pick cell's text is read-only, so the pickers are the only way to change these cells.
    EXPECT_TRUE(text->isReadOnly());
}

struct StatusCase {
    const char* name;
    int line;
    const char* preselected;
    // The expected "part/status" of the line after OK.
    const char* typed;  // nullptr: the preselection stays
    const char* stored;
};

class StatusPicker : public PickersTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusPicker, WritesOnAnExactTextOnly) {
    const StatusCase& c = GetParam();
    PickButton(c.line, kStatus);
    manager::CSelectStatus* picker = form_->StatusPicker();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(Items(picker->Status()), (QStringList{"Open", "Closed", "NA"}));
    EXPECT_EQ(picker->Status().currentText(), c.preselected);
    if (c.typed) picker->Status().setEditText(c.typed);
    picker->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_EQ(Line("WO-1", c.line == 0 ? "1" : "2"), c.stored);
}

// "NA" keeps or writes NULL and "Closed" writes -1. The lower-case "open" matches no item exactly,
// so the line keeps its 0.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusPicker,
    ::testing::Values(StatusCase{"NaStaysNull", 0, "NA", nullptr, "OIL-1/null"},
                      StatusCase{"NaToClosed", 0, "NA", "Closed", "OIL-1/-1"},
                      StatusCase{"OpenToNa", 1, "Open", "NA", "OIL-X/null"},
                      StatusCase{"UnknownTextWritesNothing", 1, "Open", "open", "OIL-X/0"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(Pickers, OkWritesIntoTheLineThePickerWasOpenedFor) {
    form_->OpenPicker(Cell(0, kStatus));
    form_->Grid().setCurrentIndex(Cell(1, 1));  // the user moves on meanwhile
    form_->StatusPicker()->Status().setEditText("Closed");
    form_->StatusPicker()->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_EQ(Line("WO-1", "1"), "OIL-1/-1");
    EXPECT_EQ(Line("WO-1", "2"), "OIL-X/0");
}

TEST_P(Pickers, NothingIsWrittenOnceTheWorkOrderIsNoLongerEdited) {
    form_->OpenPicker(Cell(0, kPartNo));
    // Cancel ends the edit and Next moves to WO-2. The picker, opened for WO-1, stays open while
    // WO-2 is edited, and its OK changes neither work order.
    Click(*form_, "cmdCancel");
    Click(*form_, "cmdNext");
    Click(*form_, "cmdEdit");  // another work order
    form_->PartPicker()->PartSelect().setEditText("OIL-2");
    form_->PartPicker()->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_EQ(Line("WO-1", "1"), "OIL-1/null");
    EXPECT_EQ(Rows("SELECT PartNo FROM JobNumber WHERE JobNo='WO-2'"), "OIL-2");
}

TEST_P(Pickers, APickOnTheAddRowLineBeginsANewLineOfTheWorkOrder) {
    const int addRow = form_->Data().Lines().rowCount() - 1;
    // The add-row line is the last row and has no child index. A status pick there inserts a WO-1
    // row with no line number and status 0.
    ASSERT_EQ(form_->Data().ChildIndex(addRow), -1);
    form_->OpenPicker(Cell(addRow, kStatus));
    form_->StatusPicker()->Status().setEditText("Open");
    form_->StatusPicker()->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM JobNumber WHERE JobNo='WO-1' AND LineNo IS NULL AND "
                   "Status=0"),
              "1");
}

TEST_P(Pickers, APartListThatCannotBeReadIsReportedByTheForm) {
    // Dropping the table makes reading the part list fail. The form then shows a single message
    // box and opens no picker.
    db_.Execute("DROP TABLE Fluid");
    form_->OpenPicker(Cell(0, kPartNo));
    EXPECT_EQ(form_->PartPicker(), nullptr);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "On grid button clicked");
    EXPECT_EQ(boxes_.Boxes()[0].text.rfind("Error code [-2147217900]\r\n\r\n", 0), 0u);
}

// Uses the fixture's default SQLite database only, with both pickers open at once.
TEST_F(PickersTest, Screenshots) {
    form_->OpenPicker(Cell(0, kPartNo));
    form_->OpenPicker(Cell(1, kStatus));
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*form_->PartPicker(), "select_part_no"));
    EXPECT_TRUE(manager_test::SaveScreenshot(*form_->StatusPicker(), "select_status"));
}

}  // namespace
