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

#include <string>

#include "notifex_plugin_fixture.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/support/qt_test_application.h"

namespace {

using support_test::Contains;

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
    void SetUp() override {
        NotifexPluginFixture::SetUp();
        support_test::EnsureQtApplication();
        auto c = db_.Connect();
        c.Execute("INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod) VALUES ('1', 'REORDER', 'EMAIL')");
        c.Execute("INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod) VALUES ('1', 'STOP', 'EMAIL')");
    }
    void TearDown() override {
        if (library_) Stop();
        NotifexPluginFixture::TearDown();
    }

    vantor::testing::TempDatabase db_{{.demo = true}};
};

TEST_F(NotifexPluginTest, ShowsItsWindowAndCountsTheGuardedTanks) {
    WriteIni("[System]\nDbCheckInterval=15\n");
    ASSERT_TRUE(Load());
    ASSERT_EQ(Execute(), 1);
    QWidget* window = MainWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Vantor Messaging service");
    EXPECT_FALSE(window->windowIcon().isNull());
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

    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), window->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(window, &event);
    auto* menu = window->findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isVisible());
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, QStringList({"Pause Messaging", "Start Messaging", "Properties"}));

    menu->findChild<QAction*>("32771", Qt::FindDirectChildrenOnly)->trigger();
    menu->hide();
    QTRY_COMPARE_WITH_TIMEOUT(Control(1006), QString("Paused"), 10000);
    // A recipient added while paused is counted at Start.
    db_.Connect().Execute(
        "INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod) VALUES ('2', 'CONT', 'WEB')");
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
    const char* first = name();
    EXPECT_STREQ(first, "Vantor Messaging Service v[1.00]");
    EXPECT_EQ(name(), first);
}

TEST_F(NotifexPluginTest, StopEndsTheWorkerAndTheWindow) {
    WriteIni();
    const size_t threadsBefore = support_test::ThreadCount();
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

}  // namespace
