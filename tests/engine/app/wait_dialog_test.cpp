/*
 * Tests the wait dialog's step counter and its F1 latch, which only F1 sets, and the engine
 * environment setup: the engine folder and its bin folder are put ahead of PATH, two more
 * variables name engine folders, and hidden mode is detected in command lines.
 */
#include "engine/app/wait_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "engine/app/engine_environment.h"

namespace {

// Kept at namespace scope because QApplication holds on to argc and argv for as long as it lives.
int argc = 1;
char name[] = "wait_dialog_test";
char* argv[] = {name, nullptr};

TEST(WaitDialogTest, StepsAndRemembersF1) {
    QApplication app(argc, argv);
    engine::CWaitDlg dialog(39);
    EXPECT_EQ(dialog.windowTitle(), "Wait...");
    EXPECT_TRUE(dialog.isVisible());
    dialog.Step();
    dialog.Step();
    EXPECT_EQ(dialog.Value(), 2);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &other);
    EXPECT_FALSE(dialog.DefaultsRequested());
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &f1);
    EXPECT_TRUE(dialog.DefaultsRequested());
}

TEST(EngineEnvironmentTest, FoldersLeadThePathAndHiddenIsFoundAnywhere) {
    ::setenv("PATH", "/usr/bin:/bin", 1);
    engine::SetEngineEnvironment("/opt/vantor");
    EXPECT_STREQ(std::getenv("PATH"), "/opt/vantor:/opt/vantor/bin:/usr/bin:/bin");
    EXPECT_STREQ(std::getenv("PELLIXBASE"), "/opt/vantor");
    EXPECT_STREQ(std::getenv("ZDLPATH"), "/opt/vantor/zdl");
    ::unsetenv("PATH");
    engine::SetEngineEnvironment("/opt/vantor");
    // Without an existing PATH only the two engine folders remain, with no trailing colon.
    EXPECT_STREQ(std::getenv("PATH"), "/opt/vantor:/opt/vantor/bin");
    EXPECT_TRUE(engine::CommandLineHasHidden({"-h"}));
    // The match is case-sensitive and need not be a whole argument.
    EXPECT_TRUE(engine::CommandLineHasHidden({"x", "a-hb"}));
    EXPECT_FALSE(engine::CommandLineHasHidden({"-H"}));
    EXPECT_FALSE(engine::CommandLineHasHidden({}));
}

}  // namespace
