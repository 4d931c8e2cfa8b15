// The alert recipients of one tank: the rows of its number (bound, so any number works),
// the lists read once, the schedule rule, the known-recipient fill, the message limit,
// Update without reading again, Refresh, and the way back to the tank form, also from
// the main window's menu.

#include "manager/stock/manage_tank_message_recipient.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "manager/shell/frm_main.h"
#include "manager/stock/limited_text_edit.h"
#include "manager/stock/manage_fluids.h"
#include "manager/stock/stock_windows.h"
#include "tests/manager/stock/stock_test_support.h"

namespace {

using manager::CManageTankMessageRecipient;

// The fixture builds the recipient form for a chosen tank number on the database kind it is given,
// SQLite by default.
class ManagerRecipientsTest : public manager_test::StockTest {
protected:
    explicit ManagerRecipientsTest(vantor::testing::DbKind kind = vantor::testing::DbKind::Sqlite)
        : manager_test::StockTest(kind) {}
    void AddRecipient(const std::string& tankNo, const std::string& name,
                      const std::string& organization = "Org", const char* type = "REORDER") {
        db_.Execute(
            "INSERT INTO FluidContacts (TankNo, AlertType, RecipientName, RecipientOrganization, "
            "NotificationMethod, NotificationAddress, Message, Info) VALUES (?, ?, ?, ?, "
            "'EMAIL', ?, ?, ?)",
            {tankNo, type, name, organization, name + "@example.com", "Refill " + tankNo,
             "info " + organization});
    }
    // The tank number is set on tank_ before construction so that the form is built for that
    // number.
    std::unique_ptr<CManageTankMessageRecipient> Open(const std::string& tankNo) {
        tank_.tankNo = tankNo;
        auto form = std::make_unique<CManageTankMessageRecipient>(context_, tank_);
        form->setAttribute(Qt::WA_DeleteOnClose, false);
        EXPECT_TRUE(form->IsLoaded());
        form->show();
        return form;
    }
    // ASSERT_GE returns only from this helper on a missing entry; setCurrentIndex alone does not
    // emit activated, so the signal is sent as a user's choice would send it.
    static void Choose(QComboBox* combo, const QString& text) {
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    static std::vector<std::string> Items(const QComboBox* combo) {
        std::vector<std::string> items;
        for (int i = 0; i < combo->count(); ++i) items.push_back(combo->itemText(i).toStdString());
        return items;
    }
    // tank_ is passed to every form this fixture opens.
    manager_test::CTankFormStandIn tank_;
};

// The cases that read and write the system database run on both databases.
using ManagerRecipients = manager_test::OnBothDatabases<ManagerRecipientsTest>;

INSTANTIATE_TEST_SUITE_P(BothDatabases, ManagerRecipients, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

TEST_P(ManagerRecipients, ShowsTheTanksRowsByContactNoAndANewRowGetsItsNumber) {
    // The rows are added in the order 7', 7, 8, 7', so tank 7 has one row and tank 7' has two, and
    // the quoted number checks the binding.
    for (const std::string tankNo : {"7'", "7", "8", "7'"}) AddRecipient(tankNo, "Ann " + tankNo);
    for (const std::string tankNo : {"7", "7'"}) {
        auto form = Open(tankNo);
        const int rows = tankNo == "7" ? 1 : 2;
        EXPECT_EQ(form->Primary().RecordCount(), rows) << tankNo;
        EXPECT_EQ(form->Field(1)->text().toStdString(), tankNo);
        // Contact numbers follow insertion: 7' holds rows 1 and 4, and 7 holds row 2, so the first
        // row shown is 1 for 7' and 2 for 7.
        EXPECT_EQ(form->Field(0)->text(), tankNo == "7" ? "2" : "1");
        form->Button("cmdAdd")->click();
        EXPECT_EQ(Status(*form), "Add record");
        EXPECT_EQ(form->Field(1)->text().toStdString(), tankNo);
        // Only one box is filled before Update; the tank number comes from the form.
        form->Field(3)->setText("1");
        form->Button("cmdUpdate")->click();
        EXPECT_EQ(Status(*form), "Add record");  // kept after Update
        // The new row becomes the last one: position 2 for tank 7 and 3 for tank 7'.
        EXPECT_EQ(form->Primary().AbsolutePosition(), rows + 1);
        EXPECT_FALSE(form->Field(0)->text().isEmpty());  // the number the database gave
        EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM FluidContacts WHERE TankNo = ?", {tankNo}),
                  std::to_string(rows + 1));
    }
    // The four seeded rows plus one added for each of the two tanks make six.
    EXPECT_EQ(db_.QueryValue("SELECT COUNT(*) FROM FluidContacts"), "6");
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_P(ManagerRecipients, OpenedWhileTheTankFormAddsTheNumberMayBeEmpty) {
    AddRecipient("7", "Ann");
    // Opening with an empty number shows none of the rows of tank 7.
    auto form = Open("");
    EXPECT_EQ(form->Primary().RecordCount(), 0);
    form->Button("cmdAdd")->click();
    form->Button("cmdUpdate")->click();
    // The newest row, by ContactNo, holds empty text: a NULL would make the whole concatenation
    // NULL, not two quotes.
    EXPECT_EQ(
        db_.QueryValue("SELECT '''' || TankNo || '''' FROM FluidContacts ORDER BY ContactNo DESC"),
        "''");
}

TEST_P(ManagerRecipients, TheScheduleOpensOnlyForCONTChosenFromTheList) {
    AddRecipient("7", "Ann", "Org", "CONT");
    AddRecipient("7", "Bo", "Org", "STOP");
    auto form = Open("7");
    QLineEdit* schedule = form->Field(2);
    // Both lists come out sorted.
    EXPECT_EQ(Items(form->Combo(0)),
              (std::vector<std::string>{"CONT", "EMPTIED", "FILLED", "REORDER", "STOP"}));
    EXPECT_EQ(Items(form->Combo(1)), (std::vector<std::string>{"DISABLED", "EMAIL", "WEB"}));
    // While browsing, the type list is disabled and the schedule is locked.
    EXPECT_FALSE(form->Combo(0)->isEnabled());
    EXPECT_TRUE(schedule->isReadOnly());

    // Edit: from the stored type.
    form->Button("cmdEdit")->click();
    EXPECT_TRUE(schedule->isEnabled());
    EXPECT_FALSE(schedule->isReadOnly());
    schedule->setText("0 0 1 8");
    // Choosing a type other than CONT from the list disables the schedule.
    Choose(form->Combo(0), "STOP");
    EXPECT_FALSE(schedule->isEnabled());
    // Typed text sends no activated signal, so the schedule stays disabled even though the box now
    // says CONT.
    form->Combo(0)->setEditText("CONT");  // typing does not apply the rule
    EXPECT_FALSE(schedule->isEnabled());
    form->Button("cmdUpdate")->click();
    EXPECT_TRUE(schedule->isEnabled());  // enabled and locked again
    EXPECT_TRUE(schedule->isReadOnly());
    // The typed CONT is saved together with the schedule entered before the type changed.
    EXPECT_EQ(db_.QueryValue("SELECT AlertType || '/' || TimeSchedule FROM FluidContacts WHERE "
                             "RecipientName = 'Ann'"),
              "CONT/0 0 1 8");

    form->Button("cmdNext")->click();
    form->Button("cmdEdit")->click();
    // Bo's row holds STOP, so on Edit the schedule starts disabled.
    EXPECT_FALSE(schedule->isEnabled());  // stored STOP
    Choose(form->Combo(0), "CONT");
    EXPECT_TRUE(schedule->isEnabled());
    form->Button("cmdCancel")->click();
    EXPECT_EQ(Status(*form), "Record: 2");  // "Cancel changes", then back to the row
    // Cancel restores the stored STOP in place of the chosen CONT.
    EXPECT_EQ(form->Combo(0)->currentText(), "STOP");

    // A new row has no type yet.
    form->Button("cmdAdd")->click();
    // With no type chosen, the schedule is disabled but not locked.
    EXPECT_FALSE(schedule->isEnabled());
    EXPECT_FALSE(schedule->isReadOnly());
    EXPECT_EQ(boxes_.Count(), 0u);
}

// Each case lists the name to choose, whether the table is left empty, and what the four boxes
// must hold after the choice.
struct KnownCase {
    const char* name;
    const char* chosen;  // typed into the name box, then chosen as from its list
    bool emptyTable;
    std::array<const char*, 4> boxes;  // organization, address, message, info after the choice
};

class ManagerRecipientsKnown : public ManagerRecipientsTest,
                               public ::testing::WithParamInterface<KnownCase> {};

TEST_P(ManagerRecipientsKnown, AKnownNameFillsTheRecipientsValues) {
    const KnownCase& c = GetParam();
    // Ann is stored twice with different organizations, so the Exact case shows which of the two
    // is used.
    if (!c.emptyTable) {
        AddRecipient("3", "Carl", "Workshop");
        AddRecipient("5", "Ann", "First org");
        AddRecipient("6", "Ann", "Second org");
    }
    auto form = Open("7");
    form->Button("cmdAdd")->click();
    // Every box is first filled with "typed", so each case shows whether the choice overwrote it,
    // cleared it or left it.
    for (int box : {5, 6, 8}) form->Field(box)->setText("typed");
    form->MessageField()->setPlainText("typed");
    QComboBox* names = form->Combo(2);
    // The name is added to the list so that Choose can find it.
    names->addItem(c.chosen);  // as if the list held it
    Choose(names, c.chosen);
    EXPECT_EQ(form->Field(5)->text().toStdString(), c.boxes[0]);
    EXPECT_EQ(form->Field(6)->text().toStdString(), c.boxes[1]);
    EXPECT_EQ(form->MessageField()->toPlainText().toStdString(), c.boxes[2]);
    EXPECT_EQ(form->Field(8)->text().toStdString(), c.boxes[3]);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ManagerRecipientsKnown,
    ::testing::Values(
        // The first stored combination with the exact name.
        KnownCase{
            "Exact", "Ann", false, {"First org", "Ann@example.com", "Refill 5", "info First org"}},
        KnownCase{"OtherCase", "ann", false, {"", "", "", ""}},
        KnownCase{"Unknown", "Dora", false, {"", "", "", ""}},
        KnownCase{"NoRowsAtAll", "Ann", true, {"typed", "typed", "typed", "typed"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_P(ManagerRecipients, TheMessageBoxRefusesTheHundredAndFirstCharacter) {
    AddRecipient("7", "Ann");
    auto form = Open("7");
    manager::CLimitedTextEdit* message = form->MessageField();
    EXPECT_TRUE(message->isReadOnly());
    form->Button("cmdEdit")->click();
    message->clear();
    // 99 letters plus one line break reach exactly 100 characters.
    QTest::keyClicks(message, QString(99, 'x'));
    QTest::keyClick(message, Qt::Key_Return);  // a line break is a character too
    EXPECT_EQ(message->toPlainText().size(), 100);
    QTest::keyClicks(message, "yz");
    EXPECT_EQ(message->toPlainText().size(), 100);
    // The refused characters are reported as beeps.
    EXPECT_FALSE(boxes_.Beeps().empty());
    message->selectAll();
    QTest::keyClicks(message, "short");  // typing over a selection makes room
    EXPECT_EQ(message->toPlainText(), "short");
    form->Button("cmdUpdate")->click();
    EXPECT_EQ(db_.QueryValue("SELECT Message FROM FluidContacts"), "short");
}

TEST_P(ManagerRecipients, RefreshGoesToTheFirstRow) {
    for (const char* name : {"A", "B", "C"}) AddRecipient("7", name);
    auto form = Open("7");
    // Two moves from the first row reach row 3, so Refresh has to jump back.
    form->Button("cmdNext")->click();
    form->Button("cmdNext")->click();
    EXPECT_EQ(Status(*form), "Record: 3");
    form->Button("cmdRefresh")->click();
    EXPECT_EQ(Status(*form), "Record: 1");
    EXPECT_EQ(form->Combo(2)->currentText(), "A");
}

TEST_P(ManagerRecipients, ClosingShowsTheTankFormWithItsEditPending) {
    db_.Execute("INSERT INTO Fluid (TankNo, FluidName, Max, Stock) VALUES ('7', 'Oil', 10, 5)");
    AddRecipient("7", "Ann");
    manager::CManageFluids tankForm(context_);
    tankForm.setAttribute(Qt::WA_DeleteOnClose, false);
    tankForm.show();
    tankForm.Button("cmdEdit")->click();
    tankForm.Field(0)->setText("Oil, renamed");
    // Opening the recipient table hides the tank form while its edit is still pending.
    tankForm.findChild<QPushButton*>("cmdRecipientTable")->click();
    EXPECT_FALSE(tankForm.isVisible());
    auto* recipients = static_cast<CManageTankMessageRecipient*>(tankForm.RecipientForm());
    ASSERT_NE(recipients, nullptr);
    EXPECT_TRUE(recipients->isVisible());
    EXPECT_TRUE(recipients->isWindow());
    EXPECT_EQ(recipients->TankNo(), "7");
    EXPECT_EQ(recipients->Primary().RecordCount(), 1);
    recipients->Button("cmdClose")->click();
    // Events are processed before checking that the tank form is back.
    manager_test::ProcessEvents();
    EXPECT_TRUE(tankForm.isVisible());
    // The edit mode and the typed name survive the round trip, so Update can still store them.
    EXPECT_TRUE(tankForm.EditFlag());
    EXPECT_EQ(tankForm.Field(0)->text(), "Oil, renamed");
    tankForm.Button("cmdUpdate")->click();
    EXPECT_EQ(db_.QueryValue("SELECT FluidName FROM Fluid"), "Oil, renamed");

    // The close box shows it again too.
    tankForm.Button("cmdEdit")->click();
    tankForm.findChild<QPushButton*>("cmdRecipientTable")->click();
    // Closing the window directly, rather than with cmdClose, must bring the tank form back too.
    tankForm.RecipientForm()->close();
    manager_test::ProcessEvents();
    EXPECT_TRUE(tankForm.isVisible());
    EXPECT_EQ(boxes_.Count(), 0u);
}

// Manage -> Tanks while the tank form hides behind its recipient list: the list comes
// to the front (restored when minimised), and the tank form with its edit comes back
// when the list closes.
TEST_P(ManagerRecipients, ManageTanksBringsTheOpenListForward) {
    db_.Execute("INSERT INTO Fluid (TankNo, FluidName, Max, Stock) VALUES ('7', 'Oil', 10, 5)");
    AddRecipient("7", "Ann");
    // The same steps run once with the list behind the main window and once minimised.
    for (const bool minimised : {false, true}) {
        SCOPED_TRACE(minimised ? "minimised" : "behind the main window");
        manager::CManagerParts parts;
        manager::AddStockWindows(parts);
        manager::CFrmMain window(context_, std::move(parts));
        window.show();
        QAction* manageTanks = window.findChild<QAction*>("mnuManageTanks");
        manageTanks->trigger();
        auto* tankForm =
            dynamic_cast<manager::CManageFluids*>(window.OpenWindowOf("mnuManageTanks"));
        ASSERT_NE(tankForm, nullptr);
        tankForm->Button("cmdEdit")->click();
        tankForm->Field(0)->setText("Oil, renamed");
        tankForm->findChild<QPushButton*>("cmdRecipientTable")->click();
        // QPointer becomes null if the list is deleted, so the later checks would catch a list
        // that was replaced or destroyed.
        QPointer<QWidget> list = tankForm->RecipientForm();
        ASSERT_TRUE(list);
        if (minimised) list->showMinimized();
        // Activating the main window puts the list behind it before the menu is used again.
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

        // The second trigger has to bring the existing list forward rather than show the hidden
        // tank form.
        manageTanks->trigger();
        EXPECT_TRUE(QTest::qWaitForWindowActive(list));
        EXPECT_TRUE(list->isVisible());
        EXPECT_FALSE(list->isMinimized());
        EXPECT_TRUE(tankForm->isHidden());  // one window for the edit, never two lists
        // The tank form still refers to the same list object.
        EXPECT_EQ(tankForm->RecipientForm(), list.data());

        list->close();
        manager_test::ProcessEvents();
        EXPECT_TRUE(tankForm->isVisible());
        EXPECT_TRUE(tankForm->EditFlag());
        EXPECT_EQ(tankForm->Field(0)->text(), "Oil, renamed");
        // The edit is cancelled before this round's window goes out of scope.
        tankForm->Button("cmdCancel")->click();
        EXPECT_EQ(boxes_.Count(), 0u);
    }
}

// The screenshot runs only on SQLite, with the row changed so that every box shows realistic text.
TEST_F(ManagerRecipientsTest, Screenshot) {
    AddRecipient("7", "Anna Berg", "Berg Motors");
    db_.Execute(
        "UPDATE FluidContacts SET NotificationAddress = 'anna.berg@bergmotors.example', "
        "Message = 'Please deliver 200 l of engine oil 5W-30.', Reminder = '1'");
    auto form = Open("7");
    form->resize(520, 440);
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*form, "tank_message_recipient"));
}

}  // namespace
