// The work-order form: a work order and its lines in the grid, work orders added,
// renamed and deleted as a whole, the status and volume display, the grid's reports.

#include "manager/operations/manage_jobs.h"

#include <QTest>

#include "tests/manager/operations/operations_fixture.h"

namespace {

using manager::CManageJobsByjob;
using operations_test::Click;
using operations_test::GridColumn;
using operations_test::OperationsTest;

// Fixture for the work-order form. It seeds JobNumber through the shared OperationsTest connection
// and reads the table back as one string, so each test can compare the whole table in a single
// expectation.
class ManageJobsTest : public OperationsTest {
protected:
    // SQLite is the default, so the TEST_F screenshot and the grid-failure cases run on one
    // database; the ManageJobs alias passes each parameterized kind through instead.
    explicit ManageJobsTest(vantor::testing::DbKind kind = vantor::testing::DbKind::Sqlite)
        : OperationsTest(kind) {}
    // Every line gets part number OIL-1 and dispensed volume 0 through bound parameters. A null
    // status pointer binds SQL NULL rather than text, which the grid later shows as "NA".
    void AddLine(const char* job, const char* line, const char* status = "0",
                 const char* alloc = "100") {
        db_.Execute(
            "INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) VALUES "
            "(?, ?, 'OIL-1', ?, 0, ?)",
            {platform::odbc::Param(job), platform::odbc::Param(line), platform::odbc::Param(alloc),
             status ? platform::odbc::Param(status) : platform::odbc::Param::Null()});
    }
    // Each row becomes "JobNo:LineNo", with a NULL number written as "null" and a NULL line as
    // "-". For example, a row added with only JobNo WO-9 reads "WO-9:-".
    std::string Jobs() {
        return Rows(
            "SELECT COALESCE(JobNo, 'null') || ':' || COALESCE(LineNo, '-') FROM JobNumber ORDER "
            "BY JobNo, LineNo");
    }
};

// The cases that read and write the system database run on both databases.
using ManageJobs = manager_test::OnBothDatabases<ManageJobsTest>;

// One instance per database kind in kBothDatabases, each named by DbKindName.
INSTANTIATE_TEST_SUITE_P(BothDatabases, ManageJobs, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// The lines go in out of order and with one NULL status, so the grid must sort them by LineNo. The
// grid shows -1 as "Closed", 0 as "Open" and NULL as "NA", and volumes get three decimals after a
// comma: 1234.5678 is shown as "1234,568".
TEST_P(ManageJobs, AWorkOrdersLinesShowInLineOrderWithTheirStatusAndVolumes) {
    AddLine("WO-2", "3", "-1", "12.5");
    AddLine("WO-2", "1", nullptr, "0");
    AddLine("WO-2", "2", "0", "1234.5678");
    AddLine("WO-1", "1");
    auto form = Open<CManageJobsByjob>();
    EXPECT_EQ(Status(*form), "Manage jobs");
    Choose(form->KeyBox(), "WO-2");
    EXPECT_EQ(GridColumn(*form, 1), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(GridColumn(*form, 5), (std::vector<std::string>{"NA", "Open", "Closed"}));
    EXPECT_EQ(GridColumn(*form, 3), (std::vector<std::string>{"0,000", "1234,568", "12,500"}));
    EXPECT_EQ(GridColumn(*form, 4), (std::vector<std::string>{"0,000", "0,000", "0,000"}));
    const QModelIndex status = form->Data().Lines().index(0, 5);
    EXPECT_EQ(status.data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
}

// For each number, Add followed by a click in the grid stores a row, and the Cancel after it does
// not remove that row. The new WO-9 gets a row whose part, volume and status are all NULL, and the
// existing WO-1 gains a second, empty line.
TEST_P(ManageJobs, AddTypeAndAClickInTheGridStoreARowWithOnlyTheNumber) {
    AddLine("WO-1", "1");
    auto form = Open<CManageJobsByjob>();
    for (const char* number : {"WO-9", "WO-1"}) {
        Click(*form, "cmdAdd");
        form->KeyBox().setEditText(number);
        QTest::mouseClick(form->Grid().viewport(), Qt::LeftButton);
        EXPECT_TRUE(form->EditFlag());
        Click(*form, "cmdCancel");
    }
    EXPECT_EQ(Jobs(), "WO-1:-;WO-1:1;WO-9:-");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM JobNumber WHERE JobNo='WO-9' AND PartNo IS NULL AND "
                   "AllocVol IS NULL AND Status IS NULL"),
              "1");
    // An existing number got an empty line.
    Choose(form->KeyBox(), "WO-1");
    EXPECT_EQ(GridColumn(*form, 5), (std::vector<std::string>{"NA", "Open"}));
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_P(ManageJobs, ARenameMergesAndACaseOnlyChangeRunsIt) {
    AddLine("wo-1", "1");
    AddLine("WO-2", "2");
    auto form = Open<CManageJobsByjob>();
    // Case only: the comparison sees a change and every line takes the new case.
    Click(*form, "cmdEdit");
    EXPECT_TRUE(Enabled(*form, "cmdUpdate"));
    form->KeyBox().setEditText("WO-1");
    Click(*form, "cmdUpdate");
    EXPECT_EQ(Jobs(), "WO-1:1;WO-2:2");
    EXPECT_EQ(form->KeyBox().currentText(), "WO-1");
    // Merging into an existing work order.
    Click(*form, "cmdEdit");
    form->KeyBox().setEditText("WO-2");
    Click(*form, "cmdUpdate");
    EXPECT_EQ(Jobs(), "WO-2:1;WO-2:2");
    EXPECT_EQ(GridColumn(*form, 1), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(form->KeyBox().count(), 1);
}

// The empty number is reported in an "Error" box, nothing is written to the table, and the form
// stays in edit mode.
TEST_P(ManageJobs, AnEmptyNumberIsRefusedAndTheFormGoesOnEditing) {
    AddLine("WO-1", "1");
    auto form = Open<CManageJobsByjob>();
    Click(*form, "cmdEdit");
    form->KeyBox().setEditText("");
    Click(*form, "cmdUpdate");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
    EXPECT_TRUE(form->EditFlag());
    EXPECT_EQ(Jobs(), "WO-1:1");
}

// Making the third grid line current during an Edit shows that Delete is not limited to the
// current line: all four WO-2 lines go at once. Deleting WO-1 as well leaves the table empty, and
// only one box is recorded, the no-current-record report.
TEST_P(ManageJobs, DeleteFromTheThirdLineRemovesTheWholeWorkOrder) {
    AddLine("WO-1", "1");
    for (const char* line : {"1", "2", "3", "4"}) AddLine("WO-2", line);
    auto form = Open<CManageJobsByjob>();
    Choose(form->KeyBox(), "WO-2");
    Click(*form, "cmdEdit");
    form->Grid().setCurrentIndex(form->Data().Lines().index(2, 1));
    Click(*form, "cmdCancel");
    Choose(form->KeyBox(), "WO-2");
    AnswerDelete(true);
    Click(*form, "cmdDelete");
    EXPECT_EQ(Jobs(), "WO-1:1");
    EXPECT_EQ(form->KeyBox().currentText(), "WO-1");  // the first remaining work order
    AnswerDelete(true);
    Click(*form, "cmdDelete");
    EXPECT_EQ(Jobs(), "");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "There is no current record.");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Update or delete record");
}

// A "" number and a NULL number are kept out of the key box, which holds only WO-1, but the
// primary recordset counts all 3 rows. Navigation reaches them in the order NULL, "", then WO-1.
TEST_P(ManageJobs, EmptyAndNullNumbersAreReachedByNavigationOnly) {
    AddLine("", "1");
    db_.Execute("INSERT INTO JobNumber (JobNo, LineNo) VALUES (NULL, '2')");
    AddLine("WO-1", "3");
    auto form = Open<CManageJobsByjob>();
    EXPECT_EQ(form->KeyBox().count(), 1);
    EXPECT_EQ(form->Primary().RecordCount(), 3);
    EXPECT_EQ(GridColumn(*form, 1), std::vector<std::string>{});  // NULL first: no lines
    Click(*form, "cmdNext");
    EXPECT_EQ(GridColumn(*form, 1), std::vector<std::string>{"1"});  // ""
    Click(*form, "cmdNext");
    EXPECT_EQ(form->KeyBox().currentText(), "WO-1");
}

// Cancel returns to the position an Add saved, also after later edits; with none (or
// one an Update has read away) to the first work order.
TEST_P(ManageJobs, CancelReturnsToThePositionAddSavedElseToTheFirst) {
    AddLine("WO-1", "1");
    AddLine("WO-2", "1");
    AddLine("WO-3", "1");
    auto form = Open<CManageJobsByjob>();
    Click(*form, "cmdLast");
    Click(*form, "cmdEdit");
    Click(*form, "cmdCancel");
    EXPECT_EQ(form->KeyBox().currentText(), "WO-1");

    // Next moves to WO-2 before Add, so WO-2 is the position that the following two Cancels return
    // to.
    Click(*form, "cmdNext");
    Click(*form, "cmdAdd");
    Click(*form, "cmdCancel");
    EXPECT_EQ(form->KeyBox().currentText(), "WO-2");
    EXPECT_FALSE(form->AddNewFlag());
    Click(*form, "cmdLast");
    Click(*form, "cmdEdit");
    Click(*form, "cmdCancel");
    EXPECT_EQ(form->KeyBox().currentText(), "WO-2");  // never cleared

    // This Edit and Update read away the saved WO-2, so the Cancel after Last falls back to WO-1.
    Click(*form, "cmdEdit");
    Click(*form, "cmdUpdate");
    Click(*form, "cmdLast");
    Click(*form, "cmdEdit");
    Click(*form, "cmdCancel");
    EXPECT_EQ(form->KeyBox().currentText(), "WO-1");
    // No step of the sequence changed a row.
    EXPECT_EQ(Jobs(), "WO-1:1;WO-2:1;WO-3:1");
}

// The service books each dispense by arithmetic: 10.1 then 0.2 leave 10.299999999999999,
// which the grid reads as 10.3. An edit of the line is still stored over it.
TEST_P(ManageJobs, ALineTheServiceBookedFractionsOnTakesAnEdit) {
    // Both increments are applied in SQL, so the stored DispVol is the inexact sum of 10.1 and
    // 0.2. The edit types "10,5" with a comma as the decimal separator and expects 10.5 to be
    // stored.
    AddLine("WO-1", "1");
    for (const char* volume : {"10.10", "0.20"})
        db_.Execute(std::string("UPDATE JobNumber SET DispVol=DispVol+") + volume +
                    " WHERE JobNo='WO-1' AND LineNo='1' AND PartNo='OIL-1'");
    auto form = Open<CManageJobsByjob>();
    EXPECT_EQ(GridColumn(*form, 4), std::vector<std::string>{"10,300"});
    Click(*form, "cmdEdit");
    auto& lines = form->Data().Lines();
    form->Grid().setCurrentIndex(lines.index(0, 4));
    ASSERT_TRUE(lines.setData(lines.index(0, 4), "10,5"));
    Click(*form, "cmdUpdate");
    EXPECT_EQ(boxes_.Count(), 0u) << boxes_.Texts().front();
    EXPECT_EQ(Rows("SELECT DispVol FROM JobNumber"), "10.5");
    if (kind_ == vantor::testing::DbKind::Sqlite) {  // a number, not the text typed
        EXPECT_EQ(Rows("SELECT typeof(DispVol) FROM JobNumber"), "real");
    }
    EXPECT_FALSE(form->EditFlag());
}

// One grid failure: the column edited, the text typed into it, whether the row is deleted behind
// the form, and the expected start of the report.
struct GridFailureCase {
    const char* name;
    int section;
    const char* typed;
    bool takeRowAway;  // another program deletes the line first
    // Compared only as a prefix of the recorded box's text.
    std::string text;
};

class ManageJobsGridFailures : public ManageJobsTest,
                               public ::testing::WithParamInterface<GridFailureCase> {};

TEST_P(ManageJobsGridFailures, AreReportedWithTheGridsTexts) {
    const GridFailureCase& c = GetParam();
    AddLine("WO-1", "1");
    auto form = Open<CManageJobsByjob>();
    Click(*form, "cmdEdit");
    auto& lines = form->Data().Lines();
    form->Grid().setCurrentIndex(lines.index(0, c.section));
    lines.setData(lines.index(0, c.section), c.typed);
    if (c.takeRowAway) db_.Execute("DELETE FROM JobNumber");
    form->Grid().setCurrentIndex(lines.index(1, 1));  // leaving the line stores it
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Work order line");
    EXPECT_EQ(boxes_.Boxes()[0].text.substr(0, c.text.size()), c.text);
}

// The lambda turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Table, ManageJobsGridFailures,
    ::testing::Values(
        GridFailureCase{"NoNumber", 3, "lots", false,
                        "The value does not fit this column - ErrorCode[6153]\r\n\r\n"},
        GridFailureCase{"Refused", 1, "9", true,
                        "The database did not store the line - ErrorCode[-2147217864]\r\n\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs on SQLite only, with one line each of Open, Closed and NA status. The form is saved in edit
// mode as "manage_jobs".
TEST_F(ManageJobsTest, Screenshot) {
    AddLine("WO-1001", "1", "0", "100");
    AddLine("WO-1001", "2", "-1", "4.5");
    AddLine("WO-1001", "3", nullptr, "20");
    auto form = Open<CManageJobsByjob>();
    Click(*form, "cmdEdit");
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*form, "manage_jobs"));
}

}  // namespace
