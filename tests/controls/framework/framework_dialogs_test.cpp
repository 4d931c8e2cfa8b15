// The framework dialogs: login, change address and reboot, driven offscreen,
// with the engine double's modules answering (or not).

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <string>
#include <vector>

#include "controls/framework/change_address_dlg.h"
#include "controls/framework/module_ctrl_base.h"
#include "controls/framework/module_login_dlg.h"
#include "controls/framework/reboot_dlg.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using controls_test::Click;
using controls_test::Edit;
using controls_test::Request12;
using platform::IDCANCEL;
using platform::IDOK;
using platform::IDRETRY;

// Each test gets its own run folder, a private pair of system and settings INI files, and a
// recorder that captures the message boxes shown and answers them with queued replies.
class FrameworkDialogsTest : public ::testing::Test {
protected:
    // The Qt application must exist before any dialog or widget the tests build.
    void SetUp() override { support_test::EnsureQtApplication(); }

    testing_support::TempRunDir run_;
    // SetPassword writes the stored password into this folder's system INI, and the login dialogs
    // below read it from there.
    controls_test::CIniFolder ini_;
    // Tests queue answers here, such as IDRETRY or IDCANCEL, before the code shows a box.
    // Afterwards they read back the texts, captions and flags.
    platform::MessageBoxRecorder boxes_;
};

// ---- login --------------------------------------------------------------------------

TEST_F(FrameworkDialogsTest, LoginTable) {
    // One login attempt holds what is stored and what is typed, and whether Esc is pressed instead
    // of OK. It also holds how many characters the spec compares, and the expected visibility,
    // DoModal result and Accepted state.
    struct Case {
        const char* what;
        std::optional<std::string> stored;  // nothing: no key at all
        const char* typed;
        bool esc;
        size_t compareChars;
        bool shown;
        int result;
        bool accepted;
    };
    // One hash is of the lower-case text and is accepted whatever case is typed. The other is of a
    // mixed-case text and is accepted only when typed exactly as set.
    const std::string hashedLower = platform::HashPassword("secret");
    const std::string hashedAsSet = platform::HashPassword("Se-cret");
    // With no key or an empty one, the dialog is never shown and the login counts as accepted. A
    // plain stored text is compared without regard to case over the first compareChars characters.
    // The two long texts share their first 31 characters, "abcdefghijklmnopqrstuvwxyz01234"
    // against its upper case, so a limit of 31 accepts. A limit of 127 reaches the differing tails
    // and refuses.
    const Case cases[] = {
        {"no key", std::nullopt, "", false, 127, false, IDOK, true},
        {"empty key", "", "", false, 127, false, IDOK, true},
        {"same text", "Secret", "Secret", false, 127, true, IDOK, true},
        {"other case", "Secret", "sECRET", false, 127, true, IDOK, true},
        {"wrong", "Secret", "Secrets", false, 127, true, IDOK, false},
        {"esc", "Secret", "Secret", true, 127, true, IDCANCEL, false},
        {"hash of the lower case, typed in any case", hashedLower, "SeCrEt", false, 127, true, IDOK,
         true},
        {"hash as set, typed as set", hashedAsSet, "Se-cret", false, 127, true, IDOK, true},
        {"hash as set, typed in another case", hashedAsSet, "se-cret", false, 127, true, IDOK,
         false},
        {"wrong against a hash", hashedLower, "secrets", false, 127, true, IDOK, false},
        {"31 characters compared", "abcdefghijklmnopqrstuvwxyz01234-tail",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234-other", false, 31, true, IDOK, true},
        {"all 127 compared", "abcdefghijklmnopqrstuvwxyz01234-tail",
         "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234-other", false, 127, true, IDOK, false},
    };
    // All cases share one INI folder, so each case rewrites the stored password before building
    // its dialog.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.stored)
            ini_.SetPassword(*c.stored);
        else
            platform::Ini::WriteString("password", nullptr, nullptr, ini_.SystemIni());
        controls::LoginSpec spec;
        spec.compareChars = c.compareChars;
        controls::CModuleLoginDlg login(nullptr, spec);
        bool shown = false;
        // WhenModal's callback runs once the dialog is up inside DoModal. It checks the resource
        // name, the title and the masked edit, types the text, then closes with Esc or OK. No
        // callback is armed for cases that expect no dialog, so shown stays false.
        if (c.shown)
            support_test::WhenModal([&](QWidget& dialog) {
                shown = true;
                EXPECT_EQ(dialog.objectName(), "id212");
                EXPECT_EQ(dialog.windowTitle(), "Login...");
                EXPECT_EQ(Edit(dialog, "id207")->echoMode(), QLineEdit::Password);
                QTest::keyClicks(Edit(dialog, "id207"), c.typed);
                if (c.esc)
                    QTest::keyClick(&dialog, Qt::Key_Escape);
                else
                    Click(dialog, "id1");
            });
        // DoModal's result only says how the dialog closed: a wrong password still returns IDOK,
        // with Accepted false.
        EXPECT_EQ(login.DoModal(), c.result);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(login.Accepted(), c.accepted);
        // Lets pending Qt events run before the next case builds its dialog.
        support_test::ProcessQtEvents(1);
    }
}

// LoginForSettings turns the same dialog into a yes or no. Only a refused password shows a box,
// captioned "Error"; Esc gives false with no box. "secret" passes against the stored "Secret"
// because the comparison ignores case.
TEST_F(FrameworkDialogsTest, GuardedCommandsTellOnlyARefusedPassword) {
    ini_.SetPassword("Secret");
    struct Case {
        const char* typed;
        bool esc;
        bool result;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {{"secret", false, true, {}},
                          {"nope", false, false, {"PasswordError !"}},
                          {"", true, false, {}}};
    for (const auto& c : cases) {
        // Boxes from the previous case are cleared, so each case sees only its own.
        boxes_.Clear();
        support_test::WhenModal([&](QWidget& dialog) {
            QTest::keyClicks(Edit(dialog, "id207"), c.typed);
            c.esc ? QTest::keyClick(&dialog, Qt::Key_Escape) : Click(dialog, "id1");
        });
        EXPECT_EQ(controls::LoginForSettings(nullptr), c.result) << c.typed;
        EXPECT_EQ(boxes_.Texts(), c.boxes) << c.typed;
        if (!c.boxes.empty()) {
            EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
        }
    }
}

// ---- change address --------------------------------------------------------------------

class ChangeAddressTest : public FrameworkDialogsTest {
protected:
    // A QA410 module answers at 0x2000. The dialog uses resource 215, and its allowed range runs
    // from 0x2000 to 0x2999 inclusive.
    void SetUp() override {
        FrameworkDialogsTest::SetUp();
        engine_.Sim().AddModule("QA410", 0x2000);
        spec_.resourceId = 215;
        spec_.lowest = 0x2000;
        spec_.highest = 0x2999;
    }
    // Opens the dialog for the module at 0x2000 and presses OK with the text.
    std::unique_ptr<controls::CChangeAddressDlg> OkWith(const std::string& text) {
        // address must be set before OnInitDialog, which fills edit id204 from it as hexadecimal
        // text, so 0x2000 shows as "2000". The dialog is shown so that isVisible can tell whether
        // OK closed it.
        auto dialog = std::make_unique<controls::CChangeAddressDlg>(nullptr, spec_);
        dialog->address = 0x2000;
        dialog->OnInitDialog();
        dialog->show();
        Edit(*dialog, "id204")->setText(QString::fromStdString(text));
        Click(*dialog, "id1");
        return dialog;
    }
    // Only set-address frames count, so anything else the engine double recorded does not disturb
    // the counts.
    std::vector<std::vector<uint8_t>> AddressRequests() {
        std::vector<std::vector<uint8_t>> out;
        for (auto& r : engine_.Requests())
            if (BusFrame::IsRequest(r.data(), CMD_SET_ADDRESS)) out.push_back(r);
        return out;
    }

    fake::EngineDouble engine_;
    controls::ChangeAddressSpec spec_;
};

// The range label joins both limits in hexadecimal, giving "2000-2999".
TEST_F(ChangeAddressTest, OpensWithTheAddressAndTheRange) {
    controls::CChangeAddressDlg dialog(nullptr, spec_);
    dialog.address = 0x2000;
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.objectName(), "id215");
    EXPECT_EQ(dialog.windowTitle(), "Change Address");
    EXPECT_EQ(Edit(dialog, "id204")->text(), "2000");
    EXPECT_EQ(dialog.findChild<QLabel*>("id203")->text(), "2000-2999");
    dialog.show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(dialog, controls_test::ScreenshotFolder(),
                                                 "control_change_address"));
}

// The upper limit is inclusive: "2999" is accepted, one request goes out, no box is shown, and the
// simulated module now answers at 0x2999.
TEST_F(ChangeAddressTest, TheTopOfTheRangeIsSentByteForByteAndMovesTheModule) {
    auto dialog = OkWith("2999");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_TRUE(boxes_.Texts().empty());
    const auto sent = AddressRequests();
    ASSERT_EQ(sent.size(), 1u);
    // 20 00 0C F0 00 08 03, the new address little-endian, the checksum.
    EXPECT_EQ(sent[0], (std::vector<uint8_t>{0x20, 0x00, 0x0C, 0xF0, 0x00, 0x08, 0x03, 0x99, 0x29,
                                             0x00, 0x00, 0xE9}));
    EXPECT_EQ(engine_.Sim().Modules().front()->Address(), 0x2999);
}

// Each text is refused before anything is sent. "299A" lies just above the range and "1FFF" just
// below. "20xyz" has trailing letters, "" is empty, "x2000" and "0x2000" carry prefixes, and
// "FFFFFFFFF2000" has far more digits. Retry on the error box leaves the dialog open. Pressing OK
// again and answering Cancel closes it, still with QDialog::Accepted.
TEST_F(ChangeAddressTest, TextsOutsideTheRangeAreRefusedAndRetryKeepsTheDialogOpen) {
    for (const char* text : {"299A", "1FFF", "20xyz", "", "x2000", "0x2000", "FFFFFFFFF2000"}) {
        SCOPED_TRACE(text);
        boxes_.Clear();
        boxes_.QueueAnswer(IDRETRY);
        auto dialog = OkWith(text);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Input error"});
        EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
        EXPECT_EQ(boxes_.Boxes()[0].flags & platform::MB_TYPEMASK, platform::MB_RETRYCANCEL);
        boxes_.QueueAnswer(IDCANCEL);
        Click(*dialog, "id1");  // Cancel closes, as OK
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
    }
    // None of the refused texts reached the bus.
    EXPECT_TRUE(AddressRequests().empty());
}

// The module drops its next two requests, so the first attempt gets no reply and Retry sends a
// second, which also goes unanswered. Cancel then closes the dialog, and the module keeps 0x2000.
TEST_F(ChangeAddressTest, NoReplyOffersRetryUntilCancelled) {
    engine_.Sim().FindModule(0x2000)->DropRequests(sim::RequestDrop{2});
    boxes_.QueueAnswer(IDRETRY);
    boxes_.QueueAnswer(IDCANCEL);
    auto dialog = OkWith("2001");
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"No unit response", "No unit response"}));
    EXPECT_EQ(AddressRequests().size(), 2u);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(engine_.Sim().FindModule(0x2000)->Address(), 0x2000);
    // Each attempt's link was let go before its box.
    EXPECT_EQ(engine_.LiveClients(), 0);
}

// With the engine unreachable, a single "Could not connect to server" box appears, and answering
// Cancel closes the dialog.
TEST_F(ChangeAddressTest, NoEngineOffersRetryUntilCancelled) {
    engine_.SetUnreachable(true);
    boxes_.QueueAnswer(IDCANCEL);
    auto dialog = OkWith("2001");
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Could not connect to server"});
    EXPECT_FALSE(dialog->isVisible());
}

// ---- reboot -------------------------------------------------------------------------------

TEST_F(FrameworkDialogsTest, RebootSendsItsRequestAndClosesSilentlyWithoutAnEngine) {
    // Two modules let each spec's frame go to its own address. Requests accumulate across cases,
    // so each case counts from its own starting size.
    fake::EngineDouble engine;
    sim::CSimModule& pad = engine.Sim().AddModule("PAD310", 0x3000);
    engine.Sim().AddModule("NUM311", 0x4000);
    struct Case {
        const char* what;
        controls::RebootSpec spec;
        uint16_t address;
        bool ok;
        bool unreachable;
        std::vector<uint8_t> frame;  // empty: nothing sent
    };
    controls::RebootSpec keypad;
    keypad.resourceId = 222;
    // The keypad spec keeps RebootSpec's default selector and command, while the display spec sets
    // its own.
    controls::RebootSpec display;  // the LED displays' own request: menu entry 0x0803
    display.resourceId = 208;
    display.selector = 0x0803;
    display.command = 0x03;
    // Cancel sends nothing and returns IDCANCEL. With the engine unreachable, OK still returns
    // IDOK, sends nothing and shows no box.
    const Case cases[] = {
        {"keypad",
         keypad,
         0x3000,
         true,
         false,
         {0x30, 0x00, 0x0C, 0xF0, 0x02, 0x08, 0x16, 0x02, 0x00, 0x00, 0x00, 0x4E}},
        {"display",
         display,
         0x4000,
         true,
         false,
         {0x40, 0x00, 0x0C, 0xF0, 0x03, 0x08, 0x03, 0x02, 0x00, 0x00, 0x00, 0x4C}},
        {"cancel", keypad, 0x3000, false, false, {}},
        {"no engine", keypad, 0x3000, true, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        engine.SetUnreachable(c.unreachable);
        const size_t before = engine.Requests().size();
        controls::CRebootDlg dialog(nullptr, c.spec);
        dialog.address = c.address;
        support_test::WhenModal([&](QWidget& d) { Click(d, c.ok ? "id1" : "id2"); });
        EXPECT_EQ(dialog.DoModal(), c.ok ? IDOK : IDCANCEL);
        const auto requests = engine.Requests();
        if (c.frame.empty()) {
            EXPECT_EQ(requests.size(), before);
        } else {
            ASSERT_EQ(requests.size(), before + 1);
            EXPECT_EQ(requests.back(), c.frame);
        }
        EXPECT_TRUE(boxes_.Texts().empty());
    }
    // The cancel and no-engine cases also address 0x3000 but send nothing, so the keypad counts a
    // single reboot.
    EXPECT_EQ(pad.RebootCount(), 1);
}

// The login dialog is built with its default spec, and OnInitDialog is run by hand after a
// password is stored. The reboot title comes from spec.caption exactly as given, and the label
// named "text" carries the fixed warning.
TEST_F(FrameworkDialogsTest, ScreenshotsOfLoginAndReboot) {
    ini_.SetPassword("x");
    controls::CModuleLoginDlg login(nullptr);
    ASSERT_TRUE(login.OnInitDialog());
    login.show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(login, controls_test::ScreenshotFolder(),
                                                 "control_login"));
    controls::RebootSpec spec;
    spec.caption = "Reeboot module ?";
    controls::CRebootDlg reboot(nullptr, spec);
    EXPECT_EQ(reboot.windowTitle(), "Reeboot module ?");
    EXPECT_EQ(reboot.findChild<QLabel*>("text")->text(),
              "Will not affect any configurations settings in the module! -Reboot ONLY!");
    reboot.show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(reboot, controls_test::ScreenshotFolder(),
                                                 "control_reboot"));
}

}  // namespace
