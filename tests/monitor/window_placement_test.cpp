// Where the run-mode main window opens for a layout file whose stored window
// position lies on a screen, beside the screens or in the strip between two
// screens of unequal height. The suite runs on one 1600 x 1200 offscreen screen
// and again with a 1280 x 1024 screen to its right (VANTOR_TEST_SCREEN names
// the desktop), so that a position on the second screen is one row kept with
// it and replaced without it.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "monitor/main_frame.h"
#include "monitor/vistra2_doc.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/test_files.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/monitor/worked_layout.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/support/qt_test_application.h"

// Rectangles and points in failure messages as "x,y w x h" and "x,y".
inline void PrintTo(const QRect& r, std::ostream* out) {
    *out << r.x() << "," << r.y() << " " << r.width() << " x " << r.height();
}
inline void PrintTo(const QPoint& p, std::ostream* out) {
    *out << p.x() << "," << p.y();
}

namespace {

constexpr char kClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0}";
constexpr char kTwoScreens[] = "1600x1200+1280x1024";

class WindowPlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromStdString(settings_.Path()));
    }

    monitor_test::CKeepCurrentFolder keep_;
    testing_support::TempRunDir runDir_;
    support_test::TempDir settings_;
    monitor_test::CMonitorFolder folder_;
};

// Outside edit mode, a stored position whose top edge lies on some screen with
// at least 100 pixels of the window's width (309 here) is kept exactly; any
// other opens the window at (20, 20) on the primary screen. The document keeps
// the position it read: only a save stores another.
TEST_F(WindowPlacementTest, TheRunModeWindowOpensOnAScreen) {
    const char* desktop = std::getenv("VANTOR_TEST_SCREEN");
    ASSERT_NE(desktop, nullptr) << "run through ctest, which gives this suite its screens";
    const bool twoScreens = std::string(desktop) == kTwoScreens;
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), twoScreens ? 2 : 1);
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 1600, 1200));
    if (twoScreens) {
        ASSERT_EQ(screens[1]->availableGeometry(), QRect(1600, 0, 1280, 1024));
    }

    struct Case {
        const char* what;
        QPoint stored;
        bool keptOnOneScreen;
        bool keptOnTwoScreens;
    };
    const Case cases[] = {
        {"above and left of every screen", {-5000, -5000}, false, false},
        {"at the highest position a window takes", {32767, 32767}, false, false},
        {"on the first screen", {30, 40}, true, true},
        {"the top edge on the first screen's last row", {30, 1199}, true, true},
        {"the top edge a row below the first screen", {30, 1200}, false, false},
        {"the top edge a row above the first screen", {30, -1}, false, false},
        {"100 pixels on the first screen's left", {-209, 40}, true, true},
        {"99 pixels on the first screen's left", {-210, 40}, false, false},
        {"100 pixels on the first screen's right", {1500, 40}, true, true},
        {"99 pixels on the first screen's right, the rest on the second", {1501, 40}, false, true},
        {"on the second screen", {1700, 100}, false, true},
        {"the top edge on the second screen's last row", {2000, 1023}, false, true},
        {"in the strip below the second screen, beside the first", {2000, 1100}, false, false},
    };
    const std::string path = folder_.File("placed.pxl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file = monitor_test::LayoutFile(
            c.stored.x(), c.stored.y(), 300, 200, kClsid, {{5, 5}, {250, 150}});
        support_test::WriteFile(path, std::string(file.begin(), file.end()));
        auto app = monitor_test::MakeMonitor(folder_, false);
        monitor::CVistra2Doc doc(*app);
        monitor::CMainFrame frame(*app, doc);
        const bool kept = twoScreens ? c.keptOnTwoScreens : c.keptOnOneScreen;
        const QRect expected(kept ? c.stored : QPoint(20, 20), QSize(309, 228));
        ASSERT_TRUE(frame.OpenDocumentFile(path));
        EXPECT_EQ(frame.frameGeometry(), expected) << "opened before the window shows";
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        // Mapping the window, the offscreen platform moves a frame at a negative
        // coordinate in by its 2-pixel margin.
        const QPoint shown = frame.frameGeometry().topLeft();
        EXPECT_LE((shown - expected.topLeft()).manhattanLength(), 4)
            << shown.x() << "," << shown.y();
        EXPECT_EQ(frame.frameGeometry().size(), expected.size());
        EXPECT_FALSE(frame.visibleRegion().isEmpty());
        EXPECT_EQ(doc.WindowPosition(), c.stored);
        EXPECT_FALSE(doc.IsModified());
    }
}

}  // namespace
