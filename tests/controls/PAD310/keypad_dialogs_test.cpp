// The keypad's fast menu and properties against simulated keypads behind the
// engine double: what reaches the module's memory and menu entries, what the
// dialogs show when read back, an older keypad without the three menu
// entries, view mode, every stage that can fail, and the properties opened
// from the control's own popup menu.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/PAD310/fast_menu_dlg.h"
#include "controls/PAD310/keypad_ctrl.h"
#include "controls/PAD310/keypad_memory.h"
#include "controls/PAD310/pad_properties_dlg.h"
#include "controls/framework/control_drawing.h"
#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDRETRY;
using platform::IDYES;
using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

// kPad keeps every simulated default.
constexpr uint16_t kPad = 0x3000;
constexpr uint16_t kOlder = 0x3001;  // knows none of 0x0010, 0x0801 and 0x0803
// Selector of module memory requests; kMemoryRead and kMemoryWrite are its two commands. Helpers
// below count and drop memory traffic by them, apart from menu entries.
constexpr uint16_t kMemory = 0x0802;
constexpr uint8_t kMemoryRead = 0x0A;
constexpr uint8_t kMemoryWrite = 0x0B;

// Widgets are found by object name, "id" followed by the resource number: Id(205) is "id205".
QString Id(int id) {
    return QString("id%1").arg(id);
}

class KeypadDialogsTest : public ::testing::Test {
protected:
    // Two simulated keypads share one engine double. kPad answers everything. kOlder answers the
    // three menu codes with Unknown, so the dialogs must treat those entries as missing rather
    // than as failures.
    void SetUp() override {
        support_test::EnsureQtApplication();
        // The simulator adds this keypad with its default settings and memory.
        engine_.Sim().AddModule("PAD310", kPad);
        sim::ModuleConfig older;
        older.type = "PAD310";
        older.address = kOlder;
        for (uint16_t code : {pad::kMenuTimeout, pad::kMenuSphere, pad::kMenuSpeed}) {
            sim::SettingValue unknown;
            unknown.answer = sim::SettingAnswer::Unknown;
            older.settings[code] = unknown;
        }
        engine_.Sim().AddModule(older);
    }
    // Only the two addresses added in SetUp are passed here.
    sim::CSimModule& Keypad(uint16_t address) { return *engine_.Sim().FindModule(address); }
    // The menu codes (not memory) the keypad heard written, in order.
    std::vector<uint16_t> MenuWrites(uint16_t address) {
        // Memory requests use CMD_WRITE_SETTING too, so they are excluded by selector, leaving
        // only menu codes.
        std::vector<uint16_t> codes;
        for (const auto& r : Keypad(address).Requests())
            if (r.command == CMD_WRITE_SETTING && r.selector != kMemory)
                codes.push_back(r.selector);
        return codes;
    }
    // Each matching request adds the bool's 0 or 1.
    int MemoryWrites(uint16_t address) {
        int n = 0;
        for (const auto& r : Keypad(address).Requests())
            n += r.selector == kMemory && r.command == kMemoryWrite;
        return n;
    }
    Bytes Memory(uint16_t address, uint32_t at, size_t count) {
        return Keypad(address).ReadMemory(at, count);
    }
    // Queues one lost request matching selector and command; skip chooses which of the matching
    // requests is lost, and the tests that lose the first one pass 0.
    void Drop(uint16_t address, uint16_t selector, uint8_t command, int skip) {
        sim::RequestDrop drop(1);
        drop.selector = selector;
        drop.command = command;
        drop.skip = skip;
        Keypad(address).DropRequests(drop);
    }

    // Runs OnInitDialog but not Load, so the list holds only its "Wait..." row until a test calls
    // Load.
    std::unique_ptr<pad::CFastMenuDlg> FastMenu(uint16_t address = kPad) {
        auto d = std::make_unique<pad::CFastMenuDlg>(nullptr);
        d->address = address;
        d->rpName = "PAD310";
        d->OnInitDialog();
        return d;
    }
    // Stops before OnInitDialog, so failure tests can call it themselves and check its result;
    // OpenProperties expects success.
    std::unique_ptr<pad::CPadPropertiesDlg> Properties(uint16_t address = kPad) {
        auto d = std::make_unique<pad::CPadPropertiesDlg>(nullptr);
        d->address = address;
        d->rpName = "PAD310";
        return d;
    }
    std::unique_ptr<pad::CPadPropertiesDlg> OpenProperties(uint16_t address = kPad) {
        auto d = Properties(address);
        EXPECT_TRUE(d->OnInitDialog());
        return d;
    }
    // Adds an item through the list's menu and the item dialog.
    static void AddItem(pad::CFastMenuDlg& d, const std::string& code, const char* info,
                        const char* pin) {
        // WhenModal is armed before the command opens the item dialog modally. id203 names both
        // the item dialog and its code edit.
        support_test::WhenModal([&](QWidget& item) {
            EXPECT_EQ(item.objectName(), "id203");
            EXPECT_EQ(item.windowTitle(), "Add / Edit Fast Menu Item");
            controls_test::Edit(item, "id203")->setText(QString::fromStdString(code));
            controls_test::Edit(item, "id204")->setText(info);
            controls_test::Edit(item, "id205")->setText(pin);
            controls_test::Click(item, "id1");
        });
        // QPoint(-1, -1) points at no row; adding needs none.
        d.RunListCommand(pad::kCmdAddItem, QPoint(-1, -1));
    }
    // Each row is joined as code|info|pin so whole lists compare in one check.
    static Strings Rows(QWidget& d) {
        Strings rows;
        auto* list = d.findChild<QTreeWidget*>("id202");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* item = list->topLevelItem(i);
            rows.push_back(
                (item->text(0) + "|" + item->text(1) + "|" + item->text(2)).toStdString());
        }
        return rows;
    }
    static QLineEdit* Field(QWidget& d, int id) { return d.findChild<QLineEdit*>(Id(id)); }
    static QCheckBox* Box(QWidget& d, int id) { return d.findChild<QCheckBox*>(Id(id)); }
    static QComboBox* Speed(QWidget& d) { return d.findChild<QComboBox*>("id226"); }
    static bool Enabled(QWidget& d, int id) { return d.findChild<QWidget*>(Id(id))->isEnabled(); }

    testing_support::TempRunDir run_;
    controls_test::CIniFolder ini_;
    platform::MessageBoxRecorder boxes_;
    fake::EngineDouble engine_;
};

// ---- fast menu ------------------------------------------------------------------------

TEST_F(KeypadDialogsTest, ThreeFastMenuItemsWriteThreeEntriesAndAnEndAndReadBackTheSame) {
    auto d = FastMenu();
    EXPECT_EQ(d->windowTitle(), "Fast menu for PAD310 3000");
    // Before Load the list holds only a placeholder row with empty info and PIN.
    EXPECT_EQ(Rows(*d), Strings{"Wait...||"});
    ASSERT_TRUE(d->Load());
    EXPECT_TRUE(Rows(*d).empty());  // a keypad as it leaves the factory
    AddItem(*d, "20000220", "Print All", "1234");
    AddItem(*d, "00010002", "Two", "12");
    AddItem(*d, "2000022a", "Tank report", "");
    EXPECT_EQ(Rows(*d),
              (Strings{"20000220|Print All|1234", "00010002|Two|12", "2000022a|Tank report|"}));
    // OnOK writes the list into the keypad's memory at kFastMenu; each entry takes 32 bytes.
    d->OnOK();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    const Bytes menu = Memory(kPad, pad::kFastMenu, pad::kFastMenuSize);
    // entry(n) slices bytes 32*n to 32*n+31.
    auto entry = [&](int n) { return Bytes(menu.begin() + 32 * n, menu.begin() + 32 * n + 32); };
    // A code is stored as two little-endian 16-bit halves, high half first. "20000220" gives
    // 0x2000 as 00 20, then 0x0220 as 20 02. The PIN follows, zero-filled up to byte 16, where the
    // info text starts, space-padded to 16.
    Bytes first{0x00, 0x20, 0x20, 0x02, '1', '2', '3', '4', 0, 0, 0, 0, 0, 0, 0, 0};
    for (char c : std::string("Print All       ")) first.push_back(static_cast<uint8_t>(c));
    EXPECT_EQ(entry(0), first);
    // The two-character PIN ends with a zero byte.
    EXPECT_EQ(Bytes(menu.begin() + 32, menu.begin() + 40),
              (Bytes{0x01, 0x00, 0x02, 0x00, '1', '2', 0, 0}));
    // Lowercase hex is accepted: "2000022a" puts 0x022A in the third entry's low half.
    EXPECT_EQ(platform::ReadLe16(&menu[64 + 2]), 0x022A);
    // The fourth entry's first code is 0: the list ends there.
    EXPECT_EQ(entry(3), Bytes(32, 0));
    EXPECT_TRUE(boxes_.Texts().empty());

    // Read back, info texts keep their stored space padding and codes show in uppercase hex.
    auto again = FastMenu();
    ASSERT_TRUE(again->Load());
    EXPECT_EQ(Rows(*again),
              (Strings{"20000220|Print All       |1234", "00010002|Two             |12",
                       "2000022A|Tank report     |"}));
}

TEST_F(KeypadDialogsTest, TheListsMenuEditsDeletesAndAddsUpToSixteen) {
    auto d = FastMenu();
    ASSERT_TRUE(d->Load());
    AddItem(*d, "20000220", "Print All", "1");
    AddItem(*d, "20000221", "Print by transno", "");
    d->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d.get()));
    auto* list = d->findChild<QTreeWidget*>("id202");
    const QPoint onFirst = list->visualItemRect(list->topLevelItem(0)).center();
    // A point near the list's bottom, below both rows.
    const QPoint below(5, list->viewport()->height() - 2);
    auto enabled = [&](QPoint at) {
        std::vector<bool> e;
        for (const auto& entry : d->ListMenuEntries(at)) e.push_back(entry.enabled);
        return e;
    };
    const auto entries = d->ListMenuEntries(below);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].id, pad::kCmdEditItem);
    EXPECT_EQ(entries[0].text, "Edit This Item");
    EXPECT_EQ(entries[1].text, "Delete This Item");
    EXPECT_EQ(entries[2].text, "Add New Item");
    // Off a row only Add is enabled; on a row all three are.
    EXPECT_EQ(enabled(below), (std::vector<bool>{false, false, true}));
    EXPECT_EQ(enabled(onFirst), (std::vector<bool>{true, true, true}));

    // Edit shows the item's texts and replaces them.
    std::string shown;
    support_test::WhenModal([&](QWidget& item) {
        shown = (controls_test::Edit(item, "id203")->text() + "|" +
                 controls_test::Edit(item, "id204")->text() + "|" +
                 controls_test::Edit(item, "id205")->text())
                    .toStdString();
        controls_test::Edit(item, "id204")->setText("Print all");
        controls_test::Click(item, "id1");
    });
    d->RunListCommand(pad::kCmdEditItem, onFirst);
    EXPECT_EQ(shown, "20000220|Print All|1");
    EXPECT_EQ(Rows(*d)[0], "20000220|Print all|1");

    // Delete asks first; No keeps the item.
    boxes_.QueueAnswer(IDNO);
    // Answers are consumed in order: the first delete gets No and keeps the item, the second gets
    // Yes.
    boxes_.QueueAnswer(IDYES);
    d->RunListCommand(pad::kCmdDeleteItem, onFirst);
    EXPECT_EQ(Rows(*d).size(), 2u);
    d->RunListCommand(pad::kCmdDeleteItem, onFirst);
    EXPECT_EQ(Rows(*d), Strings{"20000221|Print by transno|"});
    ASSERT_EQ(boxes_.Boxes().size(), 2u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Do you want to delete this item");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Delete??");
    EXPECT_EQ(boxes_.Boxes()[0].flags & 0xF, platform::MB_YESNO);
    // A command greyed where it was asked does nothing.
    d->RunListCommand(pad::kCmdDeleteItem, below);
    EXPECT_EQ(Rows(*d).size(), 1u);

    // The module holds sixteen: a full list takes no more.
    for (int n = 2; n <= 16; ++n) AddItem(*d, "3000000" + std::to_string(n % 10), "x", "");
    EXPECT_EQ(Rows(*d).size(), 16u);
    // A full list greys even Add; on a row, Edit and Delete stay enabled.
    EXPECT_EQ(enabled(QPoint(-1, -1)), (std::vector<bool>{false, false, false}));
    EXPECT_EQ(enabled(onFirst), (std::vector<bool>{true, true, false}));
}

TEST_F(KeypadDialogsTest, AnItemCodeTheFastMenuCannotHoldIsRefused) {
    // Refused: a code whose first four digits are 0000, an empty code, nine digits, and a non-hex
    // digit. Each must give exactly one "PAD" box.
    for (const char* code : {"0000ABCD", "", "12345678A", "20G0"}) {
        SCOPED_TRACE(code);
        boxes_.Clear();
        // No Load is needed, since the code is refused in the item dialog before anything reaches
        // the list.
        pad::CFastMenuDlg d(nullptr);
        bool stayedOpen = false;
        support_test::WhenModal([&](QWidget& item) {
            controls_test::Edit(item, "id203")->setText(code);
            controls_test::Click(item, "id1");
            // After a refused OK the item dialog is still visible; the id2 click then ends its
            // modal loop.
            stayedOpen = item.isVisible();
            controls_test::Click(item, "id2");
        });
        d.RunListCommand(pad::kCmdAddItem, QPoint(-1, -1));
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(d.Items().empty());
        ASSERT_EQ(boxes_.Boxes().size(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].caption, "PAD");
    }
}

// The keypad keeps a fast menu's texts as Latin-1 bytes: an information text
// or PIN with a character outside them is refused in the item dialog, which
// stays open with its field named, and never reaches the list; "é" and "Ø"
// are written as their bytes.
TEST_F(KeypadDialogsTest, AFastMenuTextTheKeypadCannotHoldIsRefusedInTheItemDialog) {
    struct Case {
        const char* info;
        const char* pin;
        const char* refused;  // the field the box names; nullptr: stored
    };
    // The first two rows are refused; the third holds "é" and "Ø", which Latin-1 can hold.
    const Case cases[] = {
        {"\u041C\u0430\u0441\u043B\u043E", "1", "Info"},
        {"Print all", "\u20AC1", "Pin"},
        {"Huile \u00E9", "\u00D81", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        boxes_.Clear();
        auto d = FastMenu();
        ASSERT_TRUE(d->Load());
        bool stayedOpen = false;
        support_test::WhenModal([&](QWidget& item) {
            controls_test::Edit(item, "id203")->setText("20000220");
            controls_test::Edit(item, "id204")->setText(QString::fromUtf8(c.info));
            controls_test::Edit(item, "id205")->setText(QString::fromUtf8(c.pin));
            controls_test::Click(item, "id1");
            stayedOpen = item.isVisible();
            // id2 is clicked only when the dialog stayed open; an accepted item has already closed
            // it.
            if (stayedOpen) controls_test::Click(item, "id2");
        });
        d->RunListCommand(pad::kCmdAddItem, QPoint(-1, -1));
        // Writes are counted before OnOK so the check can tell that OnOK wrote.
        const int writes = MemoryWrites(kPad);
        d->OnOK();
        const Bytes entry = Memory(kPad, pad::kFastMenu, 32);
        if (c.refused) {
            EXPECT_TRUE(stayedOpen);
            EXPECT_TRUE(d->Items().empty());
            EXPECT_EQ(controls_test::RefusedField(boxes_), c.refused);
            EXPECT_EQ(entry, Bytes(32, 0));  // the empty list it was
        } else {
            EXPECT_FALSE(stayedOpen);
            EXPECT_EQ(boxes_.Count(), 0u);
            EXPECT_GT(MemoryWrites(kPad), writes);
            // The PIN "Ø1" is stored as 0xD8, '1', then a zero byte.
            EXPECT_EQ(Bytes(entry.begin() + 4, entry.begin() + 7), (Bytes{0xD8, '1', 0}));
            Bytes info{'H', 'u', 'i', 'l', 'e', ' ', 0xE9};
            info.resize(16, ' ');
            // Info bytes 16 to 31 hold "Huile " with é as 0xE9, space-padded to 16.
            EXPECT_EQ(Bytes(entry.begin() + 16, entry.end()), info);
        }
    }
}

TEST_F(KeypadDialogsTest, FastMenuInViewModeShowsNoPinsAndChangesNothing) {
    // The encoded image is written straight into kFastMenu so Load finds an existing menu.
    pad::FastMenuImage image = pad::EncodeFastMenu(
        {{"20000220", "Print All", "4321"}, {"20000221", "Print by transno", ""}});
    Keypad(kPad).WriteMemory(pad::kFastMenu, Bytes(image.begin(), image.end()));
    // A stored password makes Load show the login. A wrong entry gives the "PasswordError !" box
    // and view mode.
    ini_.SetPassword("Secret");
    support_test::WhenModal([](QWidget& login) {
        QTest::keyClicks(controls_test::Edit(login, "id207"), "wrong");
        controls_test::Click(login, "id1");
    });
    auto d = FastMenu();
    ASSERT_TRUE(d->Load());
    EXPECT_FALSE(d->EditPermission());
    // View mode masks a PIN as "****" but leaves an empty PIN empty.
    EXPECT_EQ(Rows(*d), (Strings{"20000220|Print All       |****", "20000221|Print by transno|"}));
    EXPECT_FALSE(Enabled(*d, 202));
    EXPECT_FALSE(Enabled(*d, 1));
    EXPECT_TRUE(Enabled(*d, 2));
    EXPECT_EQ(boxes_.Texts(), Strings{"PasswordError !"});
    controls_test::Click(*d, "id2");
    // Leaving through id2 in view mode wrote no memory.
    EXPECT_EQ(MemoryWrites(kPad), 0);

    // With the password the PINs show as stored.
    support_test::WhenModal([](QWidget& login) {
        // "secret" opens a "Secret" password, so the comparison ignores case in this row.
        QTest::keyClicks(controls_test::Edit(login, "id207"), "secret");
        controls_test::Click(login, "id1");
    });
    auto open = FastMenu();
    ASSERT_TRUE(open->Load());
    EXPECT_EQ(Rows(*open)[0], "20000220|Print All       |4321");
}

TEST_F(KeypadDialogsTest, FastMenuFailuresOfferRetryOrCancel) {
    // No engine: Cancel ends the dialog.
    engine_.SetUnreachable(true);
    // Each box answer is queued before the call that shows the box.
    boxes_.QueueAnswer(IDCANCEL);
    // Load reports a cancelled failure with false.
    EXPECT_FALSE(FastMenu()->Load());
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Could not connect to server");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "PAD");
    EXPECT_EQ(boxes_.Boxes()[0].flags & 0xF, platform::MB_RETRYCANCEL);
    engine_.SetUnreachable(false);

    // A lost read: Retry reads again, Cancel ends.
    boxes_.Clear();
    // Losing a later read still names stage 1; after Retry, Load succeeds.
    Drop(kPad, kMemory, kMemoryRead, 3);
    boxes_.QueueAnswer(IDRETRY);
    auto d = FastMenu();
    EXPECT_TRUE(d->Load());
    EXPECT_EQ(boxes_.Texts(), Strings{"Error while loading stage[1]"});
    // Losing the first read with Cancel makes Load return false.
    Drop(kPad, kMemory, kMemoryRead, 0);
    boxes_.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(FastMenu()->Load());

    // A lost write: Retry writes again; Cancel closes the dialog.
    boxes_.Clear();
    // d, loaded after its Retry, takes an item and saves it over a lost write.
    AddItem(*d, "20000220", "Print All", "");
    Drop(kPad, kMemory, kMemoryWrite, 5);
    boxes_.QueueAnswer(IDRETRY);
    d->OnOK();
    EXPECT_EQ(boxes_.Texts(), Strings{"Error while saving stage[1]"});
    // After Retry the first entry's high half, 0x2000, is in memory, so the retried save went
    // through.
    EXPECT_EQ(platform::ReadLe16(Memory(kPad, pad::kFastMenu, 2).data()), 0x2000);
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

// ---- properties -------------------------------------------------------------------

TEST_F(KeypadDialogsTest, PropertiesShowAKeypadAsItLeavesTheFactory) {
    // A fresh keypad's values as the dialog shows them, with no box.
    auto d = OpenProperties();
    EXPECT_EQ(d->windowTitle(), "Properties for PAD310 3000");
    EXPECT_EQ(Field(*d, 227)->text(), "60");
    EXPECT_EQ(Field(*d, 225)->text(), "1");
    EXPECT_EQ(Speed(*d)->currentText(), "9600");
    EXPECT_TRUE(d->findChild<QRadioButton*>("id230")->isChecked());
    EXPECT_EQ(Field(*d, 205)->text(), "00000000");
    // The code edit is enabled only while the CODE prompt is chosen.
    EXPECT_FALSE(Enabled(*d, 205));  // only for the CODE prompt
    const char* const texts[] = {"Reel", "PIN", "WO", "Vol"};
    for (int i = 0; i < 4; ++i) {
        // SerialPromptIdsOf maps prompt index 0 to 3 to that prompt's widget ids.
        const pad::SerialPromptIds ids = pad::SerialPromptIdsOf(i);
        EXPECT_FALSE(Box(*d, ids.enableFilter)->isChecked()) << i;
        EXPECT_EQ(Field(*d, ids.filter)->text(), "") << i;
        EXPECT_EQ(Field(*d, ids.prompt)->text(), texts[i]);
        EXPECT_TRUE(Box(*d, ids.block)->isChecked()) << i;
        EXPECT_FALSE(Box(*d, ids.hide)->isChecked()) << i;
    }
    EXPECT_EQ(Speed(*d)->count(), 7);
    EXPECT_EQ(Speed(*d)->itemText(6), "DallasKey");
    EXPECT_TRUE(boxes_.Texts().empty());
    // The CODE prompt opens the code's edit.
    d->findChild<QRadioButton*>("id231")->click();
    // id231 makes DefaultPrompt 2; id230 is prompt 1, as the factory-default test shows.
    EXPECT_EQ(d->DefaultPrompt(), 2);
    EXPECT_TRUE(Enabled(*d, 205));
}

TEST_F(KeypadDialogsTest, ASavedChangeReachesTheKeypadAndReadsBackTheSame) {
    auto d = OpenProperties();
    // Numeric fields take C-style prefixes: "0x10" is 16 and "017" is 15, and both read back in
    // decimal.
    Field(*d, 225)->setText("0x10");
    Field(*d, 227)->setText("017");  // octal
    Speed(*d)->setCurrentText("DallasKey");
    d->findChild<QRadioButton*>("id231")->click();
    Field(*d, 205)->setText("00010002");
    const pad::SerialPromptIds p1 = pad::SerialPromptIdsOf(0);
    const pad::SerialPromptIds p2 = pad::SerialPromptIdsOf(1);
    const pad::SerialPromptIds p4 = pad::SerialPromptIdsOf(3);
    // 34 characters: 33 '0's then a '1'.
    const QString only33 = QString(33, '0') + "1";
    Box(*d, p1.enableFilter)->setChecked(true);
    Field(*d, p1.filter)->setText(only33);
    Field(*d, p2.prompt)->setText("Employee number");
    Box(*d, p2.hide)->setChecked(true);
    Box(*d, p2.decode)->setChecked(true);
    Box(*d, p4.crlf)->setChecked(true);
    Box(*d, p4.block)->setChecked(false);
    d->OnOK();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());

    sim::CSimModule& k = Keypad(kPad);
    // Menu entries go out in this order: time-out, sphere, speed.
    EXPECT_EQ(MenuWrites(kPad), (std::vector<uint16_t>{0x0010, 0x0801, 0x0803}));
    EXPECT_EQ(k.SettingNumber(pad::kMenuTimeout), 15u);
    EXPECT_EQ(k.SettingNumber(pad::kMenuSphere), 16u);
    EXPECT_EQ(k.SettingNumber(pad::kMenuSpeed), 1u);      // DallasKey
    EXPECT_EQ(Memory(kPad, 30, 2), (Bytes{0x00, 0x82}));  // not 2400; Decode 2, CR/LF 4
    EXPECT_EQ(Memory(kPad, 4, 1), Bytes{2});
    // "00010002" is stored like a fast-menu code: 0x0001 as 01 00, then 0x0002 as 02 00.
    EXPECT_EQ(Memory(kPad, 8, 4), (Bytes{0x01, 0x00, 0x02, 0x00}));  // 0x00020001
    Bytes filter1(32, 0);
    filter1[4] = 0x40;  // character 33 only
    EXPECT_EQ(Memory(kPad, 32, 32), filter1);
    // Filters sit at 32 + 32 * prompt. Prompts 2 to 4 have none enabled, so their three 32-byte
    // filters, 96 bytes from 64, are all 0xFF.
    EXPECT_EQ(Memory(kPad, 64, 96), Bytes(96, 0xFF));
    // A prompt record is 24 bytes at 160 + 24 * prompt: zero-padded text up to byte 23, then a
    // flags byte.
    Bytes record2{'E', 'm', 'p', 'l', 'o', 'y', 'e', 'e', ' ', 'n', 'u', 'm', 'b', 'e', 'r'};
    record2.resize(23, 0);
    record2.push_back(0x03);  // Block and Hide
    EXPECT_EQ(Memory(kPad, 160 + 24, 24), record2);
    EXPECT_EQ(Memory(kPad, 160 + 3 * 24 + 23, 1), Bytes{0});  // prompt 4 neither

    // Every changed field reads back from the keypad as it was entered.
    auto again = OpenProperties();
    EXPECT_EQ(Field(*again, 225)->text(), "16");
    EXPECT_EQ(Field(*again, 227)->text(), "15");
    EXPECT_EQ(Speed(*again)->currentText(), "DallasKey");
    EXPECT_TRUE(again->findChild<QRadioButton*>("id231")->isChecked());
    EXPECT_EQ(Field(*again, 205)->text(), "00010002");
    EXPECT_TRUE(Enabled(*again, 205));
    EXPECT_TRUE(Box(*again, p1.enableFilter)->isChecked());
    EXPECT_EQ(Field(*again, p1.filter)->text(), only33);
    EXPECT_EQ(Field(*again, p2.prompt)->text(), "Employee number");
    EXPECT_TRUE(Box(*again, p2.decode)->isChecked());
    EXPECT_TRUE(Box(*again, p4.crlf)->isChecked());
    EXPECT_FALSE(Box(*again, p4.block)->isChecked());

    // 2400 sets the flag byte too; 256 '1's are no filter at all.
    Speed(*again)->setCurrentText("2400");
    Field(*again, p1.filter)->setText(QString(256, '1'));
    again->OnOK();
    EXPECT_EQ(k.SettingNumber(pad::kMenuSpeed), 2400u);
    EXPECT_EQ(Memory(kPad, 30, 1), Bytes{1});
    // An all-ones filter is stored as 32 bytes of 0xFF, the same as an unused filter, so it reads
    // back unchecked and empty.
    EXPECT_EQ(Memory(kPad, 32, 32), Bytes(32, 0xFF));
    auto third = OpenProperties();
    EXPECT_FALSE(Box(*third, p1.enableFilter)->isChecked());
    EXPECT_EQ(Field(*third, p1.filter)->text(), "");
}

// The keypad keeps its prompts as Latin-1 bytes and reads its filters' '1's
// as the codes they accept. A prompt, or the filter of a prompt that uses
// one, with a character outside Latin-1 is refused with its field named
// before anything is written, and the dialog stays open; "é" and "Ø" go as
// their bytes.
TEST_F(KeypadDialogsTest, APromptTheKeypadCannotHoldIsRefusedAndOthersGoByteForByte) {
    struct Case {
        int prompt;   // 0-3
        bool filter;  // the text goes into the filter, its box checked or not
        bool filterOn;
        const char* text;
        const char* refused;  // the field the box names; nullptr: stored
    };
    const Case cases[] = {
        {0, false, false, "PIN \u0416", "Prompt 1"}, {1, true, true, "10\u20221", "Filter 2"},
        {2, false, false, "Vol \u00E9", nullptr},    {3, false, false, "\u00D8L", nullptr},
        {1, true, false, "\u0416", nullptr},  // a filter not in use: never written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes_.Clear();
        auto d = OpenProperties();
        d->show();
        const pad::SerialPromptIds ids = pad::SerialPromptIdsOf(c.prompt);
        Box(*d, ids.enableFilter)->setChecked(c.filterOn);
        Field(*d, c.filter ? ids.filter : ids.prompt)->setText(QString::fromUtf8(c.text));
        // The whole 256-byte area is kept so a refused save can be shown to have written nothing.
        const Bytes held = Memory(kPad, 0, 256);
        const int writes = MemoryWrites(kPad);
        const size_t menuWrites = MenuWrites(kPad).size();
        d->OnOK();
        if (c.refused) {
            EXPECT_EQ(controls_test::RefusedField(boxes_), c.refused);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(MemoryWrites(kPad), writes);
            EXPECT_EQ(MenuWrites(kPad).size(), menuWrites);
            EXPECT_EQ(Memory(kPad, 0, 256), held);
            continue;
        }
        EXPECT_EQ(boxes_.Count(), 0u);
        EXPECT_GT(MemoryWrites(kPad), writes);
        const uint32_t record = 160 + 24 * static_cast<uint32_t>(c.prompt);
        if (c.filter) {
            // A filter not in use is written as all 0xFF whatever its text.
            EXPECT_EQ(Memory(kPad, 32 + 32 * static_cast<uint32_t>(c.prompt), 32), Bytes(32, 0xFF));
        } else {
            // Prompt 2's text has é as 0xE9 and prompt 3's has Ø as 0xD8, zero-padded to 16.
            Bytes text = c.prompt == 2 ? Bytes{'V', 'o', 'l', ' ', 0xE9} : Bytes{0xD8, 'L'};
            text.resize(16, 0);
            EXPECT_EQ(Memory(kPad, record, 16), text);
        }
    }
}

TEST_F(KeypadDialogsTest, AnOlderKeypadShowsNoSupportAndSavesTheRest) {
    // The older keypad's speed comes only from memory byte 30, so setting it to 1 makes the dialog
    // show 2400.
    Keypad(kOlder).WriteMemory(pad::kSpeed2400, {1});
    auto d = OpenProperties(kOlder);
    EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
    for (int id : {225, 227}) {
        EXPECT_EQ(Field(*d, id)->text(), "No support") << id;
        EXPECT_FALSE(Enabled(*d, id)) << id;
    }
    EXPECT_FALSE(Enabled(*d, 228));               // the time-out's label
    EXPECT_EQ(Speed(*d)->currentText(), "2400");  // from memory byte 30
    EXPECT_TRUE(Enabled(*d, 226));
    // Factory default leaves what the keypad lacks as it is.
    d->OnFactoryDefault();
    EXPECT_EQ(Field(*d, 225)->text(), "No support");
    EXPECT_EQ(Field(*d, 227)->text(), "No support");
    Box(*d, pad::SerialPromptIdsOf(2).hide)->setChecked(true);
    d->OnOK();
    EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
    // Only the speed's entry goes out (answered with another code, which is a reply).
    EXPECT_EQ(MenuWrites(kOlder), std::vector<uint16_t>{0x0803});
    EXPECT_EQ(Memory(kOlder, 30, 1), Bytes{1});
    // Prompt index 2 with Hide checked and Block left at its default gives flags 0x03.
    EXPECT_EQ(Memory(kOlder, 160 + 2 * 24 + 23, 1), Bytes{0x03});
}

TEST_F(KeypadDialogsTest, ASpeedTheListLacksIsShownAndWrittenOnlyWhenTheUserPicksAnother) {
    // 38400 is not in the speed list; the dialog must show it as an extra eighth item.
    sim::SettingValue fast;
    platform::WriteLe32(fast.raw.data(), 38400);
    Keypad(kPad).SetSetting(pad::kMenuSpeed, fast);
    Keypad(kPad).WriteMemory(pad::kSpeed2400, {1});
    struct Case {
        const char* picked;  // nothing: the keypad's speed left as it is
        bool factoryDefault;
        uint32_t speed;  // menu 0x0803 afterwards
        uint8_t at2400;  // memory byte 30 afterwards
    };
    // Untouched keeps 38400 and flag 1. Picking 19200 writes it and clears the flag to 0. Factory
    // Default writes 2400 and sets the flag to 1.
    const Case cases[] = {
        {nullptr, false, 38400, 1}, {"19200", false, 19200, 0}, {nullptr, true, 2400, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked ? c.picked : c.factoryDefault ? "Factory Default" : "unchanged");
        auto d = OpenProperties();
        EXPECT_EQ(Speed(*d)->currentText(), "38400");  // shown as the keypad's, not as 1200
        EXPECT_EQ(Speed(*d)->count(), 8);
        if (c.picked) Speed(*d)->setCurrentText(c.picked);
        if (c.factoryDefault) d->OnFactoryDefault();
        d->OnOK();
        EXPECT_EQ(Keypad(kPad).SettingNumber(pad::kMenuSpeed), c.speed);
        EXPECT_EQ(Memory(kPad, pad::kSpeed2400, 1), Bytes{c.at2400});
        // Put back for the next case.
        Keypad(kPad).SetSetting(pad::kMenuSpeed, fast);
        Keypad(kPad).WriteMemory(pad::kSpeed2400, {1});
    }
    // The speed left as it was sent no entry (its flag byte kept its 1 above).
    auto d = OpenProperties();
    const size_t before = MenuWrites(kPad).size();
    d->OnOK();
    const std::vector<uint16_t> all = MenuWrites(kPad);
    // Only entries heard after `before` belong to this OK.
    EXPECT_EQ(std::vector<uint16_t>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end()),
              (std::vector<uint16_t>{0x0010, 0x0801}));
    EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
}

TEST_F(KeypadDialogsTest, FactoryDefaultFillsTheFieldsAndOnlyOkWrites) {
    auto d = OpenProperties();
    d->findChild<QRadioButton*>("id232")->click();
    Field(*d, pad::SerialPromptIdsOf(1).prompt)->setText("Other");
    Box(*d, pad::SerialPromptIdsOf(1).decode)->setChecked(true);
    Box(*d, pad::SerialPromptIdsOf(1).enableFilter)->setChecked(true);
    Field(*d, pad::SerialPromptIdsOf(1).filter)->setText("0101");
    // Factory Default only refills widgets: an unchanged request count shows it sent nothing.
    const size_t heard = Keypad(kPad).Requests().size();
    d->OnFactoryDefault();
    EXPECT_EQ(Keypad(kPad).Requests().size(), heard);
    EXPECT_EQ(d->DefaultPrompt(), 1);
    EXPECT_TRUE(d->findChild<QRadioButton*>("id230")->isChecked());
    // The code edit shows "0" here, not the eight-digit "00000000" of a fresh read.
    EXPECT_EQ(Field(*d, 205)->text(), "0");
    EXPECT_EQ(Field(*d, 225)->text(), "0");
    EXPECT_EQ(Field(*d, 227)->text(), "60");
    EXPECT_EQ(Speed(*d)->currentText(), "2400");
    const char* const texts[] = {"Reel", "PIN", "WO", "Vol"};
    for (int i = 0; i < 4; ++i) {
        const pad::SerialPromptIds ids = pad::SerialPromptIdsOf(i);
        EXPECT_EQ(Field(*d, ids.prompt)->text(), texts[i]);
        EXPECT_EQ(Field(*d, ids.filter)->text(), "");
        for (int off : {ids.crlf, ids.decode, ids.enableFilter, ids.hide})
            EXPECT_FALSE(Box(*d, off)->isChecked()) << off;
        EXPECT_TRUE(Box(*d, ids.block)->isChecked());
    }
    d->OnOK();
    EXPECT_EQ(Keypad(kPad).SettingNumber(pad::kMenuSpeed), 2400u);
    EXPECT_EQ(Keypad(kPad).SettingNumber(pad::kMenuTimeout), 60u);
    EXPECT_EQ(Keypad(kPad).SettingNumber(pad::kMenuSphere), 0u);
    // Byte 30 gets 1 for 2400 and byte 31 is 0.
    EXPECT_EQ(Memory(kPad, 30, 2), (Bytes{1, 0}));
    // The 128 bytes from 32 are the four 32-byte filters, all 0xFF.
    EXPECT_EQ(Memory(kPad, 32, 128), Bytes(128, 0xFF));
}

TEST_F(KeypadDialogsTest, PropertiesInViewModeShowEverythingAndChangeNothing) {
    // Code bytes 34 12 78 56 are two little-endian halves, 0x1234 then 0x5678, shown as
    // "12345678".
    Keypad(kPad).WriteMemory(pad::kCode, {0x34, 0x12, 0x78, 0x56});
    Keypad(kPad).WriteMemory(pad::kDefaultPrompt, {2});
    ini_.SetPassword("Secret");
    // Escape at the login gives view mode and, unlike a wrong password, no box.
    support_test::WhenModal([](QWidget& login) { QTest::keyClick(&login, Qt::Key_Escape); });
    auto d = OpenProperties();
    EXPECT_FALSE(d->EditPermission());
    EXPECT_TRUE(boxes_.Texts().empty());  // [Esc] says nothing
    EXPECT_EQ(Field(*d, 227)->text(), "60");
    EXPECT_EQ(Field(*d, 205)->text(), "12345678");
    EXPECT_TRUE(d->findChild<QRadioButton*>("id231")->isChecked());
    // Every input is greyed in view mode. id2 and the time-out's label, id228, stay enabled.
    std::vector<int> inputs{230, 231, 232, 205, 225, 227, 226, 229, 1};
    for (int i = 0; i < 4; ++i) {
        const pad::SerialPromptIds ids = pad::SerialPromptIdsOf(i);
        for (int id :
             {ids.filter, ids.crlf, ids.enableFilter, ids.decode, ids.prompt, ids.hide, ids.block})
            inputs.push_back(id);
    }
    for (int id : inputs) EXPECT_FALSE(Enabled(*d, id)) << id;
    EXPECT_TRUE(Enabled(*d, 2));
    EXPECT_TRUE(Enabled(*d, 228));
    controls_test::Click(*d, "id2");
    EXPECT_TRUE(MenuWrites(kPad).empty());
    EXPECT_EQ(MemoryWrites(kPad), 0);
}

TEST_F(KeypadDialogsTest, AFailedStageIsReportedByItsNumber) {
    struct Case {
        const char* what;
        uint16_t address;
        uint16_t selector;
        uint8_t command;
        int skip;
        bool saving;
        const char* box;
    };
    // Each row pairs one lost request, picked by selector, command and skip, with the stage its
    // box must name. Speed shares stage 5 whether it comes from the menu entry or, on the older
    // keypad, from the flag byte.
    const Case cases[] = {
        {"default prompt read", kPad, kMemory, kMemoryRead, 0, false,
         "Error while loading stage[1]"},
        {"code read", kPad, kMemory, kMemoryRead, 1, false, "Error while loading stage[2]"},
        {"serial area read", kPad, kMemory, kMemoryRead, 9, false, "Error while loading stage[3]"},
        {"flags read", kPad, kMemory, kMemoryRead, 16, false, "Error while loading stage[4]"},
        {"speed flag read", kOlder, kMemory, kMemoryRead, 0, false, "Error while loading stage[5]"},
        // A menu entry's reply lost on the line is no "No support".
        {"time-out read", kPad, 0x0010, CMD_READ_SETTING, 0, false, "Error while loading stage[8]"},
        {"sphere read", kPad, 0x0801, CMD_READ_SETTING, 0, false, "Error while loading stage[6]"},
        {"speed read", kPad, 0x0803, CMD_READ_SETTING, 0, false, "Error while loading stage[5]"},
        {"time-out write", kPad, 0x0010, CMD_WRITE_SETTING, 0, true, "Error while saving stage[8]"},
        {"sphere write", kPad, 0x0801, CMD_WRITE_SETTING, 0, true, "Error while saving stage[6]"},
        {"speed flag write", kPad, kMemory, kMemoryWrite, 0, true, "Error while saving stage[7]"},
        {"speed write", kPad, 0x0803, CMD_WRITE_SETTING, 0, true, "Error while saving stage[5]"},
        {"default prompt write", kPad, kMemory, kMemoryWrite, 1, true,
         "Error while saving stage[1]"},
        {"code write", kPad, kMemory, kMemoryWrite, 2, true, "Error while saving stage[2]"},
        {"serial area write", kPad, kMemory, kMemoryWrite, 10, true, "Error while saving stage[3]"},
        {"flags write", kPad, kMemory, kMemoryWrite, 17, true, "Error while saving stage[4]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.Clear();
        if (!c.saving) {
            // Cancel ends the dialog; Retry reads everything again.
            Drop(c.address, c.selector, c.command, c.skip);
            boxes_.QueueAnswer(IDCANCEL);
            EXPECT_FALSE(Properties(c.address)->OnInitDialog());
            Drop(c.address, c.selector, c.command, c.skip);
            boxes_.QueueAnswer(IDRETRY);
            EXPECT_TRUE(Properties(c.address)->OnInitDialog());
            // Both the Cancel run and the Retry run name the same stage.
            ASSERT_EQ(boxes_.Texts(), (Strings{c.box, c.box}));
            EXPECT_EQ(boxes_.Boxes()[0].caption, "PAD");
            continue;
        }
        // Retry saves everything again; Cancel closes the dialog.
        auto d = OpenProperties(c.address);
        Drop(c.address, c.selector, c.command, c.skip);
        // Counts time-out writes, which every save sends once per attempt.
        const auto timeouts = [&] {
            int n = 0;
            for (uint16_t code : MenuWrites(c.address)) n += code == 0x0010;
            return n;
        };
        const int before = timeouts();
        boxes_.QueueAnswer(IDRETRY);
        d->OnOK();
        EXPECT_EQ(boxes_.Texts(), Strings{c.box});
        // Retry saves everything again, so one OK gives two time-out writes.
        EXPECT_EQ(timeouts(), before + 2);
        EXPECT_EQ(d->result(), QDialog::Accepted);
        // A fresh dialog for the Cancel half; its single attempt adds one more, before + 3 in all.
        d = OpenProperties(c.address);
        Drop(c.address, c.selector, c.command, c.skip);
        boxes_.QueueAnswer(IDCANCEL);
        d->OnOK();
        EXPECT_EQ(boxes_.Texts(), (Strings{c.box, c.box}));
        EXPECT_EQ(timeouts(), before + 3);
    }
    // Without an engine: "Could not connect to server", Cancel ends.
    boxes_.Clear();
    engine_.SetUnreachable(true);
    boxes_.QueueAnswer(IDCANCEL);
    // With the engine unreachable the box names the connection, not a stage.
    EXPECT_FALSE(Properties()->OnInitDialog());
    ASSERT_EQ(boxes_.Texts(), Strings{"Could not connect to server"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "PAD");
}

// One reply of a menu entry lost on the line: the keypad has the entry, so
// its loading stage failed. Cancel ends the dialog with nothing written;
// Retry reads again, and OK with nothing touched leaves the speed, its flag
// byte, the time-out and the sphere as the keypad had them (never the
// "1200" of memory byte 30, which is 0 for every speed but 2400). A speed of
// a type the PC does not know is no "no such entry" either.
TEST_F(KeypadDialogsTest, ALostMenuReplyFailsItsStageAndNeverPutsAGuessOverTheKeypads) {
    struct Case {
        uint32_t speed;  // menu 0x0803 as the keypad has it
        uint16_t lost;   // the entry whose read is lost once
        const char* box;
    };
    const Case cases[] = {
        {19200, pad::kMenuSpeed, "Error while loading stage[5]"},
        {1, pad::kMenuSpeed, "Error while loading stage[5]"},  // DallasKey
        {19200, pad::kMenuTimeout, "Error while loading stage[8]"},
        {19200, pad::kMenuSphere, "Error while loading stage[6]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.speed) + " " + std::to_string(c.lost));
        sim::CSimModule& k = Keypad(kPad);
        // Speed, time-out and sphere get values different from the defaults, so a fallback guess
        // would show.
        for (auto [code, value] : {std::pair<uint16_t, uint32_t>{pad::kMenuSpeed, c.speed},
                                   {pad::kMenuTimeout, 45},
                                   {pad::kMenuSphere, 3}}) {
            sim::SettingValue v;
            platform::WriteLe32(v.raw.data(), value);
            k.SetSetting(code, v);
        }
        // The flag byte is kept to show OK leaves it as it was.
        const Bytes flagByte = Memory(kPad, pad::kSpeed2400, 1);
        const size_t menuWrites = MenuWrites(kPad).size();
        const int memoryWrites = MemoryWrites(kPad);
        boxes_.Clear();

        Drop(kPad, c.lost, CMD_READ_SETTING, 0);
        boxes_.QueueAnswer(IDCANCEL);
        EXPECT_FALSE(Properties()->OnInitDialog());
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, c.box);
        EXPECT_EQ(boxes_.Boxes()[0].caption, "PAD");
        EXPECT_EQ(boxes_.Boxes()[0].flags & platform::MB_TYPEMASK, platform::MB_RETRYCANCEL);
        EXPECT_EQ(MenuWrites(kPad).size(), menuWrites);
        EXPECT_EQ(MemoryWrites(kPad), memoryWrites);

        // Retry reads again after the first lost reply, so its box joins the one from the Cancel
        // run.
        Drop(kPad, c.lost, CMD_READ_SETTING, 0);
        boxes_.QueueAnswer(IDRETRY);
        auto d = Properties();
        ASSERT_TRUE(d->OnInitDialog());
        // After Retry the keypad's own values show: DallasKey for speed 1, else 19200.
        EXPECT_EQ(Speed(*d)->currentText(), c.speed == 1 ? "DallasKey" : "19200");
        EXPECT_EQ(Field(*d, 227)->text(), "45");
        EXPECT_EQ(Field(*d, 225)->text(), "3");
        // OK with nothing touched must leave speed, flag byte, time-out and sphere as the keypad
        // had them.
        d->OnOK();
        EXPECT_EQ(boxes_.Texts(), (Strings{c.box, c.box}));
        EXPECT_EQ(k.SettingNumber(pad::kMenuSpeed), c.speed);
        EXPECT_EQ(Memory(kPad, pad::kSpeed2400, 1), flagByte);
        EXPECT_EQ(k.SettingNumber(pad::kMenuTimeout), 45u);
        EXPECT_EQ(k.SettingNumber(pad::kMenuSphere), 3u);
    }

    // A speed of a type the PC does not know: the entry exists, so its
    // stage fails rather than taking memory byte 30 for the speed.
    boxes_.Clear();
    // A raw-typed speed entry exists but is not a number the dialog reads.
    sim::SettingValue text;
    text.type = sim::kSettingRaw;
    Keypad(kPad).SetSetting(pad::kMenuSpeed, text);
    const size_t heard = Keypad(kPad).Requests().size();
    boxes_.QueueAnswer(IDCANCEL);
    EXPECT_FALSE(Properties()->OnInitDialog());
    EXPECT_EQ(boxes_.Texts(), Strings{"Error while loading stage[5]"});
    // No memory reads after `heard`: the failed speed read does not fall back to memory byte 30.
    int memoryReads = 0;
    const std::vector<sim::HeardRequest> requests = Keypad(kPad).Requests();
    for (size_t i = heard; i < requests.size(); ++i)
        memoryReads += requests[i].selector == kMemory && requests[i].command == kMemoryRead;
    EXPECT_EQ(memoryReads, 0);
}

TEST_F(KeypadDialogsTest, EveryPropertiesIdNamesAWidgetOfTheKindItsAccessorTakes) {
    pad::CPadPropertiesDlg d(nullptr);
    struct Kind {
        const char* name;
        std::vector<int> ids;
    };
    // The QCheckBox list is filled in the loop below, along with each prompt's two edits.
    std::vector<Kind> kinds{{"QLineEdit", {205, 225, 227}},
                            {"QRadioButton", {230, 231, 232}},
                            {"QComboBox", {226}},
                            {"QPushButton", {229, 1, 2}},
                            {"QLabel", {228}},
                            {"QCheckBox", {}}};
    for (int i = 0; i < 4; ++i) {
        const pad::SerialPromptIds ids = pad::SerialPromptIdsOf(i);
        for (int id : {ids.filter, ids.prompt}) kinds[0].ids.push_back(id);
        for (int id : {ids.crlf, ids.enableFilter, ids.decode, ids.hide, ids.block})
            kinds[5].ids.push_back(id);
    }
    std::vector<std::pair<int, const char*>> expected;
    for (const Kind& kind : kinds)
        for (int id : kind.ids) expected.emplace_back(id, kind.name);
    // Controls() lists the dialog's ids and widget kinds; any id with another kind appears in the
    // result.
    EXPECT_EQ(controls_test::ControlKindMismatches(d.Controls(), expected), Strings{});
}

// Runs `action` on the popup menu once it shows, from inside its own loop.
class CPopupWatcher : public QObject {
public:
    // QMenu's popup runs its own event loop, so a 5 ms timer polls for the active popup from
    // inside it. Stopping the timer first makes the action run once.
    explicit CPopupWatcher(std::function<void(QMenu&)> action) : action_(std::move(action)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                timer_.stop();
                action_(*menu);
            }
        });
        timer_.start(5);
    }

private:
    std::function<void(QMenu&)> action_;
    QTimer timer_;
};

TEST_F(KeypadDialogsTest, TheMenuChoiceRunsWhateverStateCameWhileTheMenuWasOpen) {
    pad::CPAD310Ctrl c(nullptr);
    c.SetAddress(kPad);
    c.SetRPName("PAD310");
    c.OnStatusMessage(controls::POLL_CHANGED, {{1, 0, 0, 0}});
    c.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&c));
    std::vector<std::string> shown;
    CPopupWatcher popup([&](QMenu& menu) {
        for (QAction* a : menu.actions())
            if (!a->isSeparator()) shown.push_back(a->text().toStdString());
        // The keypad drops off the bus while the menu is open: the control
        // would offer no menu now, but the user chose from this one.
        c.OnStatusMessage(controls::POLL_NOT_FOUND, {});
        EXPECT_TRUE(c.ContextMenuEntries().empty());
        for (QAction* a : menu.actions())
            if (a->text() == "Properties") menu.setActiveAction(a);
        // Return triggers the active Properties action, with the menu chosen before the state
        // change.
        QTest::keyClick(&menu, Qt::Key_Return);
    });
    std::string opened;
    support_test::WhenModal([&](QWidget& dialog) {
        opened = dialog.objectName().toStdString() + " " + dialog.windowTitle().toStdString();
        controls_test::Click(dialog, "id2");
    });
    // A right-click on a pixel of the picture (not its key colour).
    QPoint at;
    const QImage* picture = c.CurrentBitmap();
    // Scans row by row for the first pixel that is not the key colour, so the event lands on the
    // picture.
    for (int y = 0; y < picture->height() && at.isNull(); ++y)
        for (int x = 0; x < picture->width() && at.isNull(); ++x)
            if (!controls::IsKeyPixel(*picture, QPoint(x, y))) at = QPoint(x, y);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, c.mapToGlobal(at));
    // sendEvent is synchronous: the popup, the choice and the modal dialog all finish before it
    // returns.
    QApplication::sendEvent(&c, &event);
    EXPECT_EQ(shown, (std::vector<std::string>{"Edit Fast Menu", "Properties", "Change Address",
                                               "Reboot Module"}));
    // The Properties dialog opens although the keypad is now reported not found.
    EXPECT_EQ(opened, "id204 Properties for PAD310 3000");
}

TEST_F(KeypadDialogsTest, ScreenshotsOfTheFastMenuItsItemAndTheProperties) {
    pad::FastMenuImage image = pad::EncodeFastMenu({{"20000220", "Print All", ""},
                                                    {"20000221", "Print by transno", ""},
                                                    {"20000222", "Print by jobno", "4711"}});
    Keypad(kPad).WriteMemory(pad::kFastMenu, Bytes(image.begin(), image.end()));
    auto menu = FastMenu();
    ASSERT_TRUE(menu->Load());
    menu->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu.get()));
    EXPECT_TRUE(controls_test::CheckedScreenshot(*menu, controls_test::ScreenshotFolder(),
                                                 "control_keypad_fastmenu"));
    auto* list = menu->findChild<QTreeWidget*>("id202");
    support_test::WhenModal([](QWidget& item) {
        EXPECT_TRUE(controls_test::CheckedScreenshot(item, controls_test::ScreenshotFolder(),
                                                     "control_keypad_fastmenu_item"));
        controls_test::Click(item, "id2");
    });
    // Opens the third item, the one with PIN 4711, so the item dialog is shown filled in.
    menu->RunListCommand(pad::kCmdEditItem, list->visualItemRect(list->topLevelItem(2)).center());

    Keypad(kPad).WriteMemory(pad::kDefaultPrompt, {2});
    Keypad(kPad).WriteMemory(pad::kCode, {0x01, 0x00, 0x02, 0x00});
    auto properties = OpenProperties();
    Box(*properties, pad::SerialPromptIdsOf(0).enableFilter)->setChecked(true);
    // 48 '0's then ten '1's, so the enabled filter has a visible pattern in the screenshot.
    Field(*properties, pad::SerialPromptIdsOf(0).filter)->setText(QString(48, '0') + "1111111111");
    properties->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(properties.get()));
    EXPECT_TRUE(controls_test::CheckedScreenshot(*properties, controls_test::ScreenshotFolder(),
                                                 "control_keypad_properties"));
}

}  // namespace
