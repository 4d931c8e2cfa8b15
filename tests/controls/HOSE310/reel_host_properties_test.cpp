// The reel host properties against the simulated reel host on the engine
// double: the sphere number, the internal users' PIN slots and the program
// loaded and saved; the user list's menu and the new-PIN dialog; an old host
// that gives no program; hosts of other types; view mode.

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "controls/HOSE310/reel_host_properties_dlg.h"
#include "controls/HOSE310/reel_host_users.h"
#include "controls/framework/module_program.h"
#include "engineclient/bus_frame.h"
#include "platform/bytes/little_endian.h"
#include "platform/ui/message_box.h"
#include "tests/controls/HOSE310/reel_test_support.h"

namespace {

using hose::CReelHostPropertiesDlg;
using platform::IDCANCEL;
using platform::IDOK;
using platform::IDRETRY;
using reel_test::kHost;
using Pins = std::vector<std::string>;

constexpr uint16_t kSphere = 0x0801;
// Slots 0, 2 and 5 used; 5 holds a PIN without its NUL.
constexpr char kSeededUsers[] =
    "Memory.0200=31 32 33 34 00 00 00 00 00 00 00 00 00 00 00 00 "
    "39 38 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
    "35 36 37 38 39 30 31 32\n";

class ReelHostPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    void UseHost(const std::string& lines) {
        host_.reset();
        host_ = std::make_unique<reel_test::CReelHost>("Type=KVNX310\n" + lines);
    }
    sim::CSimModule& Module() { return host_->Module(); }
    std::unique_ptr<CReelHostPropertiesDlg> Dialog(const char* type = "KVNX310") {
        auto d = std::make_unique<CReelHostPropertiesDlg>();
        d->address = kHost;
        d->moduleType = type;
        return d;
    }
    static QLineEdit* Sphere(QWidget& d) { return d.findChild<QLineEdit*>("id216"); }
    static QPlainTextEdit* Program(QWidget& d) { return d.findChild<QPlainTextEdit*>("id217"); }
    static QTreeWidget* List(QWidget& d) { return d.findChild<QTreeWidget*>("id203"); }
    static QString Size(QWidget& d) { return d.findChild<QLabel*>("id218")->text(); }
    static Pins Listed(QWidget& d) {
        Pins texts;
        for (int i = 0; i < List(d)->topLevelItemCount(); ++i)
            texts.push_back(List(d)->topLevelItem(i)->text(0).toStdString());
        return texts;
    }
    std::vector<uint8_t> Users() { return Module().ReadMemory(hose::kUsersMemoryAddress, 64); }
    size_t Heard(uint16_t selector, uint8_t command) {
        size_t n = 0;
        for (auto& r : Module().Requests()) n += r.selector == selector && r.command == command;
        return n;
    }
    size_t ProgramSaves() { return Heard(controls::SELECTOR_PROGRAM, controls::CMD_PROGRAM_SAVE); }
    size_t MemoryWrites() { return Heard(CMD_WRITE_MEMORY.selector, CMD_WRITE_MEMORY.command); }

    controls_test::CIniFolder ini_;
    platform::MessageBoxRecorder boxes_;
    std::unique_ptr<reel_test::CReelHost> host_;
};

TEST_F(ReelHostPropertiesTest, LoadsTheHostAndSavesItsUsersPackedFromSlotZero) {
    UseHost(std::string(kSeededUsers) + "Setting.0801=7\nPlcProgram=LD p1rq OUT p1o\\r\\n\n");
    auto d = Dialog();
    ASSERT_TRUE(d->OnInitDialog());
    EXPECT_EQ(d->windowTitle(), "Host properties");
    EXPECT_EQ(List(*d)->headerItem()->text(0), "User Pin");
    EXPECT_EQ(Sphere(*d)->text(), "7");
    EXPECT_EQ(Listed(*d), Pins({"1234", "98", "56789012"}));
    EXPECT_EQ(Program(*d)->toPlainText(), "LD p1rq OUT p1o\n");
    EXPECT_EQ(Size(*d), "17 bytes");  // CR LF counts as two
    Program(*d)->setPlainText("LD p2rq OUT p2o");
    EXPECT_EQ(Size(*d), "15 bytes");
    Sphere(*d)->setText("0x10");

    d->OnOK();
    EXPECT_EQ(d->result(), IDOK);
    EXPECT_EQ(Module().SettingNumber(kSphere), 16u);
    std::vector<uint8_t> expected(64, 0);
    const char* packed[] = {"1234", "98", "5678"};
    for (size_t slot = 0; slot < 3; ++slot)
        std::copy_n(packed[slot], std::strlen(packed[slot]), expected.begin() + 8 * slot);
    EXPECT_EQ(Users(), expected);
    EXPECT_EQ(Module().Program(), "LD p2rq OUT p2o");
    EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
}

TEST_F(ReelHostPropertiesTest, TheUserListMenuAddsUpToEightAndDeletes) {
    UseHost(kSeededUsers);
    auto d = Dialog();
    ASSERT_TRUE(d->OnInitDialog());
    auto menu = d->UserListMenu(1);
    ASSERT_EQ(menu.size(), 1u);
    EXPECT_EQ(menu[0].text, "Delete User");
    d->OnUserListCommand(menu[0].id, 1);
    EXPECT_EQ(Listed(*d), Pins({"1234", "56789012"}));

    // A six-character PIN is listed whole; an empty one or Cancel adds nothing.
    struct Entry {
        const char* text;
        bool ok;
    };
    for (const Entry& e :
         {Entry{"123456", true}, Entry{"", true}, Entry{"4444", false}, Entry{"2", true},
          Entry{"3", true}, Entry{"4", true}, Entry{"5", true}, Entry{"6", true}}) {
        support_test::WhenModal([&](QWidget& add) {
            EXPECT_EQ(add.windowTitle(), "Add New PIN code");
            add.findChild<QLineEdit*>("id1001")->setText(e.text);
            add.findChild<QPushButton*>(e.ok ? "id1" : "id2")->click();
        });
        menu = d->UserListMenu(-1);
        ASSERT_EQ(menu.size(), 1u);
        EXPECT_EQ(menu[0].text, "Add User");
        ASSERT_TRUE(menu[0].enabled);
        d->OnUserListCommand(menu[0].id, -1);
    }
    EXPECT_EQ(Listed(*d), Pins({"1234", "56789012", "123456", "2", "3", "4", "5", "6"}));
    EXPECT_FALSE(d->UserListMenu(-1)[0].enabled);  // eight: no ninth

    d->OnOK();
    const auto users = Users();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(users.data() + 16)), "1234");
    EXPECT_EQ(users[16 + 4], 0);
    EXPECT_EQ(users[7 * 8], '6');
}

TEST_F(ReelHostPropertiesTest, AnOldHostWithoutAProgramAsksWhetherToStartAnew) {
    UseHost(std::string(kSeededUsers) + "PlcProgram=none\n");
    // Cancel is error 3; Retry loads again without listing the users twice;
    // OK goes on with an empty program that the save sends.
    boxes_.QueueAnswer(IDCANCEL);
    boxes_.QueueAnswer(IDRETRY);
    boxes_.QueueAnswer(IDOK);
    auto d = Dialog();
    ASSERT_TRUE(d->OnInitDialog());
    ASSERT_EQ(boxes_.Count(), 3u);
    const auto boxes = boxes_.Boxes();
    const auto& question = boxes[0];
    EXPECT_EQ(question.text,
              "The module has an old PLC memory format\n\rDo you want to update ?\n\r(Make a "
              "backup of any existing PLC first !)");
    EXPECT_EQ(question.caption, "KVNX Host properties");
    EXPECT_EQ(question.flags, platform::MB_OKCANCEL | platform::MB_ICONEXCLAMATION);
    EXPECT_EQ(boxes[1].text, "Error [3] while loading [PLC]");
    EXPECT_EQ(boxes[1].caption, "KVNX Host properties");
    EXPECT_EQ(boxes[1].flags & platform::MB_TYPEMASK, platform::MB_RETRYCANCEL);
    EXPECT_EQ(Listed(*d), Pins({"1234", "98", "56789012"}));
    EXPECT_TRUE(Program(*d)->isEnabled());
    EXPECT_TRUE(Program(*d)->toPlainText().isEmpty());

    // The question's Cancel, then the error's Cancel: the dialog is given up.
    boxes_.Clear();
    boxes_.QueueAnswer(IDCANCEL);
    boxes_.QueueAnswer(IDCANCEL);
    EXPECT_EQ(Dialog()->DoModal(), 0);
    EXPECT_EQ(boxes_.Count(), 2u);
}

TEST_F(ReelHostPropertiesTest, AFailedUsersReadIsErrorOneAndRetryListsThemOnce) {
    UseHost(kSeededUsers);
    sim::RequestDrop drop(1);
    drop.selector = CMD_READ_MEMORY.selector;
    drop.command = CMD_READ_MEMORY.command;
    drop.skip = 2;  // two blocks come, the third does not
    Module().DropRequests(drop);
    boxes_.QueueAnswer(IDRETRY);
    auto d = Dialog();
    ASSERT_TRUE(d->OnInitDialog());
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Error [1] while loading [UserDb]");
    EXPECT_EQ(Listed(*d), Pins({"1234", "98", "56789012"}));
}

TEST_F(ReelHostPropertiesTest, HostsOfOtherTypesKeepTheirUsersAndProgram) {
    UseHost(std::string(kSeededUsers) + "PlcProgram=LD p1rq OUT p1o\n");
    for (const char* type : {"NUM311", "NUM310", "QDSP310"}) {
        SCOPED_TRACE(type);
        auto d = Dialog(type);
        ASSERT_TRUE(d->OnInitDialog());
        EXPECT_FALSE(List(*d)->isEnabled());
        EXPECT_FALSE(Program(*d)->isEnabled());
        EXPECT_TRUE(Sphere(*d)->isEnabled());
        EXPECT_EQ(List(*d)->topLevelItemCount(), 0);
        Sphere(*d)->setText("5");
        d->OnOK();
        EXPECT_EQ(Module().SettingNumber(kSphere), 5u);
    }
    EXPECT_EQ(Heard(CMD_READ_MEMORY.selector, CMD_READ_MEMORY.command), 0u);
    EXPECT_EQ(Heard(controls::SELECTOR_PROGRAM, controls::CMD_PROGRAM_LOAD), 0u);
    EXPECT_EQ(MemoryWrites(), 0u);
    EXPECT_EQ(ProgramSaves(), 0u);
    EXPECT_EQ(Module().Program(), "LD p1rq OUT p1o");
    EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
}

TEST_F(ReelHostPropertiesTest, AHostWithoutASphereNumberSkipsIt) {
    UseHost("Setting.0801=silent\n");
    auto d = Dialog();
    ASSERT_TRUE(d->OnInitDialog());
    EXPECT_EQ(Sphere(*d)->text(), "No support");
    EXPECT_FALSE(Sphere(*d)->isEnabled());
    d->OnOK();
    EXPECT_EQ(Heard(kSphere, CMD_WRITE_SETTING), 0u);
    EXPECT_EQ(MemoryWrites(), 4u);  // the 64 bytes in blocks of 16
    EXPECT_EQ(ProgramSaves(), 1u);
}

// A reply lost once on a host that has the sphere number and a program: the
// read is sent again and its value shown; nothing is asked, and OK keeps the
// host's program (the old-format question's OK would have emptied it).
TEST_F(ReelHostPropertiesTest, ASphereOrProgramReplyLostOnceIsReadAgain) {
    struct Case {
        const char* what;
        uint16_t selector;
        uint8_t command;
    };
    const Case cases[] = {
        {"sphere number", kSphere, CMD_READ_SETTING},
        {"program", controls::SELECTOR_PROGRAM, controls::CMD_PROGRAM_LOAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseHost("Setting.0801=7\nPlcProgram=LD p1rq OUT p1o\\r\\n\n");
        sim::RequestDrop drop(1);
        drop.selector = c.selector;
        drop.command = c.command;
        Module().DropRequests(drop);
        boxes_.Clear();
        auto d = Dialog();
        ASSERT_TRUE(d->OnInitDialog());
        EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
        EXPECT_EQ(Heard(c.selector, c.command), 2u);
        EXPECT_EQ(Sphere(*d)->text(), "7");
        EXPECT_TRUE(Sphere(*d)->isEnabled());
        EXPECT_EQ(Program(*d)->toPlainText(), "LD p1rq OUT p1o\n");
        d->OnOK();
        EXPECT_EQ(Module().SettingNumber(kSphere), 7u);
        EXPECT_EQ(Module().Program(), "LD p1rq OUT p1o\r\n");
    }
}

// Without a second link to the engine the program was never asked: that is
// error 3 of stage "PLC", not an old host, so the old-format question (whose
// OK empties the program a save then sends) is not asked.
TEST_F(ReelHostPropertiesTest, NoSecondEngineLinkIsErrorThreeWithoutTheQuestion) {
    UseHost("PlcProgram=LD p1rq OUT p1o\n");
    fake::FakeEngineState& engine = host_->Engine().State();
    // The first link is up; once the users are read, no new link is had.
    engine.onRequest = [&engine](const uint8_t* frame) {
        if (platform::ReadLe16(frame + 4) == CMD_READ_MEMORY.selector) engine.unreachable = true;
    };
    boxes_.QueueAnswer(IDCANCEL);
    EXPECT_EQ(Dialog()->DoModal(), 0);
    engine.onRequest = nullptr;
    engine.unreachable = false;
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Error [3] while loading [PLC]"});
    EXPECT_EQ(Heard(controls::SELECTOR_PROGRAM, controls::CMD_PROGRAM_LOAD), 0u);
    EXPECT_EQ(ProgramSaves(), 0u);
    EXPECT_EQ(Module().Program(), "LD p1rq OUT p1o");
}

TEST_F(ReelHostPropertiesTest, FactoryDefaultEmptiesTheDialogAndTheSaveSendsIt) {
    UseHost(std::string(kSeededUsers) + "PlcProgram=LD p1rq OUT p1o\n");
    auto d = Dialog();
    ASSERT_TRUE(d->OnInitDialog());
    d->findChild<QPushButton*>("id249")->click();
    EXPECT_EQ(Sphere(*d)->text(), "0");
    EXPECT_EQ(List(*d)->topLevelItemCount(), 0);
    EXPECT_EQ(Size(*d), "0 bytes");
    EXPECT_EQ(MemoryWrites(), 0u);  // nothing before OK
    d->OnOK();
    EXPECT_EQ(Users(), std::vector<uint8_t>(64, 0));
    EXPECT_EQ(Module().Program(), "");
    EXPECT_EQ(Module().SettingNumber(kSphere), 0u);
}

TEST_F(ReelHostPropertiesTest, AFailedStageAsksAndRetrySavesEveryStageAgain) {
    UseHost(kSeededUsers);
    auto d = Dialog();
    ASSERT_TRUE(d->OnInitDialog());
    sim::RequestDrop drop(1);
    drop.selector = controls::SELECTOR_PROGRAM;
    drop.command = controls::CMD_PROGRAM_SAVE;
    Module().DropRequests(drop);
    boxes_.QueueAnswer(IDRETRY);
    d->OnOK();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Error while saving stage[3]");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "USER");
    EXPECT_EQ(Heard(kSphere, CMD_WRITE_SETTING), 2u);
    EXPECT_EQ(ProgramSaves(), 2u);
    EXPECT_EQ(d->result(), IDOK);

    // No engine: Cancel closes without saving.
    host_->Engine().SetUnreachable(true);
    boxes_.Clear();
    boxes_.QueueAnswer(IDCANCEL);
    d->OnOK();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Could not connect to server");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "USER");
    EXPECT_EQ(ProgramSaves(), 2u);
}

TEST_F(ReelHostPropertiesTest, AProgramLongerThanAFrameIsSaidAndNothingIsSaved) {
    UseHost("");
    Module().SetProgram(std::string(250, 'x'));
    auto d = Dialog();
    ASSERT_TRUE(d->OnInitDialog());
    EXPECT_EQ(Size(*d), "250 bytes");
    d->OnOK();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "The PLC code holds 250 characters; at most 246 fit.");
    EXPECT_EQ(Heard(kSphere, CMD_WRITE_SETTING), 0u);
    EXPECT_EQ(MemoryWrites(), 0u);
    EXPECT_EQ(ProgramSaves(), 0u);
    EXPECT_EQ(d->result(), 0);  // still open for the user to shorten it
}

// Both refusals of the program on OK leave the dialog open with the focus on
// the program's edit, where the user corrects it.
TEST_F(ReelHostPropertiesTest, TheProgramsRefusalsPutTheFocusOnItsEdit) {
    struct Case {
        const char* what;
        std::string loaded;  // the host's program
        const char* typed;   // then put into the edit, or nullptr
    };
    const Case cases[] = {
        {"longer than a frame", std::string(250, 'x'), nullptr},
        {"a character the host cannot store", "LD p1rq OUT p1o", "LD p1rq OUT p1o \u20AC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseHost("");
        Module().SetProgram(c.loaded);
        boxes_.Clear();
        auto d = Dialog();
        ASSERT_TRUE(d->OnInitDialog());
        if (c.typed) Program(*d)->setPlainText(QString::fromUtf8(c.typed));
        Sphere(*d)->setFocus();
        d->OnOK();
        EXPECT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(ProgramSaves(), 0u);
        EXPECT_EQ(d->focusWidget(), Program(*d));
    }
}

// The host keeps its PINs and its program as Latin-1 bytes. A new PIN with a
// character outside them is refused in its dialog, which stays open with the
// field named; such a program is refused on OK with nothing saved and the
// dialog open. "é" and "Ø" are stored as their bytes.
TEST_F(ReelHostPropertiesTest, ATextTheHostCannotHoldIsRefusedAndOthersStoredByteForByte) {
    struct Case {
        bool program;  // else a new PIN
        const char* text;
        const char* refused;  // the field the box names; nullptr: stored
        std::string stored;
    };
    const Case cases[] = {
        {false, "\u0416\u0416", "New PIN", ""},
        {false, "\u00E9\u00D8", nullptr, "\xE9\xD8"},
        {true, "LD p1rq OUT p1o \u20AC", "PLC Code", ""},
        {true, "LD p1rq OUT p1o \u00E9\u00D8", nullptr, "LD p1rq OUT p1o \xE9\xD8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UseHost("PlcProgram=LD p2rq OUT p2o\n");
        boxes_.Clear();
        auto d = Dialog();
        ASSERT_TRUE(d->OnInitDialog());
        d->show();
        bool stayedOpen = false;
        if (c.program) {
            Program(*d)->setPlainText(QString::fromUtf8(c.text));
        } else {
            support_test::WhenModal([&](QWidget& add) {
                add.findChild<QLineEdit*>("id1001")->setText(QString::fromUtf8(c.text));
                add.findChild<QPushButton*>("id1")->click();
                stayedOpen = add.isVisible();
                if (stayedOpen) add.findChild<QPushButton*>("id2")->click();
            });
            d->OnUserListCommand(d->UserListMenu(-1)[0].id, -1);
        }
        if (c.refused) {
            if (c.program) d->OnOK();
            EXPECT_EQ(controls_test::RefusedField(boxes_), c.refused);
            EXPECT_TRUE(c.program ? d->isVisible() : stayedOpen);
            EXPECT_TRUE(Listed(*d).empty());
            EXPECT_EQ(MemoryWrites(), 0u);
            EXPECT_EQ(ProgramSaves(), 0u);
            EXPECT_EQ(Module().Program(), "LD p2rq OUT p2o");
            continue;
        }
        d->OnOK();
        EXPECT_EQ(boxes_.Count(), 0u);
        if (c.program) {
            EXPECT_EQ(Module().Program(), c.stored);
        } else {
            EXPECT_EQ(Users()[0], 0xE9);
            EXPECT_EQ(Users()[1], 0xD8);
            EXPECT_EQ(Users()[2], 0);
        }
    }
}

TEST_F(ReelHostPropertiesTest, ViewModeHidesThePinsAndChangesNothing) {
    UseHost(kSeededUsers);
    ini_.SetPassword("Secret");
    support_test::WhenModal([](QWidget& login) { QTest::keyClick(&login, Qt::Key_Escape); });
    auto d = Dialog();
    ASSERT_TRUE(d->OnInitDialog());
    EXPECT_FALSE(d->EditPermission());
    for (const char* id : {"id1", "id249", "id203", "id216", "id217"})
        EXPECT_FALSE(d->findChild<QWidget*>(id)->isEnabled()) << id;
    EXPECT_TRUE(d->findChild<QWidget*>("id2")->isEnabled());
    EXPECT_EQ(Listed(*d), Pins({"****", "****", "****"}));
    EXPECT_EQ(d->Pins(), Pins({"1234", "98", "56789012"}));
    EXPECT_EQ(Sphere(*d)->text(), "1");
    d->OnOK();
    EXPECT_EQ(MemoryWrites(), 0u);
    EXPECT_EQ(ProgramSaves(), 0u);
}

TEST(ReelHostUsersTest, SlotsToPinsAndBack) {
    hose::UsersBlock block{};
    EXPECT_TRUE(hose::PinsOfUsersBlock(block).empty());
    block[8 * 7] = '9';
    EXPECT_EQ(hose::PinsOfUsersBlock(block), Pins({"9"}));
    // Nine PINs: the first eight, each cut to four characters and a NUL.
    const auto packed = hose::UsersBlockOf({"12345", "2", "3", "4", "5", "6", "7", "8", "9"});
    EXPECT_EQ(hose::PinsOfUsersBlock(packed), Pins({"1234", "2", "3", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(packed[4], 0);
}

}  // namespace
