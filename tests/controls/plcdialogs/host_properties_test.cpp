// Host properties: the module's program loaded when the dialog opens and
// saved on OK, in both libraries' wordings, against the simulator's modules
// (which keep their program as the module does), with the engine away, the
// module silent and the login refused.

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <string>

#include "controls/framework/module_program.h"
#include "controls/plcdialogs/host_properties_dlg.h"
#include "tests/controls/plcdialogs/plc_dialogs_fixture.h"

namespace {

using controls::CHostPropertiesDlg;
using controls::PlcLibrary;
using platform::IDCANCEL;
using platform::IDNO;
using platform::IDOK;
using platform::IDRETRY;
using platform::IDYES;
using plc_test::kDio410;
using plc_test::kVtr310;
using plc_test::kVtr410;

// Builds dialogs on the shared PLC dialog fixture, which gives the simulated modules (Module), the
// requests each module heard (Heard), the recorded message boxes (boxes_) and the INI settings
// (ini_).
class HostPropertiesTest : public plc_test::PlcDialogTest {
protected:
    // Sets the address and module type right after construction, since OnInitDialog uses both to
    // decide whether the module is asked for its program.
    std::unique_ptr<CHostPropertiesDlg> Dialog(PlcLibrary library, uint16_t address,
                                               const char* type) {
        auto d = std::make_unique<CHostPropertiesDlg>(nullptr, library);
        d->address = address;
        d->moduleType = type;
        return d;
    }
    // The program edit is found by its object name; id1 is the button whose text reads OK or Save.
    static QPlainTextEdit* Program(QWidget& d) { return d.findChild<QPlainTextEdit*>("id217"); }
    static QPushButton* Button(QWidget& d, const char* id) { return d.findChild<QPushButton*>(id); }
    // Counts the program load requests this module has heard so far; the tests compare the counts
    // before and after opening a dialog.
    int Loads(uint16_t address) {
        return static_cast<int>(
            Heard(address, controls::SELECTOR_PROGRAM, controls::CMD_PROGRAM_LOAD).size());
    }
};

TEST_F(HostPropertiesTest, TheProgramLoadsAndSavesByteForByteInBothWordings) {
    struct Case {
        PlcLibrary library;
        uint16_t address;
        const char* type;
        const char* title;
        const char* ok;
    };
    const Case cases[] = {
        {PlcLibrary::TankMonitor, kVtr410, "VTR410", "Host properties on VTR410 8000", "OK"},
        {PlcLibrary::Plc, kDio410, "DIO410", "Host properties", "Save"},
    };
    // The same program makes the round trip in both libraries, which differ only in the title and
    // in the OK button's text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const std::string program = "LD p1rq AND NOT p1b OUT p1o\r\nLD p2s OR p3s OUT rc1\r\n";
        Module(c.address).SetProgram(program);
        auto d = Dialog(c.library, c.address, c.type);
        std::string shown;
        // Runs while the dialog is open modally, so the title, button and edit are checked on
        // screen, and the click ends DoModal with IDOK.
        support_test::WhenModal([&](QWidget& dialog) {
            EXPECT_EQ(dialog.windowTitle(), c.title);
            EXPECT_EQ(Button(dialog, "id1")->text(), c.ok);
            shown = Program(dialog)->toPlainText().toStdString();
            Button(dialog, "id1")->click();
        });
        EXPECT_EQ(d->DoModal(), IDOK);
        // The edit shows each CR LF as a single line break.
        EXPECT_EQ(shown, "LD p1rq AND NOT p1b OUT p1o\nLD p2s OR p3s OUT rc1\n");
        // Saved back unchanged: CR LF and all.
        EXPECT_EQ(Module(c.address).Program(), program);
        const auto saves = Heard(c.address, controls::SELECTOR_PROGRAM, controls::CMD_PROGRAM_SAVE);
        ASSERT_EQ(saves.size(), 1u);
        // The recorded length is 9 more than the program's, 61 for these 52 bytes.
        EXPECT_EQ(saves[0].length, program.size() + 9);
        // A plain load and save shows no message box.
        EXPECT_TRUE(boxes_.Texts().empty());
    }
}

TEST_F(HostPropertiesTest, AnEditedProgramReachesTheModuleAndTheLongestFillsItsFrame) {
    auto d = Dialog(PlcLibrary::TankMonitor, kVtr410, "VTR410");
    // OnInitDialog is called directly, without DoModal, so the test can change the edit and then
    // call OnOK itself.
    ASSERT_TRUE(d->OnInitDialog());
    Program(*d)->setPlainText("LD p4rq OUT p4o\nLD p4s OUT rc1");
    d->OnOK();
    // A line break typed in the edit reaches the module as CR LF, and no line break is added at
    // the end.
    EXPECT_EQ(Module(kVtr410).Program(), "LD p4rq OUT p4o\r\nLD p4s OUT rc1");

    // 246 characters: the frame's length byte reads 255.
    const std::string longest(controls::kProgramMaxBytes, 'x');
    d = Dialog(PlcLibrary::TankMonitor, kVtr410, "VTR410");
    ASSERT_TRUE(d->OnInitDialog());
    Program(*d)->setPlainText(QString::fromStdString(longest));
    d->OnOK();
    EXPECT_EQ(Module(kVtr410).Program(), longest);
    // Looks through every frame the engine sent for a program save whose size and length byte at
    // index 2 are both 255.
    bool sent255 = false;
    for (const auto& frame : engine_.Requests())
        if (frame.size() == 255 && frame[2] == 255 && frame[6] == controls::CMD_PROGRAM_SAVE)
            sent255 = true;
    EXPECT_TRUE(sent255);
}

TEST_F(HostPropertiesTest, TheEditTakesNoMoreThanOneFrameHolds) {
    auto d = Dialog(PlcLibrary::Plc, kDio410, "DIO410");
    ASSERT_TRUE(d->OnInitDialog());
    QPlainTextEdit* edit = Program(*d);
    // 244 characters and a line break (two bytes on the bus): full.
    edit->setPlainText(QString(244, 'a') + "\n");
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, "bc");
    // Each line break counts two bytes on the bus: 244 + 2 = 246 fills the program, so neither
    // typed character goes in.
    EXPECT_EQ(edit->toPlainText(), QString(244, 'a') + "\n");
    // Taking one out makes room for one.
    edit->setPlainText(QString(244, 'a'));
    edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(edit, "bcd");
    // Without the break, 244 bytes leave room for two more, so only "bc" of "bcd" goes in.
    EXPECT_EQ(edit->toPlainText(), QString(244, 'a') + "bc");
}

// A program with a character the module cannot store is refused on OK with
// the dialog open and the focus on the edit, where the user corrects it.
TEST_F(HostPropertiesTest, AProgramTheModuleCannotStoreIsRefusedWithTheFocusOnTheEdit) {
    auto d = Dialog(PlcLibrary::TankMonitor, kVtr410, "VTR410");
    ASSERT_TRUE(d->OnInitDialog());
    const std::string loaded = Module(kVtr410).Program().value_or("");
    Program(*d)->setPlainText(QString::fromUtf8("LD p4rq OUT p4o \u20AC"));
    // The focus is moved away first, so the check below shows that OnOK put it back on the edit.
    Button(*d, "id1")->setFocus();
    d->OnOK();
    EXPECT_EQ(controls_test::RefusedField(boxes_), "PLC Code");
    EXPECT_EQ(d->focusWidget(), Program(*d));
    // The module keeps the program that was loaded.
    EXPECT_EQ(Module(kVtr410).Program().value_or(""), loaded);
}

TEST_F(HostPropertiesTest, AProgramOfExactly52CharactersLoadsWhole) {
    // Its plain reply is 57 bytes long, the length of a reply in the menu layout.
    const std::string program = "LD p1rq AND NOT p1b OUT p1o\r\nLD p2rq AND NOT p2b OUT";
    ASSERT_EQ(program.size(), 52u);
    Module(kVtr410).SetProgram(program);
    auto d = Dialog(PlcLibrary::TankMonitor, kVtr410, "VTR410");
    ASSERT_TRUE(d->OnInitDialog());
    // ProgramModuleText turns the edit's text back into the module's form with CR LF, so equality
    // shows none of the 52 bytes was lost.
    EXPECT_EQ(controls::ProgramModuleText(Program(*d)->toPlainText()), program);
}

TEST_F(HostPropertiesTest, OnlyTheLibrarysModelsAreAskedForTheirProgram) {
    struct Case {
        PlcLibrary library;
        uint16_t address;
        const char* type;
        bool loaded;
    };
    const Case cases[] = {
        {PlcLibrary::TankMonitor, kVtr410, "QA410", false},
        {PlcLibrary::TankMonitor, kVtr410, "DIO410", false},
        {PlcLibrary::TankMonitor, kVtr310, "VTR310", true},
        {PlcLibrary::Plc, kDio410, "VTR410", false},
        {PlcLibrary::Plc, kDio410, "dio410", false},
    };
    // Only the library's own type names, matched case for case, draw a load request; any other
    // type leaves the edit empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const int before = Loads(c.address);
        auto d = Dialog(c.library, c.address, c.type);
        ASSERT_TRUE(d->OnInitDialog());
        EXPECT_EQ(Loads(c.address) - before, c.loaded ? 1 : 0);
        if (!c.loaded) {
            EXPECT_TRUE(Program(*d)->toPlainText().isEmpty());
        }
    }
    // Neither a load nor a skipped load shows a message box.
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(HostPropertiesTest, OnlyAProgramThatWasLoadedOrReplacedWholeIsSaved) {
    // Dropped makes the module ignore the first load request, and OtherType opens with a type the
    // library does not load; LoadsDefault answers Yes to the default program question.
    enum class Load { Works, Dropped, OtherType };
    enum class User { Nothing, Types, LoadsDefault };
    struct Case {
        PlcLibrary library;
        uint16_t address;
        Load load;
        User user;
        bool saved;
    };
    const Case cases[] = {
        {PlcLibrary::TankMonitor, kVtr410, Load::Works, User::Nothing, true},
        {PlcLibrary::TankMonitor, kVtr410, Load::Works, User::Types, true},
        {PlcLibrary::TankMonitor, kVtr410, Load::Works, User::LoadsDefault, true},
        {PlcLibrary::TankMonitor, kVtr410, Load::Dropped, User::Nothing, false},
        {PlcLibrary::TankMonitor, kVtr410, Load::Dropped, User::Types, false},
        {PlcLibrary::TankMonitor, kVtr410, Load::Dropped, User::LoadsDefault, true},
        {PlcLibrary::TankMonitor, kVtr410, Load::OtherType, User::Nothing, false},
        {PlcLibrary::TankMonitor, kVtr410, Load::OtherType, User::LoadsDefault, true},
        {PlcLibrary::Plc, kDio410, Load::Works, User::Types, true},
        {PlcLibrary::Plc, kDio410, Load::Dropped, User::Nothing, false},
        {PlcLibrary::Plc, kDio410, Load::Dropped, User::Types, false},
    };
    const std::string kept = "LD p1rq OUT p1o\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "address " << c.address << " load " << static_cast<int>(c.load) << " user "
                     << static_cast<int>(c.user));
        boxes_.Clear();
        Module(c.address).SetProgram(kept);
        if (c.load == Load::Dropped) {
            // Makes the module ignore one request with the selector and command set below.
            sim::RequestDrop drop(1);
            drop.selector = controls::SELECTOR_PROGRAM;
            drop.command = controls::CMD_PROGRAM_LOAD;
            Module(c.address).DropRequests(drop);
        }
        const char* type = c.load == Load::OtherType ? "QA410"
                           : c.address == kVtr410    ? "VTR410"
                                                     : "DIO410";
        // The saves heard before this dialog, so only this case's save is counted below.
        const size_t saves =
            Heard(c.address, controls::SELECTOR_PROGRAM, controls::CMD_PROGRAM_SAVE).size();
        auto d = Dialog(c.library, c.address, type);
        ASSERT_TRUE(d->OnInitDialog());
        // A program that did not come stays out of reach, empty, without a word.
        EXPECT_EQ(Program(*d)->isEnabled(), c.load == Load::Works);
        if (c.load != Load::Works) {
            EXPECT_TRUE(Program(*d)->toPlainText().isEmpty());
        }
        std::string after = kept;
        if (c.user == User::Types) {
            Program(*d)->moveCursor(QTextCursor::End);
            QTest::keyClicks(Program(*d), "LD p2rq OUT p2o");
            // Typing into the disabled edit of a failed load changes nothing, so then the module
            // keeps its program.
            if (c.saved) after += "LD p2rq OUT p2o";
        }
        if (c.user == User::LoadsDefault) {
            boxes_.QueueAnswer(IDYES);
            d->OnLoadDefault();
            EXPECT_TRUE(Program(*d)->isEnabled());
            // Loading the default enables the edit, so the default is saved even when the load
            // failed or the type was another.
            after = controls::kDefaultVtrProgram;
        }
        d->OnOK();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(Module(c.address).Program(), after);
        EXPECT_EQ(
            Heard(c.address, controls::SELECTOR_PROGRAM, controls::CMD_PROGRAM_SAVE).size() - saves,
            c.saved ? 1u : 0u);
        // Only the default program's question shows a box.
        EXPECT_EQ(boxes_.Count(), c.user == User::LoadsDefault ? 1u : 0u)
            << testing::PrintToString(boxes_.Texts());
    }
}

TEST_F(HostPropertiesTest, WithoutAnEngineTheOpeningAsksAndCancelEndsTheDialog) {
    engine_.SetUnreachable(true);
    struct Case {
        PlcLibrary library;
        const char* caption;
    };
    for (const auto& c : {Case{PlcLibrary::Plc, "PLC"}, Case{PlcLibrary::TankMonitor, "VTR"}}) {
        SCOPED_TRACE(c.caption);
        boxes_.Clear();
        // Retry tries the connection once more and Cancel then ends the dialog before it is shown,
        // so DoModal returns 0 after two boxes.
        boxes_.QueueAnswer(IDRETRY);
        boxes_.QueueAnswer(IDCANCEL);
        auto d = Dialog(c.library, kVtr410, "VTR410");
        EXPECT_EQ(d->DoModal(), 0);  // never shown
        ASSERT_EQ(boxes_.Count(), 2u);
        for (const auto& box : boxes_.Boxes()) {
            EXPECT_EQ(box.text, "Could not connect to server");
            EXPECT_EQ(box.caption, c.caption);
            EXPECT_EQ(box.flags & platform::MB_TYPEMASK, platform::MB_RETRYCANCEL);
        }
        // The tank monitor's list names its default program all the same.
        if (auto* list = d->findChild<QComboBox*>("id205")) {
            EXPECT_EQ(list->currentText(), "Default VTR PLC code");
            EXPECT_FALSE(list->isEnabled());
            EXPECT_FALSE(d->findChild<QPushButton*>("id204")->isEnabled());
        }
    }
}

TEST_F(HostPropertiesTest, SavingWithoutAnEngineOrAnAnswerAsksAgainOrCloses) {
    auto d = Dialog(PlcLibrary::TankMonitor, kVtr410, "VTR410");
    ASSERT_TRUE(d->OnInitDialog());
    Program(*d)->setPlainText("LD p2rq OUT p2o");

    // No engine: Cancel closes without saving.
    engine_.SetUnreachable(true);
    // Saving errors carry the caption "USER", unlike the library captions of the opening.
    boxes_.QueueAnswer(IDCANCEL);
    d->show();
    d->OnOK();
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Could not connect to server"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "USER");
    // Cancel also closes the dialog.
    EXPECT_FALSE(d->isVisible());
    EXPECT_NE(Module(kVtr410).Program(), "LD p2rq OUT p2o");

    // A module that does not answer the save: stage 3, Retry sends again.
    engine_.SetUnreachable(false);
    boxes_.Clear();
    sim::RequestDrop drop(1);
    drop.selector = controls::SELECTOR_PROGRAM;
    drop.command = controls::CMD_PROGRAM_SAVE;
    Module(kVtr410).DropRequests(drop);
    boxes_.QueueAnswer(IDRETRY);
    d->show();
    d->OnOK();
    // Retry sends the save again, the module answers it this time, and the program arrives; the
    // box named stage 3.
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Error while saving stage[3]"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "USER");
    EXPECT_EQ(Module(kVtr410).Program(), "LD p2rq OUT p2o");
    EXPECT_FALSE(d->isVisible());

    // Cancel closes without another try.
    boxes_.Clear();
    Module(kVtr410).DropRequests(drop);
    boxes_.QueueAnswer(IDCANCEL);
    Program(*d)->setPlainText("LD p3rq OUT p3o");
    d->show();
    d->OnOK();
    EXPECT_EQ(boxes_.Count(), 1u);
    EXPECT_FALSE(d->isVisible());
    // The unreachable first OK sent no save, the second sent two (the dropped one and the retry)
    // and the third one, dropped and not retried: 3.
    EXPECT_EQ(Heard(kVtr410, controls::SELECTOR_PROGRAM, controls::CMD_PROGRAM_SAVE).size(), 3u);
}

TEST_F(HostPropertiesTest, ViewModeShowsTheProgramButNeitherEditsNorSavesIt) {
    // With a password set, opening the dialog asks for a login first.
    ini_.SetPassword("Secret");
    auto d = Dialog(PlcLibrary::Plc, kDio410, "DIO410");
    Module(kDio410).SetProgram("LD p1rq OUT p1o\r\n");
    // Escape closes the login without a password, which leaves the dialog in view mode.
    support_test::WhenModal([](QWidget& login) { QTest::keyClick(&login, Qt::Key_Escape); });
    ASSERT_TRUE(d->OnInitDialog());
    EXPECT_FALSE(d->EditPermission());
    EXPECT_FALSE(Button(*d, "id1")->isEnabled());
    EXPECT_FALSE(Program(*d)->isEnabled());
    EXPECT_EQ(Program(*d)->toPlainText(), "LD p1rq OUT p1o\n");
    // The id2 button stays enabled in view mode.
    EXPECT_TRUE(Button(*d, "id2")->isEnabled());
    // A wrong password says so and leaves the dialog in view mode too.
    support_test::WhenModal([](QWidget& login) {
        QTest::keyClicks(controls_test::Edit(login, "id207"), "wrong");
        controls_test::Click(login, "id1");
    });
    d = Dialog(PlcLibrary::Plc, kDio410, "DIO410");
    ASSERT_TRUE(d->OnInitDialog());
    EXPECT_FALSE(d->EditPermission());
    // Only the wrong password shows a box; the Escape before it showed none.
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"PasswordError !"});
    // The login compares 31 characters.
    ini_.SetPassword("abcdefghijklmnopqrstuvwxyz01234-one");
    support_test::WhenModal([](QWidget& login) {
        QTest::keyClicks(controls_test::Edit(login, "id207"),
                         "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234-two");
        controls_test::Click(login, "id1");
    });
    d = Dialog(PlcLibrary::TankMonitor, kVtr410, "VTR410");
    ASSERT_TRUE(d->OnInitDialog());
    // The two passwords differ in case and after the 31st character, yet the login passes, so case
    // is ignored within those 31.
    EXPECT_TRUE(d->EditPermission());
    EXPECT_TRUE(Program(*d)->isEnabled());
}

TEST_F(HostPropertiesTest, TheDefaultProgramComesAfterTheQuestionAndIsSentOnlyOnOk) {
    auto d = Dialog(PlcLibrary::TankMonitor, kVtr410, "VTR410");
    ASSERT_TRUE(d->OnInitDialog());
    const QString loaded = Program(*d)->toPlainText();
    // No keeps the loaded text in the edit.
    boxes_.QueueAnswer(IDNO);
    d->OnLoadDefault();
    EXPECT_EQ(Program(*d)->toPlainText(), loaded);
    boxes_.QueueAnswer(IDYES);
    d->OnLoadDefault();
    ASSERT_EQ(boxes_.Count(), 2u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Do you want to load 'Default VTR PLC code'?");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "VTR");
    EXPECT_EQ(boxes_.Boxes()[0].flags & platform::MB_TYPEMASK, platform::MB_YESNO);
    // The default program in the module's form, with CR LF after every line.
    EXPECT_EQ(controls::ProgramModuleText(Program(*d)->toPlainText()),
              "LD p1rq AND NOT p1b OUT p1o\r\nLD p2rq AND NOT p2b OUT p2o\r\n"
              "LD p3rq AND NOT p3b OUT p3o\r\nLD p4rq AND NOT p4b OUT p4o\r\n"
              "LD p1s OR p2s OR p3s p4s OUT rc1\r\n");
    // Nothing is sent until OK.
    EXPECT_TRUE(Heard(kVtr410, controls::SELECTOR_PROGRAM, controls::CMD_PROGRAM_SAVE).empty());
    d->OnOK();
    EXPECT_EQ(Module(kVtr410).Program(), controls::kDefaultVtrProgram);
}

TEST_F(HostPropertiesTest, Screenshots) {
    for (auto [library, address, type, name] :
         {std::tuple{PlcLibrary::Plc, kDio410, "DIO410", "control_plc_host_properties"},
          std::tuple{PlcLibrary::TankMonitor, kVtr410, "VTR410", "control_vtr_host_properties"}}) {
        Module(address).SetProgram(controls::kDefaultVtrProgram);
        auto d = Dialog(library, address, type);
        ASSERT_TRUE(d->OnInitDialog());
        d->show();
        // Lets pending Qt events run so the shown dialog is painted before the screenshot is
        // taken.
        support_test::ProcessQtEvents(50);
        EXPECT_TRUE(controls_test::CheckedScreenshot(*d, controls_test::ScreenshotFolder(), name));
    }
}

}  // namespace
