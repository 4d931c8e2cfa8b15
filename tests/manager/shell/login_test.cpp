// The start-up, the login and its passwords, and the password administration.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>

#include "manager/shell/frm_login.h"
#include "manager/shell/ini_values.h"
#include "manager/shell/manage_admin.h"
#include "manager/shell/manage_password.h"
#include "manager/shell/manager_main.h"
#include "platform/ini/ini.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/test_files.h"
#include "tests/manager/manager_fixture.h"

namespace {

using manager::kAccessManage;
using manager::kAccessNone;
using manager::kAccessView;
using manager_test::CManagerFixture;

// The plain level-1 and level-2 passwords that the cases store and type.
constexpr const char* kLevel1 = "view1";
constexpr const char* kLevel2 = "Manage2";
// "Manage2" in the old reversed-hexadecimal form.
constexpr const char* kLevel2Legacy = "23567616E616D4";

// ---- The stored forms ----

TEST(ManagerPasswords, TheOldFormDecodesAsItWasWritten) {
    EXPECT_EQ(manager::DecodeLegacyManagePassword("362616"), "abc");
    EXPECT_EQ(manager::DecodeLegacyManagePassword(kLevel2Legacy), kLevel2);
    EXPECT_EQ(manager::DecodeLegacyManagePassword(""), "");
    // Odd length: the character left over after the reversal is ignored.
    EXPECT_EQ(manager::DecodeLegacyManagePassword("7362616"), "abc");
    // Codes are Windows-1252 characters.
    EXPECT_EQ(manager::DecodeLegacyManagePassword("9E"), "\xC3\xA9");      // e acute
    EXPECT_EQ(manager::DecodeLegacyManagePassword("08"), "\xE2\x82\xAC");  // euro sign
    // A pair that is not a hexadecimal number never matches anything.
    EXPECT_FALSE(manager::DecodeLegacyManagePassword("36Z616"));
    // A stored value that cannot be decoded rejects even the empty entry.
    EXPECT_FALSE(manager::CheckManagePassword("36Z616", ""));
}

TEST(ManagerPasswords, AnEmptiedPasswordIsStoredEmptyAndATypedOneHashed) {
    // An empty password stays empty rather than becoming a hash, so the stored value still reads
    // as unset.
    EXPECT_EQ(manager::StoredManagePassword(""), "");
    const std::string stored = manager::StoredManagePassword(kLevel2);
    EXPECT_TRUE(platform::IsPasswordHash(stored));
    EXPECT_TRUE(manager::CheckManagePassword(stored, kLevel2));
    // The hash check is case-sensitive.
    EXPECT_FALSE(manager::CheckManagePassword(stored, "manage2"));
}

// The three ways a password can sit in the INI file: empty, the old form, or a hash.
enum class Stored { Unset, Old, Hash };

struct LoginCase {
    Stored password;  // Old: a clear value
    Stored manage;    // Old: the reversed-hexadecimal form
};

std::string StoredPassword(Stored kind) {
    switch (kind) {
        case Stored::Unset:
            return "";
        case Stored::Old:
            return kLevel1;
        case Stored::Hash:
            return platform::HashPassword(kLevel1);
    }
    // Reached only with a value outside the enum; keeps every path returning a string.
    return "";
}

std::string StoredManage(Stored kind) {
    switch (kind) {
        case Stored::Unset:
            return "";
        case Stored::Old:
            return kLevel2Legacy;
        case Stored::Hash:
            return platform::HashPassword(kLevel2);
    }
    return "";
}

// Builds parameter names such as PasswordOldManageHash.
std::string StoredName(Stored kind) {
    return kind == Stored::Unset ? "Unset" : kind == Stored::Old ? "Old" : "Hash";
}

class ManagerLoginLevels : public ::testing::TestWithParam<LoginCase> {};

// The level-2 password is tried first, then the level-1 password; an empty stored
// password matches only an empty entry; case counts.
TEST_P(ManagerLoginLevels, EachEntryGetsTheLevelOfThePasswordItMatches) {
    const LoginCase& c = GetParam();
    const std::string manage = StoredManage(c.manage), password = StoredPassword(c.password);
    const bool manageSet = c.manage != Stored::Unset, passwordSet = c.password != Stored::Unset;

    struct Entry {
        const char* text;
        int16_t expected;
    };
    // The empty entry gets level 2 when no level-2 password is stored, else level 1 when no
    // level-1 password is stored, else nothing; e.g. PasswordOld with ManageUnset gives level 2
    // for "". Each typed password matches only when its own level is stored, and case variants
    // never match.
    const Entry entries[] = {
        {"", !manageSet     ? kAccessManage
             : !passwordSet ? kAccessView
                            : kAccessNone},
        {kLevel1, passwordSet ? kAccessView : kAccessNone},
        {kLevel2, manageSet ? kAccessManage : kAccessNone},
        {"wrong", kAccessNone},
        {"MANAGE2", kAccessNone},
        {"VIEW1", kAccessNone},
    };
    for (const Entry& entry : entries)
        EXPECT_EQ(manager::LoginLevel(manage, password, entry.text), entry.expected)
            << "entry '" << entry.text << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ManagerLoginLevels,
    ::testing::Values(LoginCase{Stored::Unset, Stored::Unset},
                      LoginCase{Stored::Unset, Stored::Old}, LoginCase{Stored::Unset, Stored::Hash},
                      LoginCase{Stored::Old, Stored::Unset}, LoginCase{Stored::Old, Stored::Old},
                      LoginCase{Stored::Old, Stored::Hash}, LoginCase{Stored::Hash, Stored::Unset},
                      LoginCase{Stored::Hash, Stored::Old}, LoginCase{Stored::Hash, Stored::Hash}),
    [](const auto& info) {
        return "Password" + StoredName(info.param.password) + "Manage" +
               StoredName(info.param.manage);
    });

TEST(ManagerLoginLevels, BothSetToTheSamePasswordGiveLevelTwo) {
    // With one hash and one clear value of the same text, the level-2 password is tried first, so
    // level 2 wins.
    EXPECT_EQ(manager::LoginLevel(platform::HashPassword("same"), "same", "same"), kAccessManage);
}

// ---- The login dialog ----

class ManagerLogin : public ::testing::Test {
protected:
    // Widgets need an application object before any is made.
    void SetUp() override { manager_test::EnsureApplication(); }
    CManagerFixture folder_;
    // Collects every message box shown while the test runs.
    platform::MessageBoxRecorder boxes_;
};

TEST_F(ManagerLogin, AWrongEntryIsRefusedAndMayBeTriedAgain) {
    folder_.SetIni("DBManager", "Password", platform::HashPassword(kLevel1));
    // Starting with no access lets the test see the level the login sets on the context.
    manager::CManagerContext context = folder_.Context(kAccessNone);
    manager::CFrmLogin login(context);
    EXPECT_EQ(login.windowTitle(), "Login");
    EXPECT_EQ(login.PasswordBox()->toolTip(), "The password is case sensitive");
    EXPECT_EQ(login.UserName()->text().toStdString(), manager::LoggedInUserName());
    login.show();
    // "View1" differs from the stored password only in case, so it is refused.
    QTest::keyClicks(login.PasswordBox(), "View1");
    QTest::mouseClick(login.OkButton(), Qt::LeftButton);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "The password is wrong. Please try again.");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Login");
    EXPECT_TRUE(login.isVisible());
    EXPECT_FALSE(login.OK());
    // After a refusal the entry stays selected, so the next typing replaces it.
    EXPECT_EQ(login.PasswordBox()->selectedText(), "View1");

    // Typing replaces the selected entry.
    QTest::keyClicks(login.PasswordBox(), kLevel1);
    QTest::keyClick(login.PasswordBox(), Qt::Key_Return);
    EXPECT_TRUE(login.OK());
    EXPECT_FALSE(login.isVisible());
    EXPECT_EQ(context.AccessLevel(), kAccessView);
}

TEST_F(ManagerLogin, TheFileIsReadAgainAtOk) {
    folder_.SetIni("DBManager", "Password", "first");
    manager::CManagerContext context = folder_.Context(kAccessNone);
    manager::CFrmLogin login(context);
    // The level-2 password is stored only after the dialog is built; level 2 at OK shows the
    // handler rereads the file.
    folder_.SetIni("DBManager", "ManagePassword", manager::StoredManagePassword("second"));
    login.PasswordBox()->setText("second");
    login.OkButton()->click();
    EXPECT_TRUE(login.OK());
    EXPECT_EQ(context.AccessLevel(), kAccessManage);
}

TEST_F(ManagerLogin, CancelEscAndTheCloseBoxLeaveOkFalse) {
    folder_.SetIni("DBManager", "Password", kLevel1);
    // Ways 0 to 2 are the Cancel button, Esc and the close box; each follows a correct entry, yet
    // none may log in or change the access level.
    for (int way = 0; way < 3; ++way) {
        manager::CManagerContext context = folder_.Context(kAccessNone);
        manager::CFrmLogin login(context);
        login.show();
        login.PasswordBox()->setText(kLevel1);
        if (way == 0) login.CancelButton()->click();
        if (way == 1) QTest::keyClick(&login, Qt::Key_Escape);
        if (way == 2) login.close();
        EXPECT_FALSE(login.isVisible()) << way;
        EXPECT_FALSE(login.OK()) << way;
        EXPECT_EQ(context.AccessLevel(), kAccessNone) << way;
    }
}

// ---- The start-up ----

TEST_F(ManagerLogin, NoIniFileStartsAtLevelTwoWithoutLogin) {
    // With no INI file the start-up asks no login and takes the defaults; the INI path is the
    // start folder's parent.
    const manager::CStartUp start = manager::StartManager(folder_.StartFolder());
    ASSERT_TRUE(start.context);
    EXPECT_EQ(start.context->AccessLevel(), kAccessManage);
    EXPECT_EQ(start.context->LanguageName(), "English");
    EXPECT_EQ(start.context->DataSourceName(), "VantorDB");
    EXPECT_EQ(start.context->IniPath(), folder_.StartFolder() + "/../Vantoris.ini");
    EXPECT_EQ(start.context->ProgramFolder(), folder_.ProgramFolder());
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ManagerLogin, OnlyAManagePasswordAsksTheLogin) {
    folder_.SetIni("DBManager", "ManagePassword", kLevel2Legacy);
    folder_.SetIni("Language", "PreferedLanguage", "Svenska");
    folder_.UseSecondLanguageFile();
    bool asked = false;
    // Answers the modal dialog the start-up opens by typing the level-2 password and pressing OK,
    // and records whether that dialog was the login form.
    manager_test::OnNextModal([&](QWidget& modal) {
        asked = modal.objectName() == "frmLogin";
        modal.findChild<QLineEdit*>("txtPassword")->setText(kLevel2);
        modal.findChild<QPushButton*>("cmdOK")->click();
    });
    const manager::CStartUp start = manager::StartManager(folder_.StartFolder());
    EXPECT_TRUE(asked);
    ASSERT_TRUE(start.context);
    EXPECT_EQ(start.context->AccessLevel(), kAccessManage);
    EXPECT_EQ(start.context->LanguageName(), "Svenska");
}

TEST_F(ManagerLogin, ACancelledLoginEndsTheProgram) {
    folder_.SetIni("DBManager", "Password", kLevel1);
    // Cancelling the login ends the start-up with no context, exit code 0 and no top-level window
    // left.
    manager_test::OnNextModal(
        [](QWidget& modal) { modal.findChild<QPushButton*>("cmdCancel")->click(); });
    const manager::CStartUp start = manager::StartManager(folder_.StartFolder());
    EXPECT_FALSE(start.context);
    EXPECT_EQ(start.exitCode, 0);
    EXPECT_EQ(QApplication::topLevelWidgets().count(), 0);
}

TEST_F(ManagerLogin, NoBrandLibraryEndsTheProgramWithAMessage) {
    // A fixture without the brand library makes the start-up fail with exit code 1 and one box
    // naming brand.so.
    CManagerFixture bare({.brand = false});
    const manager::CStartUp start = manager::StartManager(bare.StartFolder());
    EXPECT_FALSE(start.context);
    EXPECT_EQ(start.exitCode, 1);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_NE(boxes_.Texts()[0].find("brand.so"), std::string::npos) << boxes_.Texts()[0];
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Hubro Manager");
}

// ---- The password administration ----

class ManagerAdmin : public ManagerLogin {
protected:
    // Opens the dialog, lets `act` work on it, and returns the file after it closed.
    std::string Run(const std::function<void(manager::CManageAdmin&)>& act) {
        manager::CManagerContext context = folder_.Context();
        // Made on the heap and watched by a QPointer because the dialog may delete itself when it
        // closes; deleting alive.data() then deletes a null pointer, which does nothing.
        auto* admin = new manager::CManageAdmin(context);
        QPointer<manager::CManageAdmin> alive(admin);
        admin->show();
        act(*admin);
        // Lets pending events, such as a deferred deletion, run before checking the dialog is gone
        // or hidden.
        manager_test::ProcessEvents(1);
        EXPECT_TRUE(!alive || !alive->isVisible());
        delete alive.data();
        return support_test::ReadFile(folder_.Ini());
    }
};

TEST_F(ManagerAdmin, AStoredPasswordShowsAFixedPlaceholderThatTypingReplaces) {
    QString placeholders[2];
    // One run with the old form, one with a hash, to compare the placeholders each shows.
    for (int i = 0; i < 2; ++i) {
        folder_.SetIni("DBManager", "ManagePassword",
                       i == 0 ? kLevel2Legacy : manager::StoredManagePassword("x"));
        Run([&](manager::CManageAdmin& admin) {
            placeholders[i] = admin.PasswordBox()->text();
            admin.CancelButton()->click();
        });
    }
    // Neither the password nor its length shows.
    EXPECT_EQ(placeholders[0], placeholders[1]);
    EXPECT_FALSE(placeholders[0].isEmpty());

    const std::string file = Run([](manager::CManageAdmin& admin) {
        EXPECT_EQ(admin.windowTitle(), "Password administration");
        EXPECT_EQ(admin.PasswordBox()->echoMode(), QLineEdit::Password);
        // The whole placeholder starts selected, so typing replaces it rather than appending to
        // it.
        EXPECT_EQ(admin.PasswordBox()->selectedText(), admin.PasswordBox()->text());
        QTest::keyClicks(admin.PasswordBox(), "new secret");
        QTest::keyClick(admin.PasswordBox(), Qt::Key_Return);
    });
    const std::string stored = manager::ReadIniValue("DBManager", "ManagePassword", folder_.Ini());
    EXPECT_TRUE(platform::IsPasswordHash(stored)) << file;
    EXPECT_EQ(manager::LoginLevel(stored, "", "new secret"), kAccessManage);
    // The new password is stored as a hash that logs in at level 2, and its plain text never
    // appears in the file.
    EXPECT_EQ(file.find("new secret"), std::string::npos);
}

TEST_F(ManagerAdmin, AnEmptiedBoxStoresNoPasswordSoTheNextStartAsksNone) {
    folder_.SetIni("DBManager", "ManagePassword", kLevel2Legacy);
    Run([](manager::CManageAdmin& admin) {
        // Delete on the fully selected placeholder clears the box.
        QTest::keyClick(admin.PasswordBox(), Qt::Key_Delete);
        EXPECT_EQ(admin.PasswordBox()->text(), "");
        admin.OkButton()->click();
    });
    // The key is written with an empty value, so the next start-up asks no login and gives level
    // 2.
    EXPECT_EQ(support_test::ReadFile(folder_.Ini()), "[DBManager]\nManagePassword=\n");
    const manager::CStartUp start = manager::StartManager(folder_.StartFolder());
    ASSERT_TRUE(start.context);
    EXPECT_EQ(start.context->AccessLevel(), kAccessManage);
}

TEST_F(ManagerAdmin, UntouchedOkAndCancelLeaveTheFileAsItWas) {
    // For a stored and an empty password alike, OK without typing, Cancel after typing and Esc
    // after typing each leave the file byte for byte.
    for (bool stored : {true, false}) {
        folder_.SetIni("DBManager", "ManagePassword", stored ? kLevel2Legacy : "");
        const std::string before = support_test::ReadFile(folder_.Ini());
        EXPECT_EQ(Run([](manager::CManageAdmin& admin) { admin.OkButton()->click(); }), before);
        EXPECT_EQ(Run([](manager::CManageAdmin& admin) {
                      QTest::keyClicks(admin.PasswordBox(), "typed");
                      admin.CancelButton()->click();
                  }),
                  before);
        EXPECT_EQ(Run([](manager::CManageAdmin& admin) {
                      QTest::keyClicks(admin.PasswordBox(), "typed");
                      QTest::keyClick(&admin, Qt::Key_Escape);
                  }),
                  before);
    }
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ManagerAdmin, AReadOnlyFileShowsTheBoxAndTheDialogStillCloses) {
    folder_.SetIni("DBManager", "ManagePassword", kLevel2Legacy);
    const std::string before = support_test::ReadFile(folder_.Ini());
    // Read-only, so saving fails; the dialog must still close, the file stay as it was, and one
    // box start with number 75.
    ASSERT_EQ(::chmod(folder_.Ini().c_str(), 0444), 0);
    EXPECT_EQ(Run([](manager::CManageAdmin& admin) {
                  QTest::keyClicks(admin.PasswordBox(), "typed");
                  admin.OkButton()->click();
              }),
              before);
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Texts()[0].rfind("75\r\nHubroManager\r\n", 0), 0u);
}

TEST_F(ManagerAdmin, Screenshot) {
    manager::CManagerContext context = folder_.Context();
    manager::CManageAdmin admin(context);
    // Turned off because this dialog lives on the stack and must not be deleted when it closes.
    admin.setAttribute(Qt::WA_DeleteOnClose, false);
    admin.show();
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(admin, "manage_admin"));
}

TEST_F(ManagerLogin, Screenshot) {
    folder_.SetIni("DBManager", "Password", kLevel1);
    manager::CManagerContext context = folder_.Context(kAccessNone);
    manager::CFrmLogin login(context);
    login.show();
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(login, "login"));
}

}  // namespace
