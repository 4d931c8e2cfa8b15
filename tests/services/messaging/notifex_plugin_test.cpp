// Notifex.so as the engine loads it, on the GUI thread of a Qt application
// (offscreen), with the demo database behind the brand's data source.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <filesystem>
#include <string>

#include "notifex_plugin_fixture.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/smtp_sink/smtp_sink.h"
#include "tests/support/qt_test_application.h"

namespace {

using support_test::Contains;

// The threads of the process but those of Qt's own thread pool, which Qt
// starts for its widgets and ends when they have been idle for a while.
size_t ThreadsBesidesQtPool() {
    // A thread counts when its comm file is anything but "Thread (pooled)\n". The file ends in a
    // newline, so the text compared holds one too. The test's own threads, the main one included,
    // count on both sides of a comparison.
    size_t count = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (support_test::ReadFile(task.path().string() + "/comm") != "Thread (pooled)\n") ++count;
    }
    return count;
}

// Only top-level widgets are searched, by object name. A closed (hidden) window is still found, as
// the close-box test shows. The nullptr that the Stop tests expect therefore means the window no
// longer exists as a top-level widget.
QWidget* MainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == "129") return w;
    }
    return nullptr;
}

QString Control(int id) {
    QWidget* window = MainWindow();
    auto* label = window ? window->findChild<QLabel*>(QString::number(id)) : nullptr;
    return label ? label->text() : QString("<none>");
}

class NotifexPluginTest : public notifex_test::NotifexPluginFixture {
protected:
    // The base SetUp runs first, since it prepares the folder and log_. The Qt application must
    // exist before ExecuteService builds its window. Both contacts are for tank 1, and the window
    // later shows 1, so the guarded count is of tanks, not of contact rows.
    void SetUp() override {
        NotifexPluginFixture::SetUp();
        support_test::EnsureQtApplication();
        auto c = db_.Connect();
        c.Execute("INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod) VALUES ('1', 'REORDER', 'EMAIL')");
        c.Execute("INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod) VALUES ('1', 'STOP', 'EMAIL')");
    }
    // StopService is called only while library_ is set, so a test that stopped or failed before
    // Load does not call into a library that is not there.
    void TearDown() override {
        if (library_) Stop();
        NotifexPluginFixture::TearDown();
    }

    vantor::testing::TempDatabase db_{{.demo = true}};
};

TEST_F(NotifexPluginTest, ShowsItsWindowAndCountsTheGuardedTanks) {
    // With DbCheckInterval=15, both 1004 and 1005 read "15".
    WriteIni("[System]\nDbCheckInterval=15\n");
    ASSERT_TRUE(Load());
    ASSERT_EQ(Execute(), 1);
    QWidget* window = MainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Vantor Messaging service");
    EXPECT_FALSE(window->windowIcon().isNull());
    // QTRY_COMPARE processes events while it polls. This lets the service's updates reach the
    // labels on the GUI thread within the 10 s.
    QTRY_COMPARE_WITH_TIMEOUT(Control(1006), QString("Running"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(Control(1000), QString("1"), 10000);
    EXPECT_EQ(Control(1004), "15");
    EXPECT_EQ(Control(1005), "15");
    EXPECT_EQ(Control(1007), "-------");
    EXPECT_EQ(Control(1010), "-------");
    EXPECT_EQ(Control(1001), "0");
    const auto log = Log();
    EXPECT_TRUE(Contains(log, ".-Service: Guard tank number [1]"));
    EXPECT_TRUE(Contains(log, ".-Service: Total number of tanks to guard [1]"));
    EXPECT_TRUE(Contains(log, " is loaded at [0x"));
    // The screenshot is a by-product; only the save's success is checked.
    QDir().mkpath(VANTOR_SCREENSHOT_DIR);
    EXPECT_TRUE(window->grab().save(QString(VANTOR_SCREENSHOT_DIR) + "/messaging_main_window.png"));
}

TEST_F(NotifexPluginTest, TheCloseBoxHidesAndPropertiesShowsAgain) {
    WriteIni();
    ASSERT_TRUE(Load());
    ASSERT_EQ(Execute(), 1);
    QWidget* window = MainWindow();
    ASSERT_NE(window, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(Control(1006), QString("Running"), 10000);
    // close() only hides the window. Properties() later shows the very same object again, with its
    // tank count kept.
    window->close();
    EXPECT_FALSE(window->isVisible());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_EQ(Properties(), 0);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(MainWindow(), window);
    EXPECT_EQ(Control(1000), "1");
}

TEST_F(NotifexPluginTest, TheContextMenuPausesAndStartsMessaging) {
    WriteIni();
    ASSERT_TRUE(Load());
    ASSERT_EQ(Execute(), 1);
    QWidget* window = MainWindow();
    ASSERT_NE(window, nullptr);
    QTRY_COMPARE_WITH_TIMEOUT(Control(1006), QString("Running"), 10000);

    // The event is sent directly, with no real mouse. The menu is then looked up as a child of the
    // window, so it must be parented to it.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), window->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(window, &event);
    auto* menu = window->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, QStringList({"Pause Messaging", "Start Messaging", "Properties"}));

    // Triggering the action named 32771 takes control 1006 to "Paused". The menu is hidden by
    // hand, since a triggered action does not close a menu that was shown without a real click.
    menu->findChild<QAction*>("32771", Qt::FindDirectChildrenOnly)->trigger();
    menu->hide();
    QTRY_COMPARE_WITH_TIMEOUT(Control(1006), QString("Paused"), 10000);
    // A recipient added while paused is counted at Start.
    db_.Connect().Execute(
        "INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod) VALUES ('2', 'CONT', 'WEB')");
    // The count goes from 1 to 2 after Start: tank 2's new contact is read when messaging starts
    // again, not while paused.
    auto* start = menu->findChild<QAction*>("32772", Qt::FindDirectChildrenOnly);
    ASSERT_NE(start, nullptr);
    start->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(Control(1000), QString("2"), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(Control(1006), QString("Running"), 10000);
    EXPECT_TRUE(Contains(Log(), ".-Service: Messaging paused"));
}

TEST_F(NotifexPluginTest, ServiceNameCarriesTheVersion) {
    ASSERT_TRUE(Load());
    auto* name = Fn<const char*()>("GetServiceName");
    // Both calls must return the same pointer, so a caller may keep the name without copying it.
    const char* first = name();
    EXPECT_STREQ(first, "Vantor Messaging Service v[1.00]");
    EXPECT_EQ(name(), first);
}

TEST_F(NotifexPluginTest, StopEndsTheWorkerAndTheWindow) {
    WriteIni();
    const size_t threadsBefore = support_test::ThreadCount();
    // Twenty full Load/Execute/Stop/Unload rounds must leave the thread count where it began, so
    // each Stop must end its worker. The log file is shared by all rounds, hence 20 "Messaging
    // unloaded" lines.
    for (int cycle = 0; cycle < 20; ++cycle) {
        ASSERT_TRUE(Load());
        ASSERT_EQ(Execute(), 1);
        ASSERT_NE(MainWindow(), nullptr);
        QCoreApplication::processEvents();
        Stop();
        EXPECT_EQ(MainWindow(), nullptr);
        QCoreApplication::processEvents();
        Unload();
    }
    EXPECT_EQ(support_test::ThreadCount(), threadsBefore);
    const auto log = Log();
    EXPECT_EQ(support_test::CountContaining(log, ".-Service: Messaging unloaded"), 20u);
}

// A check cycle every 60 ms (a service minute of 60 ms): tank 1 still in its
// REORDER state offers a reminder, tank 2 at its stop level mails a server
// that never answers. StopService ends both: the abort ends the mail, the
// window goes with the dialog, and no thread is left. The cut pass leaves
// tank 2's flag, so that the STOP mail goes out after the next start.
TEST_F(NotifexPluginTest, StopEndsAStalledMailAndAnOpenReminder) {
    vantor::testing::CSmtpSink sink({.stall = true});
    // DbCheckInterval=1 with the divisor 1000 set below gives a check every 60 ms. The log line
    // checked later confirms it: a 60000 ms minute / 1000 = 60 ms.
    support_test::WriteFile(Ini(), "[Log]\nFileName=" + log_ + "\nMaxLines=5000\nFlags=+mr\n"
                                   "[System]\nDbCheckInterval=1\n[MailService]\nSmtpServer=127.0.0.1\nSmtpPort=" +
                                       std::to_string(sink.Port()) + "\nEmailAccount=tanks@example.com\n");
    auto c = db_.Connect();
    c.Execute("DELETE FROM FluidContacts");
    // Tank 1 is already flagged REORDER and its contact has Reminder=1, which leads to the
    // reminder window. Tank 2 at 10 is still LevelOK, so a STOP mail is due.
    c.Execute("UPDATE Fluid SET Stock=100, MessageFlag='REORDER' WHERE TankNo='1'");
    c.Execute("UPDATE Fluid SET Stock=10, MessageFlag='LevelOK' WHERE TankNo='2'");
    c.Execute("INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod, NotificationAddress, Reminder) "
              "VALUES ('1', 'REORDER', 'EMAIL', 'a@example.com', 1)");
    c.Execute("INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod, NotificationAddress, Reminder) "
              "VALUES ('2', 'STOP', 'EMAIL', 'b@example.com', 0)");
    c.Close();
    ::setenv("VANTOR_TEST_MESSAGING_TIME_DIVISOR", "1000", 1);
    // Counted before Load, leaving out Qt's pool threads, which come and go on their own timing.
    const size_t threadsBefore = ThreadsBesidesQtPool();
    ASSERT_TRUE(Load());
    ASSERT_EQ(Execute(), 1);
    ::unsetenv("VANTOR_TEST_MESSAGING_TIME_DIVISOR");
    QWidget* reminder = nullptr;
    // allWidgets is searched, not only the top-level ones, for a visible widget named 136.
    QTRY_VERIFY_WITH_TIMEOUT((reminder = [] {
                                 for (QWidget* w : QApplication::allWidgets())
                                     if (w->objectName() == "136" && w->isVisible()) return w;
                                 return static_cast<QWidget*>(nullptr);
                             }()) != nullptr,
                             10000);
    // The mail to tank 2's recipient is under way and the server says nothing.
    QTRY_VERIFY_WITH_TIMEOUT(Contains(Log(), "RetriveContact: Tank[2], MessageFlag[LevelOK], Alert type[STOP]"), 10000);
    // A short wait so that the STOP mail is inside its stalled exchange when Stop is called.
    QTest::qWait(200);
    // Stop must return with the mail still stalled. Afterwards the window is gone and the thread
    // count is back to where it started.
    Stop();
    EXPECT_EQ(MainWindow(), nullptr);
    EXPECT_EQ(ThreadsBesidesQtPool(), threadsBefore);
    Unload();
    const auto log = Log();
    EXPECT_TRUE(Contains(log, "*-Mail: Send [STOP] message for TankNo[2], mail: c[9] m[Unknown error] -> FAILED"));
    EXPECT_TRUE(Contains(log, ".-Service: A minute of the service lasts 60 ms (test time divisor)"));
    EXPECT_TRUE(Contains(log, ".-RetriveContact: Service stopped during the [STOP] pass for tank [2] -> "
                              "MessageFlag not updated"));
    auto flag = [&](const char* tank) {
        return db_.Connect().QueryValue("SELECT MessageFlag FROM Fluid WHERE TankNo=?", {std::string(tank)});
    };
    // The interrupted pass leaves tank 2's flag at LevelOK, though MessageHistory records the
    // attempt as Failed. This is what makes the STOP mail due again.
    EXPECT_EQ(flag("2"), "LevelOK");
    EXPECT_EQ(db_.Connect().QueryValue("SELECT Status FROM MessageHistory WHERE TankNo='2'"), "Failed");

    // Started again with a server that answers.
    vantor::testing::CSmtpSink answering({});
    // The ini is rewritten whole, with the answering sink's port; the stalled sink stays bound
    // until the end of the test.
    support_test::WriteFile(Ini(), "[Log]\nFileName=" + log_ + "\nMaxLines=5000\nFlags=+mr\n"
                                   "[System]\nDbCheckInterval=1\n[MailService]\nSmtpServer=127.0.0.1\nSmtpPort=" +
                                       std::to_string(answering.Port()) + "\nEmailAccount=tanks@example.com\n");
    ::setenv("VANTOR_TEST_MESSAGING_TIME_DIVISOR", "1000", 1);
    ASSERT_TRUE(Load());
    ASSERT_EQ(Execute(), 1);
    ::unsetenv("VANTOR_TEST_MESSAGING_TIME_DIVISOR");
    QTRY_VERIFY_WITH_TIMEOUT(flag("2") == "STOP", 10000);
    Stop();
    Unload();
    const auto sessions = answering.Sessions();
    ASSERT_EQ(answering.Messages().size(), 1u);
    EXPECT_EQ(sessions.back().recipients, std::vector<std::string>{"<b@example.com>"});
}

}  // namespace
