// The transaction record browser on a real database: newest first, the unit of the
// tank, the formats, Refresh keeping the transaction, keys, errors.

#include "manager/shell/browsers/view_transaction.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "tests/manager/shell/browsers/browser_test_support.h"

namespace {

using manager::CViewTransaction;

// Fixture for the transaction browser: db_, context_ and boxes_ come from BrowserTest, and every
// test opens the form through Open so each one starts from a freshly loaded form.
class ManagerViewTransaction : public manager_test::BrowserTest {
protected:
    ManagerViewTransaction() = default;
    // The parameterised suite passes its database kind through here; the default constructor
    // leaves the choice to BrowserTest.
    explicit ManagerViewTransaction(vantor::testing::DbKind kind) : BrowserTest(kind) {}
    // WA_DeleteOnClose is switched off because the unique_ptr owns the form, and a close would
    // otherwise delete it a second time. IsLoaded is only an EXPECT, so a failed load is reported
    // while the test still gets the form.
    std::unique_ptr<CViewTransaction> Open() {
        auto form = std::make_unique<CViewTransaction>(context_);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_TRUE(form->IsLoaded());
        form->show();
        return form;
    }
    // Reads the text of the numbered box (txtFields<index>) as a std::string so it can be compared
    // with literals.
    static std::string Box(const CViewTransaction& form, int index) {
        return form.Field(index)->text().toStdString();
    }
    // Looks up a unit label by object name, such as lblLabels14, and returns its text.
    static std::string Unit(const CViewTransaction& form, const char* label) {
        return form.findChild<QLabel*>(label)->text().toStdString();
    }
    // The transaction the screenshots show.
    void AddScreenshotTransaction() {
        // Tank 3 gets a Fluid row so the volume boxes have a unit to show. The UPDATE below has no
        // WHERE, which is fine because transaction 41 is the only row at that point.
        db_.Execute("INSERT INTO Fluid (TankNo, DispenseUnit) VALUES ('3', 'litre')");
        AddTransaction(41, "3", 4.5, "1250");
        db_.Execute(
            "UPDATE FluidTransactions SET UserID = '17', UserName = 'Anna Berg', JobNo = "
            "'W-2041', LineNo = '1', ReelNo = '2', SphereNo = '1', FluidName = 'Engine oil "
            "5W-30', FluidArtikelNumber = 'EO-530', Afterrun = '0.04', \"Req Volume\" = 4.5, "
            "StopCode = '0'");
    }
};

// The record browser's bracketed query on both system databases.
class ManagerViewTransactionOnBothDatabases
    : public ManagerViewTransaction,
      public ::testing::WithParamInterface<vantor::testing::DbKind> {
protected:
    // GetParam supplies the kind that INSTANTIATE_TEST_SUITE_P below gives each copy of the suite.
    ManagerViewTransactionOnBothDatabases() : ManagerViewTransaction(GetParam()) {}
};

// Every TEST_P of this suite runs once for each kind in kBothDatabases, and each run is named by
// DbKindName.
INSTANTIATE_TEST_SUITE_P(BothDatabases, ManagerViewTransactionOnBothDatabases,
                         vantor::testing::kBothDatabases, vantor::testing::DbKindName());

TEST_P(ManagerViewTransactionOnBothDatabases, ShowsTheNewestTransactionWithItsTanksUnitInItsBoxes) {
    // Only tank 1 is given a unit. Transaction 2 names tank 9, which has no Fluid row, so its unit
    // labels stay empty.
    db_.Execute("INSERT INTO Fluid (TankNo, DispenseUnit) VALUES ('1', 'l')");
    AddTransaction(1, "1", 12.5, "1234");
    AddTransaction(2, "9", 3, "not a number");  // no such tank
    // The WHERE limits these values to transaction 1, so transaction 2 keeps what AddTransaction
    // stored.
    db_.Execute(
        "UPDATE FluidTransactions SET UserID = 'U7', UserName = 'Ann', JobNo = 'J1', LineNo = "
        "'2', ReelNo = '3', SphereNo = '4', FluidArtikelNumber = 'P-5', Afterrun = '0.2', "
        "\"Req Volume\" = 12 WHERE TransactionNo = 1");
    auto form = Open();

    // Box 8 holds the transaction number. The set opens on the highest number, so transaction 2 is
    // record 1.
    EXPECT_EQ(Box(*form, 8), "2");  // the highest number first
    EXPECT_EQ(Unit(*form, "lblLabels14"), "");
    EXPECT_EQ(Unit(*form, "lblLabels15"), "");
    // A value that is not a number is shown exactly as stored, whereas 1234 on the next record is
    // grouped as 1.234.
    EXPECT_EQ(Box(*form, 12), "not a number");
    EXPECT_EQ(Status(*form), "Record: 1");

    // Next moves to the older transaction 1, whose boxes are checked against the list below.
    form->Button("cmdNext")->click();
    // Worked formats: volume 12.5 is shown as "12,50" and Req Volume 12 as "12,00" (comma decimal,
    // two places), 1234 as "1.234", and Afterrun "0.2" is kept as its stored text. The date and
    // "Oil" are not set by this test.
    const std::vector<std::string> expected = {"J1",    "2024-07-01 10:00:00",
                                               "Oil",   "P-5",
                                               "12,50", "0",
                                               "12,00", "3",
                                               "1",     "Ann",
                                               "U7",    "1",
                                               "1.234", "0.2",
                                               "4",     "2"};
    // All sixteen boxes are checked, and each must be read-only because the browser never edits.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Box(*form, i), expected[static_cast<size_t>(i)]) << "txtFields" << i;
        EXPECT_TRUE(form->Field(i)->isReadOnly()) << i;
    }
    EXPECT_EQ(Unit(*form, "lblLabels14"), "l");
    EXPECT_EQ(Unit(*form, "lblLabels15"), "l");
    // None of these moves may raise a message box.
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ManagerViewTransaction, CaptionsComeFromTheLanguageFileButTheStopCodeTip) {
    auto form = Open();
    EXPECT_EQ(form->windowTitle().toStdString(), Text(1211));
    // Each pair is a box index and the language-file text id of that box's caption.
    const std::pair<int, int16_t> captions[] = {{0, 2010},  {4, 2050},  {5, 2060},
                                                {12, 2130}, {14, 2902}, {15, 2303}};
    for (const auto& [box, id] : captions) {
        auto* label = form->findChild<QLabel*>(QString("lblFieldLabel%1").arg(box));
        ASSERT_NE(label, nullptr) << box;
        EXPECT_EQ(label->text().toStdString(), Text(id)) << box;
    }
    // The stop-code tip is a literal English string, unlike the captions, which come from Text().
    EXPECT_EQ(form->findChild<QLabel*>("lblFieldLabel5")->toolTip(),
              "0=Stop, 1=Manual, 2=Time-out, 3=Short, 4=InpB, 5=ReqVol less than overrun");
    EXPECT_EQ(form->Button("cmdRefresh")->text().toStdString(), Text(2140));
    EXPECT_EQ(form->Button("cmdClose")->text().toStdString(), Text(2150));
    // The browser has no editing commands, so Button returns nullptr for each of these names.
    for (const char* absent : {"cmdAdd", "cmdEdit", "cmdDelete", "cmdUpdate", "cmdCancel"})
        EXPECT_EQ(form->Button(absent), nullptr) << absent;
}

TEST_F(ManagerViewTransaction, RefreshKeepsTheTransactionAndFirstReachesTheNewOnes) {
    // Transactions 1 to 3 go on tank 1. The form opens on 3, and Next moves to 2.
    for (int i = 1; i <= 3; ++i) AddTransaction(i, "1");
    auto form = Open();
    form->Button("cmdNext")->click();  // transaction 2
    // The insert goes through db_ after the form has read, so the form's set does not hold row 4
    // yet.
    AddTransaction(4, "1");            // stored by another program
    form->Button("cmdRefresh")->click();
    // Refresh stays on transaction 2. Its position becomes 3 because the new transaction 4 now
    // sorts above it.
    EXPECT_EQ(Box(*form, 8), "2");
    EXPECT_EQ(Status(*form), "Record: 3");
    form->Button("cmdFirst")->click();
    EXPECT_EQ(Box(*form, 8), "4");

    // Ctrl+Down: the oldest; no status text but the position after the moves.
    QTest::keyClick(form->Field(0), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(Box(*form, 8), "1");
    EXPECT_EQ(Status(*form), "Record: 4");
    EXPECT_EQ(boxes_.Count(), 0u);
}

// On the empty table, Next and Previous are silent, with neither a box nor a beep. Last, however,
// reports that there is no current record, under the application caption.
TEST_F(ManagerViewTransaction, ErrorsShowTheirDescriptionAlone) {
    auto form = Open();
    EXPECT_EQ(Status(*form), "Record: 0");
    form->Button("cmdNext")->click();
    form->Button("cmdPrevious")->click();
    EXPECT_EQ(boxes_.Count(), 0u);
    EXPECT_TRUE(boxes_.Beeps().empty());
    form->Button("cmdLast")->click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, manager_test::kNoCurrentRecord);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Hubro Manager");

    // A Refresh that fails (the table is gone) shows the database's description.
    boxes_.Clear();
    // Renaming the table makes the Refresh query fail. The report carries the database's own text,
    // which names FluidTransactions and has no "Error code" prefix.
    db_.Execute("ALTER TABLE FluidTransactions RENAME TO Gone");
    form->Button("cmdRefresh")->click();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text.find("Error code"), std::string::npos);
    EXPECT_NE(boxes_.Boxes()[0].text.find("FluidTransactions"), std::string::npos);
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Hubro Manager");
}

TEST_F(ManagerViewTransaction, Screenshot) {
    AddScreenshotTransaction();
    auto form = Open();
    // The fixed size makes the saved image independent of the default geometry. ProcessEvents lets
    // layout and painting finish before the grab.
    form->resize(720, 360);
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*form, "view_transaction"));
}

// As the user gets it: at the size it opens, with the date and the volumes whole and the
// texts from their beginning.
TEST_F(ManagerViewTransaction, ScreenshotAtTheSizeItOpens) {
    AddScreenshotTransaction();
    // A full date and time is the longest value the date box holds, which makes it the strictest
    // check for ExpectValuesWhole at the opening size.
    db_.Execute("UPDATE FluidTransactions SET Date = '2026-12-13 11:05:40'");
    auto form = Open();
    manager_test::ProcessEvents();
    manager_test::ExpectValuesWhole(*form, {"txtFields1", "txtFields4", "txtFields6"});
    EXPECT_EQ(Box(*form, 1), "2026-12-13 11:05:40");
    EXPECT_TRUE(manager_test::SaveScreenshot(*form, "view_transaction_opening"));
}

}  // namespace
