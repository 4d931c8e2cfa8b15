// The main window: position, size rule, pictures, menus, access, windows and their
// arrangement, the Reports menu's seam.

#include "manager/shell/frm_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <filesystem>
#include <set>

#include "manager/shell/form_support.h"
#include "manager/shell/main_menu.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/picture_box.h"
#include "manager/shell/report_commands.h"
#include "manager/shell/window_arrangement.h"
#include "platform/ui/message_box.h"
#include "tests/manager/manager_fixture.h"

namespace {

using manager::CFrmMain;
using manager_test::CManagerFixture;

// SetUp clears the stored settings, so every test starts as a first start. Setting reads a key
// under "Settings/" and returns "unset" when it is missing. Item finds an action by object name
// and records a failure when there is none.
class ManagerMainWindow : public ::testing::Test {
protected:
    void SetUp() override {
        manager_test::EnsureApplication();
        manager::ManagerSettings()->clear();
    }
    QAction* Item(CFrmMain& window, const char* name) {
        QAction* action = window.findChild<QAction*>(name);
        EXPECT_NE(action, nullptr) << name;
        return action;
    }
    QString Setting(const char* key) {
        auto settings = manager::ManagerSettings();
        return settings->value(QString("Settings/") + key, "unset").toString();
    }
    CManagerFixture folder_;
    manager::CManagerContext context_ = folder_.Context();
    platform::MessageBoxRecorder boxes_;
};

// On a first start the position is 1000 by 1000 twips and the size is 6222 by 3500 twips, each
// converted to pixels for this window. No message box appears.
TEST_F(ManagerMainWindow, FirstStartOpensAtTheDefaultPlaceAndSize) {
    CFrmMain window(context_);
    EXPECT_EQ(window.windowTitle(), "Hubro Manager");
    EXPECT_EQ(window.pos(),
              QPoint(manager::TwipsToPixels(1000, &window), manager::TwipsToPixels(1000, &window)));
    EXPECT_EQ(window.size(),
              QSize(manager::TwipsToPixels(6222, &window), manager::TwipsToPixels(3500, &window)));
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ManagerMainWindow, AMovedWindowOpensThereAgainAtTheFixedSize) {
    // With AllowSizing=1 the resize is accepted, yet closing stores 6222 by 3500 twips, so only
    // the position carries over from the resize. The inner block destroys the first window before
    // the second one reads the settings.
    folder_.SetIni("DBManager", "AllowSizing", "1");
    {
        CFrmMain window(context_);
        window.show();
        window.move(300, 150);
        window.resize(900, 700);
        window.close();
    }
    EXPECT_EQ(Setting("MainLeft"), QString::number(std::lround(manager::PixelsToTwips(300))));
    EXPECT_EQ(Setting("MainTop"), QString::number(std::lround(manager::PixelsToTwips(150))));
    EXPECT_EQ(Setting("MainWidth"), "6222");
    EXPECT_EQ(Setting("MainHeight"), "3500");
    CFrmMain again(context_);
    EXPECT_EQ(again.pos(), QPoint(300, 150));
    EXPECT_EQ(again.size(),
              QSize(manager::TwipsToPixels(6222, &again), manager::TwipsToPixels(3500, &again)));
}

// Closing while minimised leaves both the position and the size keys unset.
TEST_F(ManagerMainWindow, ClosedMinimisedStoresNothing) {
    CFrmMain window(context_);
    window.show();
    window.showMinimized();
    window.close();
    EXPECT_EQ(Setting("MainLeft"), "unset");
    EXPECT_EQ(Setting("MainWidth"), "unset");
}

TEST_F(ManagerMainWindow, AStoredValueThatIsNoNumberGivesTheDefault) {
    {
        auto settings = manager::ManagerSettings();
        // The non-numeric "left" falls back to the default 1000. "150.0" is read as 150 twips, so
        // a decimal text counts as a number.
        settings->setValue("Settings/MainLeft", "left");
        settings->setValue("Settings/MainTop", "150.0");
    }
    CFrmMain window(context_);
    EXPECT_EQ(window.pos(),
              QPoint(manager::TwipsToPixels(1000, &window), manager::TwipsToPixels(150, &window)));
}

// A position saved on screens this desktop lacks opens the window at the first start's
// place; one on the screen, even near its edge, is kept exactly.
TEST_F(ManagerMainWindow, AStoredPositionOffTheScreensOpensTheWindowWhereItIsSeen) {
    // Positions are stored as twips converted from pixels. A window keeps its stored place when at
    // least 100 of its pixels lie on the screen: right() - 99 leaves exactly 100 columns and is
    // kept, while right() - 98 leaves 99 and is not. A position at x = -300 is kept because the
    // window reaches onto the screen. Otherwise the window opens at the first start's offset from
    // the available area's top left.
    struct Case {
        const char* name;
        QPoint stored;  // in pixels
        bool kept;
    };
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const Case cases[] = {
        {"far up and left", {-5000, -5000}, false},
        {"far down and right", {32767, 32767}, false},
        {"right of the screen", {screen.right() + 1, 150}, false},
        {"below the screen", {300, screen.bottom() + 1}, false},
        {"a strip of 99 pixels on the screen", {screen.right() - 98, 150}, false},
        {"100 pixels on the screen", {screen.right() - 99, 150}, true},
        {"mostly left of the screen", {-300, 150}, true},
        {"at the top left", screen.topLeft(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto settings = manager::ManagerSettings();
            settings->setValue("Settings/MainLeft",
                               QString::number(manager::PixelsToTwips(c.stored.x())));
            settings->setValue("Settings/MainTop",
                               QString::number(manager::PixelsToTwips(c.stored.y())));
        }
        CFrmMain window(context_);
        const QPoint first(manager::TwipsToPixels(1000, &window),
                           manager::TwipsToPixels(1000, &window));
        EXPECT_EQ(window.pos(), c.kept ? c.stored : screen.topLeft() + first);
        // The setting stays as it was until the window is closed.
        EXPECT_EQ(Setting("MainLeft"), QString::number(manager::PixelsToTwips(c.stored.x())));
    }
}

struct PictureCase {
    const char* name;
    const char* allowSizing;  // nullptr: absent
    bool bitmap, drawing;     // which pictures lie beside the program
    bool sizable, picture;
};

class ManagerMainPictures : public ::testing::TestWithParam<PictureCase> {};

// A fixed window (key absent or "0") shows a picture whenever the bitmap is present. A sizable one
// ("1") shows one only when the svg drawing is present, so a bitmap alone gives none. Sizability
// is read from minimum ≠ maximum size and from the maximize-button hint.
TEST_P(ManagerMainPictures, TheSizeRuleChoosesThePicture) {
    const PictureCase& c = GetParam();
    manager_test::EnsureApplication();
    CManagerFixture folder;
    if (c.allowSizing) folder.SetIni("DBManager", "AllowSizing", c.allowSizing);
    if (!c.bitmap) folder.RemoveFile("manager/Background.bmp");
    if (!c.drawing) folder.RemoveFile("manager/Background.svg");
    manager::CManagerContext context = folder.Context();
    platform::MessageBoxRecorder boxes;
    CFrmMain window(context);
    window.show();
    EXPECT_EQ(window.minimumSize() != window.maximumSize(), c.sizable);
    EXPECT_EQ(bool(window.windowFlags() & Qt::WindowMaximizeButtonHint), c.sizable);
    EXPECT_EQ(window.BackBox()->HasPicture(), c.picture);
    EXPECT_EQ(boxes.Count(), 0u);  // a missing picture is skipped silently
}

INSTANTIATE_TEST_SUITE_P(
    Table, ManagerMainPictures,
    ::testing::Values(PictureCase{"FixedWithBitmap", nullptr, true, true, false, true},
                      PictureCase{"FixedOtherValue", "0", true, false, false, true},
                      PictureCase{"FixedWithoutBitmap", nullptr, false, true, false, false},
                      PictureCase{"SizableWithDrawing", "1", true, true, true, true},
                      PictureCase{"SizableWithOnlyBitmap", "1", true, false, true, false},
                      PictureCase{"SizableWithNothing", "1", false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ManagerMainWindow, ResizeCanBeSwitchedOffAndOnAgain) {
    folder_.SetIni("DBManager", "AllowSizing", "1");
    CFrmMain window(context_);
    window.show();
    // Disabling pins the minimum size to the maximum while the window stays visible. Enabling
    // restores a size range and the maximize button.
    manager::DisableFormResize(window);
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_TRUE(window.isVisible());
    manager::EnableFormResize(window);
    EXPECT_NE(window.minimumSize(), window.maximumSize());
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
}

TEST_F(ManagerMainWindow, EveryMenuCaptionIsTranslatedInMenuOrder) {
    CFrmMain window(context_);
    QStringList titles;
    for (QAction* top : window.menuBar()->actions()) titles << top->text();
    EXPECT_EQ(titles, QStringList({"&File", "&View", "&Manage", "&Reports", "&Window", "&Help"}));
    // Every named action other than a separator must have text that is neither empty nor a bare
    // integer. mnuHelpBar0 is a named separator, so it is checked apart.
    for (QAction* action : window.findChildren<QAction*>()) {
        if (action->isSeparator() || action->objectName().isEmpty()) continue;
        bool number = false;
        action->text().toInt(&number);
        EXPECT_FALSE(number || action->text().isEmpty()) << action->objectName().toStdString();
    }
    EXPECT_TRUE(Item(window, "mnuHelpBar0")->isSeparator());
}

TEST_F(ManagerMainWindow, BelowLevelTwoEveryManageItemIsRefusedWithItsTitle) {
    context_.SetAccessLevel(manager::kAccessView);
    bool opened = false;
    manager::CManagerParts parts;
    for (const char* name : {"mnuManageJobs", "mnuManageUsers"})
        parts.windows[name] = [&opened](manager::CManagerContext&, QWidget* parent) {
            opened = true;
            return new QWidget(parent);
        };
    CFrmMain window(context_, std::move(parts));
    const std::pair<const char*, const char*> items[] = {
        {"mnuManageJobs", "Work orders"},
        {"mnuManageUsers", "Users"},
        {"mnuManageTanks", "Tanks and fluids"},
        {"mnuManagePrinting", "Receipts"},
        {"mnuManagePresets", "Presets"},
        {"mnuManageSuppliers", "Suppliers"},
        {"mnuManageAdmin", "Password administration"}};
    for (auto [name, title] : items) {
        // The recorder is cleared for each item, so each trigger must show exactly one box,
        // captioned with that item's title.
        boxes_.Clear();
        Item(window, name)->trigger();
        ASSERT_EQ(boxes_.Count(), 1u) << name;
        EXPECT_EQ(
            boxes_.Boxes()[0].text,
            "Your access level does not allow this. Please log in with the manager password.");
        EXPECT_EQ(boxes_.Boxes()[0].caption, title) << name;
    }
    EXPECT_FALSE(opened);
    EXPECT_TRUE(window.OpenWindows().empty());
}

TEST_F(ManagerMainWindow, AnItemOpensOneWindowBringsItForwardAndANewOneAfterClose) {
    int created = 0;
    manager::CManagerParts parts;
    // windows maps an action's object name to a factory that takes the context and a parent. A
    // second trigger brings the existing window forward without calling the factory. The window is
    // top-level even though it has a parent. After it is closed and events are processed it is
    // gone, so the next trigger builds a new one and created reaches 2.
    parts.windows["mnuViewUsersTab"] = [&created](manager::CManagerContext&, QWidget* parent) {
        ++created;
        auto* w = new QWidget(parent);
        w->setObjectName("ViewUsersTab");
        return w;
    };
    CFrmMain window(context_, std::move(parts));
    window.show();
    Item(window, "mnuViewUsersTab")->trigger();
    Item(window, "mnuViewUsersTab")->trigger();
    EXPECT_EQ(created, 1);
    QWidget* first = window.OpenWindowOf("mnuViewUsersTab");
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isWindow());
    EXPECT_TRUE(first->isVisible());
    first->close();
    manager_test::ProcessEvents();
    EXPECT_EQ(window.OpenWindowOf("mnuViewUsersTab"), nullptr);  // deleted when closed
    Item(window, "mnuViewUsersTab")->trigger();
    EXPECT_EQ(created, 2);

    // An item with no window registered says so.
    Item(window, "mnuViewTransaction")->trigger();
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"This window is not built yet."});
}

TEST_F(ManagerMainWindow, ClosingTheMainWindowClosesTheOthers) {
    manager::CManagerParts parts;
    parts.windows["mnuViewTransactionsTab"] = [](manager::CManagerContext&, QWidget* parent) {
        return new QWidget(parent);
    };
    CFrmMain window(context_, std::move(parts));
    window.show();
    Item(window, "mnuViewTransactionsTab")->trigger();
    Item(window, "mnuHelpAbout")->trigger();
    // A report window is kept when the user closes it: hidden, still listed.
    QPointer<QWidget> report = new QWidget(&window);
    window.Track(report, manager::CWindowClosing::Hides);
    report->show();
    report->close();
    manager_test::ProcessEvents();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->isVisible());
    report->show();
    ASSERT_EQ(window.OpenWindows().size(), 3u);
    std::vector<QPointer<QWidget>> others;
    // Guarded pointers are taken before the main window closes, because closing may delete the
    // windows.
    for (QWidget* w : window.OpenWindows()) others.emplace_back(w);
    window.close();
    manager_test::ProcessEvents();
    for (const QPointer<QWidget>& w : others) EXPECT_TRUE(!w || !w->isVisible());
}

// Records each report name in call order and the working folder seen at each call. The set
// collapses repeated folders into one. A failed getcwd records an empty string.
class FakeReports final : public manager::IReportCommands {
public:
    void Run(const std::string& name) override {
        char cwd[4096];
        names.push_back(name);
        folders.insert(::getcwd(cwd, sizeof cwd) ? cwd : "");
    }
    std::vector<std::string> names;
    std::set<std::string> folders;
};

TEST_F(ManagerMainWindow, EveryReportsItemReachesTheReportCommandsByName) {
    CFrmMain window(context_);
    auto fake = std::make_unique<FakeReports>();
    FakeReports& reports = *fake;
    window.SetReportCommands(std::move(fake));
    const std::vector<std::string> names = manager::ReportCommandNames();
    ASSERT_EQ(names.size(), 42u);
    // Before each item the working folder is moved to "/". Every Run still sees the start folder
    // with its links resolved, so the window restores that folder before running a report. The
    // names arrive in the order ReportCommandNames gives.
    for (const std::string& name : names) {
        ASSERT_EQ(::chdir("/"), 0);  // as a file dialog might leave it
        Item(window, name.c_str())->trigger();
    }
    EXPECT_EQ(reports.names, names);
    EXPECT_EQ(reports.folders,
              std::set<std::string>{std::filesystem::canonical(folder_.StartFolder()).string()});
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(ManagerMainWindow, WithoutReportCommandsAnItemSaysTheyAreNotBuilt) {
    CFrmMain window(context_);
    // No report commands were set on this window, so the item only reports that the reports are
    // not built.
    Item(window, "mnuReportsOilByStopCodeP")->trigger();
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"The reports are not built yet."});
}

TEST_F(ManagerMainWindow, HelpItemsSayThereIsNoHelpFile) {
    CFrmMain window(context_);
    Item(window, "mnuHelpContents")->trigger();
    // Both help items show the same box with the caption "Help".
    Item(window, "mnuHelpSearchForHelpOn")->trigger();
    ASSERT_EQ(boxes_.Count(), 2u);
    for (const auto& box : boxes_.Boxes()) {
        EXPECT_EQ(box.text, "No help file is installed with the program.");
        EXPECT_EQ(box.caption, "Help");
    }
}

TEST_F(ManagerMainWindow, FileExitClosesTheWindow) {
    CFrmMain window(context_);
    window.show();
    // File Exit closes the window the same way the close box does, so the stored width is written
    // as 6222.
    Item(window, "mnuFileExit")->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(Setting("MainWidth"), "6222");
}

TEST_F(ManagerMainWindow, WindowItemsArrangeTheOpenWindows) {
    CFrmMain window(context_);
    window.show();
    std::vector<QWidget*> windows;
    for (int i = 0; i < 3; ++i) {
        auto* w = new QWidget;
        w->resize(200, 100);
        // Track adds free windows to the ones the Window menu arranges. TileVertical gives each a
        // third of the available width and the full height, measured on the frame geometry. The
        // windows are resized again before Cascade, which places each lower and further right than
        // the one before.
        window.Track(w);
        w->show();
        windows.push_back(w);
    }
    Item(window, "mnuWindowTileVertical")->trigger();
    const QRect area = window.screen()->availableGeometry();
    EXPECT_EQ(windows[0]->frameGeometry().left(), area.left());
    EXPECT_EQ(windows[1]->frameGeometry().left(), area.left() + area.width() / 3);
    EXPECT_EQ(windows[2]->frameGeometry().height(), area.height());
    for (QWidget* w : windows) w->resize(200, 100);
    Item(window, "mnuWindowCascade")->trigger();
    EXPECT_LT(windows[0]->frameGeometry().top(), windows[1]->frameGeometry().top());
    EXPECT_LT(windows[0]->frameGeometry().left(), windows[1]->frameGeometry().left());
    for (QWidget* w : windows) w->close();
}

TEST_F(ManagerMainWindow, Screenshot) {
    CFrmMain window(context_);
    window.show();
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(window, "main_window"));
    window.close();
}

struct ArrangeCase {
    const char* name;
    manager::WindowArrangement arrangement;
    std::vector<QSize> sizes;
    std::vector<QRect> expected;
};

class ManagerArrangement : public ::testing::TestWithParam<ArrangeCase> {};

TEST_P(ManagerArrangement, GivesEachWindowItsRectangle) {
    const ArrangeCase& c = GetParam();
    // The last argument, 30, is the cascade step, as in (10, 20) → (40, 50). With three 200×150
    // windows the third would go to (70, 80), but 80 + 150 = 230 passes the area's bottom at 220,
    // so it starts over at (10, 20). A 900×900 window is cut to the 300×200 area. Tiling 200 rows
    // among three windows gives 66, 67 and 67, the remainder going to the later ones. Two side by
    // side get 150 each.
    EXPECT_EQ(manager::ArrangeWindows(c.arrangement, QRect(10, 20, 300, 200), c.sizes, 30),
              c.expected);
}

using manager::WindowArrangement;
INSTANTIATE_TEST_SUITE_P(
    Table, ManagerArrangement,
    ::testing::Values(
        ArrangeCase{"NoWindows", WindowArrangement::Cascade, {}, {}},
        ArrangeCase{"CascadeKeepsSizes",
                    WindowArrangement::Cascade,
                    {{100, 50}, {120, 60}},
                    {QRect(10, 20, 100, 50), QRect(40, 50, 120, 60)}},
        // The third would leave the area: it starts over at the top left.
        ArrangeCase{"CascadeStartsOver",
                    WindowArrangement::Cascade,
                    {{200, 150}, {200, 150}, {200, 150}},
                    {QRect(10, 20, 200, 150), QRect(40, 50, 200, 150), QRect(10, 20, 200, 150)}},
        ArrangeCase{"CascadeCutsToTheArea",
                    WindowArrangement::Cascade,
                    {{900, 900}},
                    {QRect(10, 20, 300, 200)}},
        ArrangeCase{"TileHorizontalStacks",
                    WindowArrangement::TileHorizontal,
                    {{1, 1}, {1, 1}, {1, 1}},
                    {QRect(10, 20, 300, 66), QRect(10, 86, 300, 67), QRect(10, 153, 300, 67)}},
        ArrangeCase{"TileVerticalSideBySide",
                    WindowArrangement::TileVertical,
                    {{1, 1}, {1, 1}},
                    {QRect(10, 20, 150, 200), QRect(160, 20, 150, 200)}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
