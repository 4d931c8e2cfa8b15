// The users and job numbers dialogs against simulated printer modules behind
// the engine double: the tables read, edited and written, view mode, and
// what a failed read leaves.

#include "controls/QA410/users_dlg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "controls/QA410/job_numbers_dlg.h"
#include "controls/QA410/printer_module_ctrl.h"
#include "controls/QA410/user_edit_dlg.h"
#include "platform/ui/message_box.h"
#include "tests/controls/QA410/printer_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using printer_test::Click;
using printer_test::Edit;
using printer_test::MemoryReads;
using Strings = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// The rows of a list as "col0|col1|...".
Strings Rows(QTreeWidget* list) {
    // Joins the columns of each top-level item with '|' so a whole list compares in one EXPECT.
    // The four-column users list shows its "Wait..." placeholder as "Wait...|||" because only the
    // first column is filled.
    Strings rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        std::string row;
        for (int c = 0; c < list->columnCount(); ++c)
            row += (c ? "|" : "") + list->topLevelItem(i)->text(c).toStdString();
        rows.push_back(row);
    }
    return rows;
}

// Keeps only the ids, so a test can check which commands a menu offers and in what order.
std::vector<int> MenuIds(const std::vector<controls::MenuEntry>& entries) {
    std::vector<int> ids;
    for (const auto& e : entries) ids.push_back(e.id);
    return ids;
}

// Fills the user edit dialog that opens next and presses OK.
void TypeUser(const char* employee, const char* pin, const char* name,
              std::vector<const char*> groupButtons = {}) {
    // Registered before the command that opens the dialog, so it runs when that modal shows. It
    // captures by value because it may run after TypeUser has returned and its arguments are gone.
    support_test::WhenModal([=](QWidget& d) {
        Edit(d, "id214")->setText(employee);
        Edit(d, "id215")->setText(pin);
        Edit(d, "id224")->setText(name);
        // The group buttons act on the mask as it stands, so their order counts. {"id222",
        // "id216"} first turns every group on, then B off, which gives 0xFD (253).
        for (const char* b : groupButtons) Click(d, b);
        Click(d, "id1");
    });
}

class UsersDlgTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }

    // Sets the address and the type before OnInitDialog and Load, since the title and the read
    // both use them. Load runs to its end here, so the rows are there when Open returns; the job
    // numbers dialog below loads later.
    std::unique_ptr<qa::CUsersDlg> Open(const char* type,
                                        const qa::PrinterLibrary& library = qa::kQA410Library) {
        auto d = std::make_unique<qa::CUsersDlg>(nullptr, library);
        d->address = 0x2000;
        d->rpName = type;
        d->OnInitDialog();
        d->show();
        d->Load();
        return d;
    }

    // run_ gives the test a temporary run directory. ini_ holds the password SetPassword sets.
    // boxes_ records every message box instead of showing it, and answers from its queue.
    testing_support::TempRunDir run_;
    printer_test::CIniFolder ini_;
    platform::MessageBoxRecorder boxes_;
    fake::EngineDouble engine_;
};

TEST_F(UsersDlgTest, TheTableIsListedEditedAndWrittenBackWhole) {
    sim::CSimModule& m = engine_.Sim().AddModule("QA410", 0x2000);
    // Record 0 at 0x0C00 has in-use byte 0xFF, employee 42 as two little-endian bytes, group mask
    // 9, PIN "1234" and name "ANNA".
    m.WriteMemory(0x0C00, {0xFF, 42, 0, 9, '1', '2', '3', '4', 'A', 'N', 'N', 'A'});
    // Record 2 at 0x0C20, with record 1 left empty. The list still shows two rows, skipping the
    // gap. The bytes 0x34, 0x12 read as 0x1234 = 4660, and the four zero PIN bytes show as an
    // empty column.
    m.WriteMemory(0x0C20,
                  {0x01, 0x34, 0x12, 11, 0, 0, 0, 0, 'B', 'O', 0xE4});  // any non-zero: in use
    auto d = Open("QA410");
    EXPECT_EQ(d->windowTitle(), "Users in QA410 with address 2000.");
    QTreeWidget* list = d->List();
    EXPECT_EQ(list->objectName(), "id209");
    EXPECT_EQ(list->headerItem()->text(0), "Employe Number");
    EXPECT_EQ(list->columnWidth(2), 140);
    EXPECT_EQ(Rows(list), (Strings{"42|1234|A--D---- (9)|ANNA", "4660||AB-D---- (11)|BO\u00e4"}));

    // Edit: the dialog shows the user, its group buttons from the group text.
    support_test::WhenModal([](QWidget& e) {
        EXPECT_EQ(e.windowTitle(), "Edit user");
        EXPECT_EQ(Edit(e, "id214")->text(), "42");
        EXPECT_EQ(Edit(e, "id215")->text(), "1234");
        for (const char* on : {"id212", "id220"})
            EXPECT_TRUE(e.findChild<QPushButton*>(on)->isChecked());
        for (const char* off : {"id216", "id222", "id223"})
            EXPECT_FALSE(e.findChild<QPushButton*>(off)->isChecked());
        Edit(e, "id224")->setText("ANNA-LENA");
        Click(e, "id1");
    });
    // Edits the first row with the handler above. "ANNA-LENA" has nine characters, and only the
    // first eight, "ANNA-LEN", reach the module.
    d->OnListCommand(qa::kCmdEdit, list->topLevelItem(0));
    // Add new: an employee number past 16 bits and no PIN.
    TypeUser("70000", "", "NEW", {"id222", "id216"});  // All, then B off
    d->OnListCommand(qa::kCmdAddNew, nullptr);
    // The row keeps the typed 70000, while the record stores only its low 16 bits: 70000 - 65536 =
    // 4464 = 0x1170, written as 0x70, 0x11.
    EXPECT_EQ(Rows(list).back(), "70000||A-CDEFGH (253)|NEW");
    // OK writes the table and closes the dialog. The table is 512 bytes, 32 records of 16 bytes.
    Click(*d, "id1");
    EXPECT_FALSE(d->isVisible());
    // The write packs the records: BO moves from 0x0C20 to 0x0C10, and its in-use byte 0x01
    // becomes 0xFF.
    const Bytes table = m.ReadMemory(0x0C00, 512);
    EXPECT_EQ(
        Bytes(table.begin(), table.begin() + 48),
        (Bytes{0xFF, 42,   0,    9,   '1', '2', '3', '4', 'A', 'N', 'N',  'A', '-', 'L', 'E', 'N',
               0xFF, 0x34, 0x12, 11,  0,   0,   0,   0,   'B', 'O', 0xE4, 0,   0,   0,   0,   0,
               0xFF, 0x70, 0x11, 253, 0,   0,   0,   0,   'N', 'E', 'W',  0,   0,   0,   0,   0}));
    EXPECT_EQ(Bytes(table.begin() + 48, table.end()), Bytes(512 - 48, 0));
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(UsersDlgTest, SixtyFourUsersOfAQA411AndASixtyFifthThatIsNotWritten) {
    sim::CSimModule& m = engine_.Sim().AddModule("QA411", 0x2000);
    // QA411 tables start at 0xF000 and hold 64 records of 16 bytes, so they end at 0xF400.
    for (int i = 0; i < 64; ++i)
        m.SetUser(i, {static_cast<uint16_t>(100 + i), "U" + std::to_string(i)});
    auto d = Open("QA411");
    ASSERT_EQ(d->Items().size(), 64u);
    TypeUser("999", "9999", "LAST");
    d->OnListCommand(qa::kCmdAddNew, nullptr);
    EXPECT_EQ(d->Items().size(), 65u);
    Click(*d, "id1");
    // Record 63 holds employee 100 + 63 = 163. The 65th user, added last, stays in the list but is
    // not written.
    const Bytes last = m.ReadMemory(0xF000 + 63 * 16, 16);
    EXPECT_EQ(last[1] | last[2] << 8, 163);
    EXPECT_EQ(m.ReadMemory(0xF400, 16), Bytes(16, 0));  // nothing past the table
}

TEST_F(UsersDlgTest, AnotherLibrarysTypeHasNoTableAndNothingIsReadOrWritten) {
    sim::CSimModule& m = engine_.Sim().AddModule("QA310", 0x2000);
    m.SetUser(0, {7, "ANNA"});
    // QA310 is not in the QA410 library. Open gives a "No support" box, the placeholder row stays,
    // and OK neither reads nor writes: the 0xFF that SetUser placed at 0x0C00 is still there.
    auto d = Open("QA310", qa::kQA410Library);
    EXPECT_EQ(boxes_.Texts(), Strings{"No support"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "RPName");
    EXPECT_EQ(Rows(d->List()), Strings{"Wait...|||"});
    Click(*d, "id1");
    EXPECT_TRUE(MemoryReads(m).empty());
    EXPECT_EQ(m.ReadMemory(0x0C00, 1), Bytes{0xFF});
    // The same type in its own library has a table.
    auto own = Open("QA310", qa::kQA310Library);
    EXPECT_EQ(own->windowTitle(), "Userss in QA310 with address 2000.");
    EXPECT_EQ(own->Items().size(), 1u);
}

TEST_F(UsersDlgTest, ViewModeMasksThePinsAndSavesNothing) {
    sim::CSimModule& m = engine_.Sim().AddModule("QA410", 0x2000);
    m.WriteMemory(0x0C00, {0xFF, 42, 0, 1, '1', '2', '3', '4', 'A', 'N', 'N', 'A'});
    m.WriteMemory(0x0C10, {0xFF, 43, 0, 1, 0, 0, 0, 0, 'B', 'O'});
    ini_.SetPassword("Secret");
    // Pressing Escape on the login that opens first leaves the users dialog in view mode.
    support_test::WhenModal([](QWidget& login) { QTest::keyClick(&login, Qt::Key_Escape); });
    auto d = Open("QA410");
    EXPECT_TRUE(d->ViewMode());
    // A PIN shows as "****" in view mode; an empty PIN stays empty.
    EXPECT_EQ(Rows(d->List()), (Strings{"42|****|A------- (1)|ANNA", "43||A------- (1)|BO"}));
    EXPECT_FALSE(d->findChild<QPushButton*>("id1")->isEnabled());
    EXPECT_TRUE(d->ListMenuEntries(nullptr).empty());
    EXPECT_TRUE(d->ListMenuEntries(d->List()->topLevelItem(0)).empty());
    // Neither delete all nor OK changes anything in view mode. No request with command 0x0B, the
    // command the test below counts as a write, is sent.
    d->OnListCommand(qa::kCmdDeleteAll, nullptr);
    d->OnOK();
    EXPECT_EQ(m.ReadMemory(0x0C00, 8), (Bytes{0xFF, 42, 0, 1, '1', '2', '3', '4'}));
    for (const auto& r : engine_.Requests()) EXPECT_NE(BusFrame::Command(r.data()), 0x0B);

    // An accepted login shows them.
    support_test::WhenModal([](QWidget& login) {
        // The stored password is "Secret" and the typed "secret" is accepted, so the PINs show in
        // full.
        QTest::keyClicks(Edit(login, "id207"), "secret");
        Click(login, "id1");
    });
    auto edit = Open("QA410");
    EXPECT_EQ(Rows(edit->List()).front(), "42|1234|A------- (1)|ANNA");
}

TEST_F(UsersDlgTest, FailuresAreToldAndOnlyATableThatWasReadIsWrittenBack) {
    // What the module holds: two operators, and what the table holds after "Ok".
    const Bytes anna{0xFF, 7, 0, 0, 0, 0, 0, 0, 'A', 'N', 'N', 'A', 0, 0, 0, 0};
    const Bytes bo{0xFF, 8, 0, 0, 0, 0, 0, 0, 'B', 'O', 0, 0, 0, 0, 0, 0};
    const Bytes eva{0xFF, 5, 0, 0, 0, 0, 0, 0, 'E', 'V', 'A', 0, 0, 0, 0, 0};
    enum class Read { Works, Fails, NoEngine };
    struct Case {
        Read read;
        bool typed;  // the user tries to add EVA
        const char* box;
        std::vector<Bytes> after;
    };
    const Case cases[] = {
        {Read::Works, false, nullptr, {anna, bo}},
        {Read::Works, true, nullptr, {anna, bo, eva}},
        {Read::Fails, false, "Module Error", {anna, bo}},
        {Read::Fails, true, "Module Error", {anna, bo}},
        {Read::NoEngine, false, "Server Error", {anna, bo}},
        {Read::NoEngine, true, "Server Error", {anna, bo}},
    };
    // Each case gets a new module at a new address, so no case sees what an earlier one wrote. The
    // first case uses 0x2001.
    uint16_t address = 0x2000;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "read " << static_cast<int>(c.read) << " typed "
                                        << c.typed);
        boxes_.Clear();
        sim::CSimModule& m = engine_.Sim().AddModule("QA410", ++address);
        m.SetUser(0, {7, "ANNA"});
        m.SetUser(1, {8, "BO"});
        // Only the read inside Load fails. Silence and unreachability are both reset right after
        // Load, so a write from OnOK would reach the module.
        m.SetSilent(c.read == Read::Fails);
        engine_.SetUnreachable(c.read == Read::NoEngine);
        auto d = std::make_unique<qa::CUsersDlg>(nullptr, qa::kQA410Library);
        d->address = address;
        d->rpName = "QA410";
        d->OnInitDialog();
        d->Load();
        m.SetSilent(false);
        engine_.SetUnreachable(false);
        // A silent module is told as "Module Error" and an unreachable engine as "Server Error".
        // Both leave the placeholder row.
        EXPECT_EQ(boxes_.Texts(), c.box ? Strings{c.box} : Strings{});
        if (c.box) {
            EXPECT_EQ(Rows(d->List()), Strings{"Wait...|||"});
            EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
        }
        // "Add new" (and "Edit" on the "Wait..." item) only on a table that was read.
        const bool read = c.read == Read::Works;
        EXPECT_EQ(d->ListMenuEntries(nullptr).empty(), !read);
        EXPECT_EQ(d->ListMenuEntries(d->List()->topLevelItem(0)).empty(), !read);
        // The edit handler is only set up when a dialog can open. On an unread table, the add-new
        // command below must do nothing.
        if (c.typed && read) TypeUser("5", "", "EVA");
        if (c.typed) d->OnListCommand(qa::kCmdAddNew, nullptr);
        // OK accepts the dialog even after a failed read; it just writes nothing.
        d->OnOK();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        Bytes expected;
        for (const Bytes& user : c.after) expected.insert(expected.end(), user.begin(), user.end());
        // Checks the records and one more record of zeros after them. A written table is packed
        // and zero-filled, and a table not written keeps what SetUser put there.
        EXPECT_EQ(m.ReadMemory(0x0C00, expected.size() + 16), [&] {
            Bytes e = expected;
            e.resize(expected.size() + 16, 0);
            return e;
        }());
        // Counts requests with command 0x0B. There must be some exactly when the table was read.
        int writes = 0;
        for (const auto& r : m.Requests()) writes += r.command == 0x0B;
        EXPECT_EQ(writes > 0, read);
    }
}

TEST_F(UsersDlgTest, ListMenusAndTheDeleteAllQuestion) {
    sim::CSimModule& m = engine_.Sim().AddModule("QA410", 0x2000);
    m.SetUser(0, {7, "ANNA"});
    m.SetUser(1, {8, "BO"});
    auto d = Open("QA410");
    // The menu on empty space offers two commands. The menu on an item puts two more in front of
    // the one both menus share, 106.
    EXPECT_EQ(MenuIds(d->ListMenuEntries(nullptr)), (std::vector<int>{104, 106}));
    EXPECT_EQ(MenuIds(d->ListMenuEntries(d->List()->topLevelItem(0))),
              (std::vector<int>{105, 107, 106}));
    d->OnListCommand(qa::kCmdDelete, d->List()->topLevelItem(0));
    EXPECT_EQ(d->Items().size(), 1u);
    // Answering "No" keeps the remaining user; the next question is answered "Yes" and clears the
    // list.
    boxes_.QueueAnswer(platform::IDNO);
    d->OnListCommand(qa::kCmdDeleteAll, nullptr);
    EXPECT_EQ(d->Items().size(), 1u);
    boxes_.QueueAnswer(platform::IDYES);
    d->OnListCommand(qa::kCmdDeleteAll, nullptr);
    EXPECT_TRUE(d->Items().empty());
    EXPECT_EQ(boxes_.Boxes()[0].text, "Do you want to DELETE all users ?");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Delete All Users");
    EXPECT_EQ(boxes_.Boxes()[0].flags & platform::MB_TYPEMASK, platform::MB_YESNO);
    // Cancel writes nothing.
    Click(*d, "id2");
    // Cancel ("id2") closes without writing, so the first record is still in use although the list
    // was emptied.
    EXPECT_EQ(m.ReadMemory(0x0C00, 1), Bytes{0xFF});
}

TEST(UserEditDlgTest, EveryGroupChangeShowsAllTenButtons) {
    support_test::EnsureQtApplication();
    qa::CUserEditDlg d(nullptr, "Add new user");
    d.OnInitDialog();
    // Builds one character per button, in the order All, None, A to H, with '1' for checked.
    auto checked = [&d] {
        std::string s;
        for (const char* id : {"id222", "id223", "id212", "id216", "id218", "id220", "id213",
                               "id217", "id219", "id221"})
            s += d.findChild<QPushButton*>(id)->isChecked() ? '1' : '0';
        return s;
    };
    // A new user starts with no groups, so only None is checked.
    EXPECT_EQ(checked(), "0100000000");  // None
    struct Step {
        const char* button;
        uint8_t mask;
        const char* shown;  // All, None, A..H
    };
    // A on gives 0x01, and D on adds 0x08 for 0x09. All gives 0xFF and checks All too. H off gives
    // 0x7F and unchecks All. None clears everything, and a second None changes nothing.
    for (const Step s : {Step{"id212", 0x01, "0010000000"}, Step{"id220", 0x09, "0010010000"},
                         Step{"id222", 0xFF, "1011111111"}, Step{"id221", 0x7F, "0011111110"},
                         Step{"id223", 0x00, "0100000000"}, Step{"id223", 0x00, "0100000000"}}) {
        Click(d, s.button);
        EXPECT_EQ(d.Groups(), s.mask) << s.button;
        EXPECT_EQ(checked(), s.shown) << s.button;
    }
    // A name the module cannot store is refused and the dialog stays.
    platform::MessageBoxRecorder boxes;
    d.show();
    // A character the module cannot store is refused with an "Error" box. By contrast, the 0xE4
    // byte above lists as "ä".
    Edit(d, "id224")->setText(QString::fromUtf8("\u0416"));
    Click(d, "id1");
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Error");
}

// ---- job numbers ------------------------------------------------------------------------

class JobNumbersDlgTest : public UsersDlgTest {
protected:
    // The job numbers dialog loads after it shows. Right after show only "Wait..." is listed, so
    // OpenJobs waits until LoadRan says the load has finished.
    std::unique_ptr<qa::CJobNumbersDlg> OpenJobs() {
        auto d = std::make_unique<qa::CJobNumbersDlg>(nullptr);
        d->address = 0x2000;
        d->rpName = "QA410";
        d->OnInitDialog();
        d->show();
        EXPECT_EQ(Rows(d->List()), Strings{"Wait..."});
        EXPECT_TRUE(support_test::ProcessQtEventsUntil([&] { return d->LoadRan(); }));
        return d;
    }
};

TEST_F(JobNumbersDlgTest, NumbersAreLoadedAndSavedCutToEightCharacters) {
    sim::CSimModule& m = engine_.Sim().AddModule("QA410", 0x2000);
    // The second entry begins with a zero byte, so it counts as empty and is skipped, despite the
    // 'x' after that byte.
    m.WriteMemory(0x0E00, {'W', 'O', '-', '1', 0,   0,   0,   0,   0,   'x', 0,   0,
                           0,   0,   0,   0,   '1', '2', '3', '4', '5', '6', '7', '8'});
    auto d = OpenJobs();
    EXPECT_EQ(d->windowTitle(), "Job numbers in QA410 with address 2000.");
    EXPECT_EQ(d->List()->headerItem()->text(0), "Job Number");
    EXPECT_EQ(Rows(d->List()), (Strings{"WO-1", "12345678"}));
    support_test::WhenModal([](QWidget& e) {
        EXPECT_EQ(e.objectName(), "id208");
        EXPECT_EQ(e.windowTitle(), "Add new jobno");
        Edit(e, "id221")->setText("0123456789");
        Click(e, "id1");
    });
    // "0123456789" is added, and only "01234567" is written.
    d->OnListCommand(qa::kCmdAddNew, nullptr);
    support_test::WhenModal([](QWidget& e) {
        EXPECT_EQ(e.windowTitle(), "Edit jobno");
        EXPECT_EQ(Edit(e, "id221")->text(), "WO-1");
        Edit(e, "id221")->setText("WO-2");
        Click(e, "id1");
    });
    d->OnListCommand(qa::kCmdEdit, d->List()->topLevelItem(0));
    Click(*d, "id1");
    EXPECT_FALSE(d->isVisible());
    const Bytes list = m.ReadMemory(0x0E00, 512);
    // The entries are written packed: WO-2, then 12345678, then the new 01234567. A full
    // eight-character entry has no terminator.
    EXPECT_EQ(std::string(list.begin(), list.begin() + 24), std::string("WO-2\0\0\0\0"
                                                                        "1234567801234567",
                                                                        24));
    EXPECT_EQ(Bytes(list.begin() + 24, list.end()), Bytes(512 - 24, 0));
}

// In view mode the list can still be changed, but OK is disabled and only Cancel closes the
// dialog.
TEST_F(JobNumbersDlgTest, ViewModeEditsTheListButCannotSave) {
    sim::CSimModule& m = engine_.Sim().AddModule("QA410", 0x2000);
    m.WriteMemory(0x0E00, {'W', 'O', '-', '1'});
    ini_.SetPassword("Secret");
    support_test::WhenModal([](QWidget& login) { QTest::keyClick(&login, Qt::Key_Escape); });
    auto d = OpenJobs();
    EXPECT_FALSE(d->findChild<QPushButton*>("id1")->isEnabled());
    EXPECT_TRUE(d->findChild<QPushButton*>("id2")->isEnabled());
    d->OnListCommand(qa::kCmdDelete, d->List()->topLevelItem(0));
    EXPECT_TRUE(d->Items().empty());
    // Clicking the disabled OK does nothing; Cancel then leaves the module as it was.
    Click(*d, "id1");  // disabled: nothing
    Click(*d, "id2");
    EXPECT_EQ(m.ReadMemory(0x0E00, 4), (Bytes{'W', 'O', '-', '1'}));
}

TEST_F(JobNumbersDlgTest, AListThatWasNotReadOffersNoMenuAndWritesNothing) {
    sim::CSimModule& m = engine_.Sim().AddModule("QA410", 0x2000);
    m.WriteMemory(0x0E00, {'W', 'O', '-', '1'});
    for (const bool noEngine : {false, true}) {
        SCOPED_TRACE(noEngine ? "no engine" : "module silent");
        boxes_.Clear();
        // Each pass fails the read in a different way: the first with a silent module, the second
        // with an unreachable engine.
        m.SetSilent(!noEngine);
        engine_.SetUnreachable(noEngine);
        auto d = OpenJobs();
        m.SetSilent(false);
        engine_.SetUnreachable(false);
        // Unlike the users dialog, both kinds of failure are told here as "Server Error", with one
        // box each.
        EXPECT_EQ(boxes_.Texts(), Strings{"Server Error"});
        EXPECT_EQ(Rows(d->List()), Strings{"Wait..."});
        EXPECT_TRUE(d->ListMenuEntries(nullptr).empty());
        EXPECT_TRUE(d->ListMenuEntries(d->List()->topLevelItem(0)).empty());
        d->OnListCommand(qa::kCmdAddNew, nullptr);  // not offered: no dialog opens
        Click(*d, "id1");
        EXPECT_FALSE(d->isVisible());
        // No write happened: the bytes after "WO-1" are still zero.
        EXPECT_EQ(m.ReadMemory(0x0E00, 8), (Bytes{'W', 'O', '-', '1', 0, 0, 0, 0}));
        EXPECT_EQ(boxes_.Count(), 1u);
    }
    // Across both passes, no request carries the command counted above as a write.
    for (const auto& r : m.Requests()) EXPECT_NE(r.command, 0x0B);
    // A list that was read and then cannot be written says so.
    boxes_.QueueAnswer(platform::IDYES);
    auto failing = OpenJobs();
    // The engine becomes unreachable only after the load, so only the write fails.
    engine_.SetUnreachable(true);
    failing->OnListCommand(qa::kCmdDeleteAll, nullptr);
    EXPECT_EQ(boxes_.Boxes().back().text, "Do you want to DELETE all job numbers ?");
    EXPECT_EQ(boxes_.Boxes().back().caption, "Delete All Job Numbers");
    // The failed write is told as "Server Error", and the dialog still closes.
    Click(*failing, "id1");
    EXPECT_EQ(boxes_.Texts().back(), "Server Error");
    EXPECT_FALSE(failing->isVisible());
}

// ---- the control's commands and screenshots ----------------------------------------------

TEST_F(UsersDlgTest, TheControlsCommandsOpenTheDialogs) {
    engine_.Sim().AddModule("QA410", 0x2000).SetUser(0, {7, "ANNA"});
    qa::CQA410Ctrl c(nullptr);
    c.SetAddress(0x2000);
    c.SetRPName("QA410");
    struct Case {
        int command;
        const char* dialog;
    };
    // Each menu command must open a modal with the given object name. Escape closes each one
    // before the next command runs.
    for (const Case cs : {Case{103, "id204"}, Case{109, "id214"}, Case{108, "id206"}}) {
        std::string opened;
        support_test::WhenModal([&](QWidget& d) {
            opened = d.objectName().toStdString();
            QTest::keyClick(&d, Qt::Key_Escape);
        });
        c.RunMenuCommand(cs.command);
        EXPECT_EQ(opened, cs.dialog);
    }
}

TEST_F(UsersDlgTest, Screenshots) {
    sim::CSimModule& m = engine_.Sim().AddModule("QA410", 0x2000);
    m.WriteMemory(0x0C00, {0xFF, 42, 0, 9, '1', '2', '3', '4', 'A', 'N', 'N', 'A'});
    m.WriteMemory(0x0C10, {0xFF, 43, 0, 0xFF, '5', '5', '5', '5', 'B', 'O'});
    m.WriteMemory(0x0E00, {'W', 'O', '-', '1', 0, 0, 0, 0, '2', '0', '2', '4', '-', '0', '0', '7'});
    auto users = Open("QA410");
    EXPECT_TRUE(controls_test::CheckedScreenshot(*users, printer_test::ScreenshotFolder(),
                                                 "control_qa410_users"));
    qa::CUserEditDlg edit(nullptr, "Edit user");
    edit.user = {42, "1234", 9, "ANNA"};
    edit.OnInitDialog();
    edit.show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(edit, printer_test::ScreenshotFolder(),
                                                 "control_qa410_user_edit"));
    auto jobs = std::make_unique<qa::CJobNumbersDlg>(nullptr);
    jobs->address = 0x2000;
    jobs->rpName = "QA410";
    jobs->OnInitDialog();
    jobs->show();
    // Waits for the load to finish first, or the screenshot would show the "Wait..." row.
    ASSERT_TRUE(support_test::ProcessQtEventsUntil([&] { return jobs->LoadRan(); }));
    EXPECT_TRUE(controls_test::CheckedScreenshot(*jobs, printer_test::ScreenshotFolder(),
                                                 "control_qa410_jobnumbers"));
}

}  // namespace
