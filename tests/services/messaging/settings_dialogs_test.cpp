// The settings and password dialogs offscreen, with their boxes answered by
// the recorder and their tests run on a worker of the test's own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <deque>
#include <functional>
#include <string>

#include "platform/ini/ini.h"
#include "platform/ui/message_box.h"
#include "services/messaging/password_codec.h"
#include "services/messaging/ui/password_dlg.h"
#include "services/messaging/ui/properties_dlg.h"
#include "services/messaging/ui/settings_launcher.h"
#include "services/messaging/web_service_upload.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"
#include "tests/support/qt_test_application.h"
#include "tests/support/scoped_test_log.h"

namespace {

using notifex::CpropertiesDlg;
using support_test::Contains;
using support_test::ReadFile;
using support_test::WriteFile;

// Each test gets a fresh temp folder for its INI, a demo database, and a context whose mail, probe
// and web-service backends are lambdas that record their inputs. Message boxes go to the boxes_
// recorder, whose Count and Boxes the tests check.
class SettingsDialogsTest : public ::testing::Test {
protected:
    // context_ is pointed at the temp INI and the demo database's connection text, and then its
    // backends are replaced by the recording lambdas below.
    void SetUp() override {
        support_test::EnsureQtApplication();
        context_.iniPath = Ini();
        context_.connectText = db_.ConnectionText();
        // Only the second argument, the recipient, is kept. The lambda returns mailResult_, so a
        // test sets that before pressing send to choose which result box the worker's job
        // produces.
        context_.mailBackend.mailIt = [this](const char*, const char* r, const char*, const char*, int,
                                             const char*, int, const char*, const char*) {
            recipients_.push_back(r);
            return mailResult_;
        };
        // Argument 15 is kept. TheProbeTestUsesTheSavedSettings expects it to hold the user name
        // read from the file, not the one typed into the dialog.
        context_.probeBackend.probeIt = [this](const notifex::ProbeArguments& a) {
            probeUsers_.push_back(a[15]);
            return probeResult_;
        };
        // The update result is fixed at 5, and TheWebServiceTestShowsItsText expects "Updated
        // successfully!" for it.
        context_.soapBackend.soapUpdate = [] { return 5; };
    }
    // Every dialog, WriteFile and Get use this one path, so what a dialog saves is what Get reads
    // back.
    std::string Ini() const { return dir_.File("Notifex.ini"); }
    // The default "<missing>" lets a test tell a key that was never written from one saved as an
    // empty string.
    std::string Get(const char* section, const char* key) const {
        return platform::Ini::GetString(section, key, "<missing>", Ini());
    }
    // Jobs wait here until the test lets the worker run them.
    notifex::RunOnWorker Worker() {
        // Jobs are only queued here, never run. That lets a test check the dialog's waiting state
        // (button disabled, no box yet) before it calls RunJobs.
        return [this](notifex::WorkerJob job) { jobs_.push_back(std::move(job)); };
    }
    // Queued jobs run in order on the test thread, each with context_. The loop checks the queue
    // again after every job, so a job queued while another runs is also taken.
    void RunJobs() {
        while (!jobs_.empty()) {
            notifex::WorkerJob job = std::move(jobs_.front());
            jobs_.pop_front();
            // A job may return a continuation for the GUI side. It runs at once here in place of
            // the GUI thread, and an empty one is skipped.
            if (notifex::GuiContinuation done = job(context_)) done();
        }
    }
    // Each call builds a new dialog on the fixture's INI and queuing worker, so a test can open
    // several, as OkAndCancelWriteNothing and SendWritesTheRecipientAndShowsTheResult do.
    std::unique_ptr<CpropertiesDlg> Dialog() {
        return std::make_unique<CpropertiesDlg>(Ini(), Worker());
    }
    // The edit is cleared and then typed into key by key, so the dialog sees a user's edit. The
    // password tests depend on telling an edited field from an untouched one.
    static void SetText(CpropertiesDlg& d, int id, const QString& text) {
        QLineEdit* edit = d.Edit(id);
        edit->clear();
        QTest::keyClicks(edit, text);
    }

    // Collects the log lines the tests search, including the checks that no clear password is
    // logged.
    support_test::ScopedTestLog log_;
    support_test::TempDir dir_;
    // A demo database whose connection text SetUp hands to context_.
    vantor::testing::TempDatabase db_{{.demo = true}};
    notifex::CServiceContext context_;
    platform::MessageBoxRecorder boxes_;
    std::deque<notifex::WorkerJob> jobs_;
    std::vector<std::string> recipients_;
    std::vector<std::string> probeUsers_;
    // 0 is the success result in the mail box table.
    int mailResult_ = 0;
    // 1 is the probe code reported as a successful connection.
    int probeResult_ = 1;
};

TEST_F(SettingsDialogsTest, OpensOnEmailWithTheStoredValuesAndNoPasswords) {
    // The mail password is stored coded with EncodePassword, in the form the dialog itself saves.
    WriteFile(Ini(), "[MailService]\nSmtpServer=mail.example.com\nNetworkCredential=1\nUserName=tanks\n"
                     "Password=" + notifex::EncodePassword("secret") +
                     "\n[E-MAIL]\nSubject=Alert\n[TankProbe]\nIPAddress=10.0.0.5\nPassword=%97%0\n"
                     "[TankProbe MSSQL]\nDBCheckInterval=30\n");
    auto d = Dialog();
    EXPECT_EQ(d->windowTitle(), "Properties");
    EXPECT_TRUE(d->Button(1026)->isChecked());
    EXPECT_TRUE(d->Button(1021)->isChecked());
    EXPECT_EQ(d->Edit(1034)->text(), "mail.example.com");
    EXPECT_EQ(d->Edit(1027)->text(), "Alert");
    EXPECT_EQ(d->Edit(1024)->text(), "tanks");
    EXPECT_EQ(d->Edit(1035)->text(), "10.0.0.5");
    EXPECT_EQ(d->Edit(1017)->text(), "30");
    // These three password edits stay empty with a placeholder and masked echo, so no stored
    // password text is put into the dialog.
    for (int id : {1025, 1038, 1016}) {
        EXPECT_TRUE(d->Edit(id)->text().isEmpty()) << id;
        EXPECT_FALSE(d->Edit(id)->placeholderText().isEmpty()) << id;
        EXPECT_EQ(d->Edit(id)->echoMode(), QLineEdit::Password);
    }
    // The screenshot folder may not exist yet, and the save would fail without it.
    QDir().mkpath(VANTOR_SCREENSHOT_DIR);
    EXPECT_TRUE(d->grab().save(QString(VANTOR_SCREENSHOT_DIR) + "/messaging_settings_dialog.png"));
}

TEST_F(SettingsDialogsTest, ARadioEnablesOnlyItsGroup) {
    WriteFile(Ini(), "[MailService]\nNetworkCredential=0\n");
    auto d = Dialog();
    // Edit returns null for an id that is no line edit, so the helper then asks Button for that
    // id.
    auto enabled = [&](int id) {
        return d->Edit(id) ? d->Edit(id)->isEnabled() : d->Button(id)->isEnabled();
    };
    // SMTP: no user and password, whatever else is on.
    EXPECT_TRUE(enabled(1034));
    EXPECT_FALSE(enabled(1024));
    EXPECT_FALSE(enabled(1025));
    EXPECT_FALSE(enabled(1035));
    EXPECT_FALSE(enabled(1014));
    // Each case names a radio to click and the controls that click must turn on and off.
    const struct {
        int radio;
        std::vector<int> on;
        std::vector<int> off;
    } cases[] = {
        {1040, {1035, 1036, 1037, 1038, 1039, 1042}, {1034, 1024, 1025, 1033, 1014, 1017}},
        {1043, {1014, 1015, 1016, 1017}, {1034, 1021, 1035, 1042}},
        {1026, {1034, 1045, 1023, 1021, 1022, 1024, 1025, 1027, 1028, 1033}, {1035, 1014}},
    };
    // All cases run in turn on one dialog, so each radio must also turn off what the one before it
    // turned on.
    for (const auto& c : cases) {
        QTest::mouseClick(d->Button(c.radio), Qt::LeftButton);
        for (int id : c.on) EXPECT_TRUE(enabled(id)) << c.radio << " " << id;
        for (int id : c.off) EXPECT_FALSE(enabled(id)) << c.radio << " " << id;
        // The site fields and the buttons stay on.
        for (int id : {1030, 1031, 1032}) EXPECT_TRUE(enabled(id));
        // The buttons stay enabled whichever group is chosen; 1 and 2 are the ones
        // OkAndCancelWriteNothing presses.
        for (int id : {1041, 1044, 1013, 1029, 1, 2}) EXPECT_TRUE(d->Button(id)->isEnabled()) << id;
    }
    // After the last radio, these two choices toggle the login fields within the mail group: 1022
    // turns the user field off and 1021 turns the password field back on.
    QTest::mouseClick(d->Button(1022), Qt::LeftButton);
    EXPECT_FALSE(enabled(1024));
    QTest::mouseClick(d->Button(1021), Qt::LeftButton);
    EXPECT_TRUE(enabled(1025));
}

// With the probe group chosen, only its keys are written. The edited site name stays "Old", no
// mail or test key appears, and no box is shown.
TEST_F(SettingsDialogsTest, SaveWritesOnlyTheSelectedGroup) {
    WriteFile(Ini(), "[Site]\nName=Old\n");
    auto d = Dialog();
    QTest::mouseClick(d->Button(1040), Qt::LeftButton);
    SetText(*d, 1030, "Edited site");
    SetText(*d, 1035, "10.0.0.9");
    SetText(*d, 1042, "Levels");
    SetText(*d, 1038, "pr0be");
    // 1029 is the button that saves, here and in the other save tests.
    QTest::mouseClick(d->Button(1029), Qt::LeftButton);
    EXPECT_EQ(Get("Site", "Name"), "Old");
    EXPECT_EQ(Get("TankProbe", "IPAddress"), "10.0.0.9");
    EXPECT_EQ(Get("TankProbe", "Table"), "Levels");
    EXPECT_EQ(Get("TankProbe", "Password"), notifex::EncodePassword("pr0be"));
    EXPECT_EQ(Get("MailService", "SmtpServer"), "<missing>");
    EXPECT_EQ(Get("Test", "EmailRecipient"), "<missing>");
    // The file must still exist after saving.
    struct stat st {};
    ASSERT_EQ(::stat(Ini().c_str(), &st), 0);
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(SettingsDialogsTest, SavingEmailWithSmtpEmptiesTheLogin) {
    WriteFile(Ini(), "[MailService]\nNetworkCredential=1\nUserName=tanks\nPassword=%97%0\n");
    auto d = Dialog();
    SetText(*d, 1034, "mail.example.com");
    SetText(*d, 1028, "15");
    SetText(*d, 1033, "ops@example.com");
    SetText(*d, 1027, "Tank alert");
    // This is the choice saved as NetworkCredential=0, and saving with it empties the user name
    // and password in the file.
    QTest::mouseClick(d->Button(1022), Qt::LeftButton);
    QTest::mouseClick(d->Button(1029), Qt::LeftButton);
    EXPECT_EQ(Get("MailService", "NetworkCredential"), "0");
    EXPECT_EQ(Get("MailService", "UserName"), "");
    EXPECT_EQ(Get("MailService", "Password"), "");
    EXPECT_EQ(Get("MailService", "SmtpServer"), "mail.example.com");
    EXPECT_EQ(Get("System", "DbCheckInterval"), "15");
    EXPECT_EQ(Get("Test", "EmailRecipient"), "ops@example.com");
    EXPECT_EQ(Get("E-MAIL", "Subject"), "Tank alert");
    // One [E-Mail] section, as the dialog reads it back.
    EXPECT_EQ(ReadFile(Ini()).find("[E-MAIL]"), std::string::npos);
    // A second dialog reads the saved choice back: the user field is off and empty.
    auto again = Dialog();
    EXPECT_TRUE(again->Button(1022)->isChecked());
    EXPECT_FALSE(again->Edit(1024)->isEnabled());
    EXPECT_TRUE(again->Edit(1024)->text().isEmpty());
}

// An untouched password edit saves the stored coded value unchanged, while a typed one is coded
// anew. The clear text never reaches the log.
TEST_F(SettingsDialogsTest, AnUntouchedPasswordIsKeptAndAnEditedOneCoded) {
    const std::string stored = notifex::EncodePassword("keep me");
    WriteFile(Ini(), "[MailService]\nNetworkCredential=1\nUserName=tanks\nPassword=" + stored + "\n");
    auto d = Dialog();
    QTest::mouseClick(d->Button(1029), Qt::LeftButton);
    EXPECT_EQ(Get("MailService", "Password"), stored);
    SetText(*d, 1025, "n3w");
    QTest::mouseClick(d->Button(1029), Qt::LeftButton);
    // The coded form of "n3w": one decimal code per byte and %0 at the end, the same scheme as
    // EncodePassword("abc") giving "%97%98%99%0".
    EXPECT_EQ(Get("MailService", "Password"), "%110%51%119%0");
    for (const std::string& line : log_.Lines()) EXPECT_EQ(line.find("n3w"), std::string::npos);
}

// OK (1) and Cancel (2) leave the file byte for byte as it was, even after a field was edited.
TEST_F(SettingsDialogsTest, OkAndCancelWriteNothing) {
    WriteFile(Ini(), "[Site]\nName=Old\n");
    const std::string before = ReadFile(Ini());
    for (int button : {1, 2}) {
        auto d = Dialog();
        SetText(*d, 1030, "New");
        QTest::mouseClick(d->Button(button), Qt::LeftButton);
        EXPECT_EQ(ReadFile(Ini()), before) << button;
    }
}

TEST_F(SettingsDialogsTest, AReadOnlyFileIsReported) {
    // A file in a folder nobody may write to; root writes through any mode,
    // so it gets a folder that cannot hold files at all.
    WriteFile(Ini(), "[Site]\nName=Old\n");
    ::chmod(Ini().c_str(), 0444);
    ::chmod(dir_.Path().c_str(), 0555);
    // The euid check chooses the path: root gets a path under /proc, where no file can be made.
    auto d = std::make_unique<CpropertiesDlg>(::geteuid() == 0 ? "/proc/notifex/Notifex.ini" : Ini(),
                                              Worker());
    SetText(*d, 1030, "New");
    QTest::mouseClick(d->Button(1029), Qt::LeftButton);
    ::chmod(dir_.Path().c_str(), 0755);
    // One box reports the failed keys, and the log has the failure for [Test] EmailRecipient.
    ASSERT_EQ(boxes_.Count(), 1u);
    const auto box = boxes_.Boxes()[0];
    EXPECT_EQ(box.caption, "Error");
    EXPECT_NE(box.text.find("[Site] Name"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("[MailService] SmtpServer"), std::string::npos);
    EXPECT_TRUE(Contains(log_.Lines(), "*-Service: Save settings -> e[Could not write [Test] EmailRecipient"));
}

// For each result code, send writes the recipient to the file at once and disables its button
// until the job runs. The job then re-enables the button and shows the matching box.
TEST_F(SettingsDialogsTest, SendWritesTheRecipientAndShowsTheResult) {
    const struct {
        int result;
        const char* text;
        const char* caption;
    } cases[] = {{0, "SUCCESS", "Mail have been sent"},
                 {2, "MAIL BOX UNAVAILABLE", "Mail have not been sent"},
                 {9, "UNKNOWN ERROR [9], Check SmtpError.txt file", "Mail have not been sent"}};
    for (const auto& c : cases) {
        // The recorder is cleared each round, so Count covers only this case's box.
        boxes_.Clear();
        mailResult_ = c.result;
        auto d = Dialog();
        SetText(*d, 1033, "ops@example.com");
        QTest::mouseClick(d->Button(1013), Qt::LeftButton);
        EXPECT_EQ(Get("Test", "EmailRecipient"), "ops@example.com");
        // The worker has not run yet: the button waits for it.
        EXPECT_FALSE(d->Button(1013)->isEnabled());
        EXPECT_EQ(boxes_.Count(), 0u);
        RunJobs();
        EXPECT_TRUE(d->Button(1013)->isEnabled());
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, c.text);
        EXPECT_EQ(boxes_.Boxes()[0].caption, c.caption);
    }
    // The mail backend got the typed recipient.
    EXPECT_EQ(recipients_.back(), "ops@example.com");
}

// The user name is typed but not saved, and the probe still gets the saved one, because the test
// reads its settings from the file.
TEST_F(SettingsDialogsTest, TheProbeTestUsesTheSavedSettings) {
    WriteFile(Ini(), "[TankProbe]\nUserName=saved\n");
    auto d = Dialog();
    QTest::mouseClick(d->Button(1040), Qt::LeftButton);
    SetText(*d, 1037, "unsaved");
    // Code 3 maps to "Connecting error" with the error icon.
    probeResult_ = 3;
    QTest::mouseClick(d->Button(1041), Qt::LeftButton);
    EXPECT_FALSE(d->Button(1041)->isEnabled());
    RunJobs();
    ASSERT_FALSE(probeUsers_.empty());
    EXPECT_EQ(probeUsers_[0], "saved");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Connecting error");
    EXPECT_EQ(boxes_.Boxes()[0].flags & platform::MB_ICONMASK, platform::MB_ICONERROR);
}

// A client file with a [Client] section is written into the INI's folder before the web-service
// test is pressed.
TEST_F(SettingsDialogsTest, TheWebServiceTestShowsItsText) {
    WriteFile(dir_.File(notifex::kWebServiceClientFile), "[Client]\n");
    auto d = Dialog();
    QTest::mouseClick(d->Button(1044), Qt::LeftButton);
    RunJobs();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Updated successfully!");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Information");
}

class PasswordDialogTest : public SettingsDialogsTest {
protected:
    // Enters the text and presses OK; whether the settings dialog was asked for.
    bool Enter(const QString& entry) {
        bool opened = false;
        // The callback is how the dialog asks for the settings dialog, and opened records whether
        // it did.
        notifex::CpasswordDlg d(Ini(), [&] { opened = true; });
        d.show();
        QTest::keyClicks(d.findChild<QLineEdit*>("1014"), entry);
        QTest::mouseClick(d.findChild<QAbstractButton*>("1013"), Qt::LeftButton);
        // The dialog hides after OK whether or not the password matched.
        EXPECT_FALSE(d.isVisible());
        return opened;
    }
};

// The stored password may be clear text or HashPassword's form, and either is compared case by
// case. The file is never rewritten, and each attempt ends the log with a SUCCESS or FAILED line.
TEST_F(PasswordDialogTest, ClearAndHashedPasswordsAreAcceptedAndTheFileIsLeftAlone) {
    const struct {
        std::string stored;
        QString entry;
        bool accepted;
    } cases[] = {
        {"Secret", "Secret", true},
        {"Secret", "secret", false},
        {platform::HashPassword("Secret"), "Secret", true},
        {platform::HashPassword("Secret"), "Secre", false},
    };
    for (const auto& c : cases) {
        boxes_.Clear();
        WriteFile(Ini(), "[System]\nPassword=" + c.stored + "\n");
        const std::string before = ReadFile(Ini());
        EXPECT_EQ(Enter(c.entry), c.accepted) << c.entry.toStdString();
        EXPECT_EQ(ReadFile(Ini()), before);
        if (c.accepted) {
            EXPECT_EQ(boxes_.Count(), 0u);
            EXPECT_EQ(log_.Lines().back(), "m-Service: Password -> SUCCESS");
        } else {
            ASSERT_EQ(boxes_.Count(), 1u);
            EXPECT_EQ(boxes_.Boxes()[0].text, "Wrong Password");
            EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
            EXPECT_EQ(boxes_.Boxes()[0].flags & platform::MB_ICONMASK, platform::MB_ICONERROR);
            EXPECT_EQ(log_.Lines().back(), "*-Service: Password -> FAILED");
        }
    }
    for (const std::string& line : log_.Lines()) {
        EXPECT_EQ(line.find("Secret"), std::string::npos) << line;
        // "Secre" alone would also match inside a line holding "Secret", so the bracket looks for
        // the wrong entry logged as a bracketed value.
        EXPECT_EQ(line.find("Secre]"), std::string::npos) << line;
    }
}

// Return accepts the dialog without checking the password: the settings callback is not called and
// no box is shown.
TEST_F(PasswordDialogTest, EnterClosesWithoutACheck) {
    WriteFile(Ini(), "[System]\nPassword=Secret\n");
    bool opened = false;
    notifex::CpasswordDlg d(Ini(), [&] { opened = true; });
    d.show();
    QTest::keyClicks(d.findChild<QLineEdit*>("1014"), "Secret");
    QTest::keyClick(d.findChild<QLineEdit*>("1014"), Qt::Key_Return);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_FALSE(opened);
    EXPECT_EQ(boxes_.Count(), 0u);
    QDir().mkpath(VANTOR_SCREENSHOT_DIR);
    // Return has hidden the dialog, so it is shown again for the screenshot.
    d.show();
    EXPECT_TRUE(d.grab().save(QString(VANTOR_SCREENSHOT_DIR) + "/messaging_password_dialog.png"));
}

// With an empty [System] Password the launcher opens the settings at once, and a second command
// raises the same dialog. With a password set, only the password dialog opens, and the right entry
// then opens the settings.
TEST_F(PasswordDialogTest, PropertiesOpensTheSettingsDirectlyOrBehindThePassword) {
    QWidget main;
    notifex::CSettingsLauncher launcher(&main, Ini(), Worker());
    WriteFile(Ini(), "[System]\nPassword=\n");
    launcher.OnProperties();
    CpropertiesDlg* first = launcher.SettingsDialog();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(launcher.PasswordDialog(), nullptr);
    // A second command raises the same dialog.
    launcher.OnProperties();
    EXPECT_EQ(launcher.SettingsDialog(), first);
    first->close();
    // Closing only schedules deletion. Flushing the DeferredDelete events deletes the dialog, and
    // after that the launcher reports no settings dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(launcher.SettingsDialog(), nullptr);

    WriteFile(Ini(), "[System]\nPassword=Secret\n");
    launcher.OnProperties();
    EXPECT_EQ(launcher.SettingsDialog(), nullptr);
    ASSERT_NE(launcher.PasswordDialog(), nullptr);
    QTest::keyClicks(launcher.PasswordDialog()->findChild<QLineEdit*>("1014"), "Secret");
    QTest::mouseClick(launcher.PasswordDialog()->findChild<QAbstractButton*>("1013"), Qt::LeftButton);
    EXPECT_NE(launcher.SettingsDialog(), nullptr);
}

}  // namespace
