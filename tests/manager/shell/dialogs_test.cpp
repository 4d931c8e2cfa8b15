// The about box and the delete confirmation.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "manager/shell/frm_about.h"
#include "manager/shell/frm_delete_verify.h"
#include "manager/shell/frm_main.h"
#include "platform/odbc/odbc.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/manager/manager_fixture.h"

namespace {

using manager::CFrmAbout;
using manager::CFrmDeleteVerify;
using manager_test::CManagerFixture;

// The expected box text when either the language file's Version table or the database's version
// row is missing. Both failure tests below expect this same text.
constexpr const char* kVersionTableMissing =
    "Can not find the Version table, probably due to a language file of the wrong version";

// folder_ provides the program folder, including the language file lang.lan, and context_ is built
// from it. The tests change database_ or that file before building the box, and boxes_ records the
// message boxes shown meanwhile, so they can be counted and read.
class ManagerAbout : public ::testing::Test {
protected:
    void SetUp() override { manager_test::EnsureApplication(); }
    // Finds a label of the box by object name and returns its text.
    QString Text(CFrmAbout& about, const char* label) { return about.Label(label)->text(); }
    vantor::testing::TempDatabase database_;
    CManagerFixture folder_;
    manager::CManagerContext context_ = folder_.Context();
    platform::MessageBoxRecorder boxes_;
};

// A third number of zero gives "Release", while any other gives "RC" followed by that number, as
// in 1, 11, 2 → "1.11 RC2".
TEST(ManagerVersion, ReleaseOrReleaseCandidate) {
    EXPECT_EQ(manager::VersionText(1, 11, 0), "1.11 Release");
    EXPECT_EQ(manager::VersionText(1, 11, 2), "1.11 RC2");
}

// The program version is fixed. The language-file and database versions and dates come from their
// Version tables. The system-information button reports one box whose caption is the window's
// title text.
TEST_F(ManagerAbout, ShowsTheVersionsOfProgramLanguageFileAndDatabase) {
    CFrmAbout about(context_);
    EXPECT_EQ(about.windowTitle(), "About Hubro Manager");
    EXPECT_EQ(Text(about, "Application"), "Hubro Manager");
    EXPECT_EQ(Text(about, "lblVersion"), "1.11 RC2");
    EXPECT_EQ(Text(about, "lblLangVer"), "1.11");
    EXPECT_EQ(Text(about, "lblLangDate"), "2024-06-01");
    EXPECT_EQ(Text(about, "lblDbVer"), "1.0");
    EXPECT_EQ(Text(about, "lblDbDate"), "2024-06-01 00:00:00");
    EXPECT_EQ(Text(about, "Platform"), "Supported platform is Debian Linux 12");
    EXPECT_FALSE(about.Label("AboutLogo")->pixmap().isNull());
    EXPECT_EQ(boxes_.Count(), 0u);

    about.SysInfoButton()->click();
    EXPECT_EQ(boxes_.Texts(),
              std::vector<std::string>{"System Information Is Unavailable At This Time"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Hubro Manager");
}

TEST_F(ManagerAbout, ALanguageFileWithoutVersionKeepsEveryLineUnsupported) {
    // Dropping the language file's Version table shows the message once. All four version lines,
    // including the database ones, then read "Not supported", while the program's own version line
    // is unaffected.
    platform::odbc::Connection("DRIVER=SQLite3;Database=" + folder_.File("lang.lan"))
        .Execute("DROP TABLE Version");
    CFrmAbout about(context_);
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kVersionTableMissing});
    for (const char* label : {"lblLangVer", "lblLangDate", "lblDbVer", "lblDbDate"})
        EXPECT_EQ(Text(about, label), "Not supported") << label;
    EXPECT_EQ(Text(about, "lblVersion"), "1.11 RC2");
}

TEST_F(ManagerAbout, AnEmptyDatabaseVersionKeepsOnlyTheDatabaseLinesUnsupported) {
    // Emptying the database's Version table shows the same message, but only the two database
    // lines become "Not supported". The language lines keep their values.
    database_.Connect().Execute("DELETE FROM Version");
    CFrmAbout about(context_);
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{kVersionTableMissing});
    EXPECT_EQ(Text(about, "lblLangVer"), "1.11");
    EXPECT_EQ(Text(about, "lblDbVer"), "Not supported");
    EXPECT_EQ(Text(about, "lblDbDate"), "Not supported");
}

TEST_F(ManagerAbout, TheMainWindowKeepsOneBoxOpenWithoutBlocking) {
    manager::CFrmMain window(context_);
    window.show();
    QAction* about = window.findChild<QAction*>("mnuHelpAbout");
    // Triggering the item twice reuses the one non-modal window. Events are processed before the
    // screenshot so the window has been drawn, and again after cmdOK so the close has taken effect
    // before the lookup returns nullptr.
    about->trigger();
    QWidget* first = window.OpenWindowOf("mnuHelpAbout");
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->isModal());
    about->trigger();
    EXPECT_EQ(window.OpenWindowOf("mnuHelpAbout"), first);
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*first, "about"));
    first->findChild<QPushButton*>("cmdOK")->click();
    manager_test::ProcessEvents();
    EXPECT_EQ(window.OpenWindowOf("mnuHelpAbout"), nullptr);
    window.close();
}

// ---- Delete confirmation ----

enum class Answer { Ok, Cancel, Escape, CloseBox, EnterAtOpen };

// One row per way of ending the box, together with the Ask and Action value each must give.
struct VerifyCase {
    const char* name;
    Answer answer;
    int16_t expected;
};

class ManagerDeleteVerify : public ::testing::TestWithParam<VerifyCase> {};

// Registers a handler for the next modal window to open and ends it in the chosen way. It must be
// called before Ask, since Ask does not return until the box is closed.
void AnswerNextBox(Answer answer) {
    manager_test::OnNextModal([answer](QWidget& box) {
        switch (answer) {
            case Answer::Ok:
                box.findChild<QPushButton*>("cmdOK")->click();
                break;
            case Answer::Cancel:
                box.findChild<QPushButton*>("cmdCancel")->click();
                break;
            case Answer::Escape:
                QTest::keyClick(&box, Qt::Key_Escape);
                break;
            case Answer::CloseBox:
                box.close();
                break;
            // Return goes to whichever widget holds the focus, or to the box when none does.
            // Because the expected result is kNotConfirmed, Return at opening does not confirm.
            case Answer::EnterAtOpen:
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &box,
                                Qt::Key_Return);
                break;
        }
    });
}

// Only clicking OK gives kConfirmed. Action keeps the same value after Ask has returned and the
// box is hidden.
TEST_P(ManagerDeleteVerify, OnlyOkConfirms) {
    manager_test::EnsureApplication();
    CManagerFixture folder;
    const manager::CManagerContext context = folder.Context();
    CFrmDeleteVerify box(context);
    AnswerNextBox(GetParam().answer);
    EXPECT_EQ(box.Ask(), GetParam().expected);
    EXPECT_EQ(box.Action(), GetParam().expected);  // readable after the box closed
    EXPECT_FALSE(box.isVisible());
}

// Each instance is named after the case's name field.
INSTANTIATE_TEST_SUITE_P(
    Answers, ManagerDeleteVerify,
    ::testing::Values(VerifyCase{"Ok", Answer::Ok, CFrmDeleteVerify::kConfirmed},
                      VerifyCase{"Cancel", Answer::Cancel, CFrmDeleteVerify::kNotConfirmed},
                      VerifyCase{"Escape", Answer::Escape, CFrmDeleteVerify::kNotConfirmed},
                      VerifyCase{"CloseBox", Answer::CloseBox, CFrmDeleteVerify::kNotConfirmed},
                      VerifyCase{"EnterAtOpen", Answer::EnterAtOpen,
                                 CFrmDeleteVerify::kNotConfirmed}),
    [](const auto& info) { return std::string(info.param.name); });

// The same box object is asked twice. The first answer is OK and the second ends by closing the
// box. The second Ask still returns kNotConfirmed, so an earlier confirmation is cleared at each
// opening. The focus starts on cmdCancel.
TEST(ManagerDeleteVerifyBox, AConfirmationDoesNotCarryOverToTheNextOpening) {
    manager_test::EnsureApplication();
    CManagerFixture folder;
    const manager::CManagerContext context = folder.Context();
    CFrmDeleteVerify box(context);
    AnswerNextBox(Answer::Ok);
    EXPECT_EQ(box.Ask(), CFrmDeleteVerify::kConfirmed);
    bool focusOnCancel = false;
    manager_test::OnNextModal([&](QWidget& open) {
        focusOnCancel = open.focusWidget() == open.findChild<QPushButton*>("cmdCancel");
        EXPECT_EQ(open.windowTitle(), "Verify operation");
        EXPECT_EQ(open.findChild<QLabel*>("Label0")->text(), "Are you sure ?");
        EXPECT_TRUE(manager_test::SaveScreenshot(open, "delete_verify"));
        open.close();
    });
    EXPECT_EQ(box.Ask(), CFrmDeleteVerify::kNotConfirmed);
    EXPECT_TRUE(focusOnCancel);
}

}  // namespace
