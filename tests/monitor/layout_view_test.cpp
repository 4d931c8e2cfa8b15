// The layout view offscreen: the background by placement mode and the grid as
// grabbed pixels (a part of the view as the whole view paints it), the rubber
// band, the main window's size (held to the desktop, whatever a layout file
// says), the plug-and-play context menu, and items whose control failed.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "controls/framework/hosted_control.h"
#include "controls/framework/module_ctrl_base.h"
#include "monitor/go_ocx.h"
#include "monitor/layout_frame.h"
#include "monitor/main_frame.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "monitor/vistra2_view.h"
#include "platform/archive/byte_stream.h"
#include "platform/ui/message_box.h"
#include "tests/fixtures/test_files.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/monitor/worked_layout.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/qt_events.h"
#include "tests/support/qt_test_application.h"

namespace {

using monitor::CGoOcx;
using monitor::CVistra2Doc;
using monitor::CVistra2View;
using Strings = std::vector<std::string>;

constexpr char kClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0}";
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);

// A 24-bit picture w x h whose pixel (x, y) (top row first) has red x * 16 and green y * 16.
std::vector<uint8_t> Gradient(int w, int h) {
    const int stride = (w * 3 + 3) / 4 * 4;
    monitor_test::CBytes bmp;
    bmp.Hex({0x42, 0x4D}).U32(static_cast<uint32_t>(54 + stride * h)).U32(0).U32(54);
    bmp.U32(40)
        .U32(static_cast<uint32_t>(w))
        .U32(static_cast<uint32_t>(h))
        .Hex({1, 0, 24, 0})
        .U32(0);
    bmp.U32(static_cast<uint32_t>(stride * h)).U32(0).U32(0).U32(0).U32(0);
    for (int row = h - 1; row >= 0; --row) {  // bottom-up
        for (int x = 0; x < w; ++x) bmp.Hex({0, (row * 16) & 0xFF, (x * 16) & 0xFF});
        for (int pad = w * 3; pad < stride; ++pad) bmp.Hex({0});
    }
    return bmp.Get();
}

QRgb PicturePixel(int x, int y) {
    return qRgb((x * 16) & 0xFF, (y * 16) & 0xFF, 0);
}

class LayoutViewTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    void TearDown() override {
        view_.reset();
        doc_.reset();
        ::unsetenv("VANTOR_TESTCTL_FAIL");
    }
    void Start(bool edit, bool pnp = false) {
        view_.reset();
        doc_.reset();
        app_ = monitor_test::MakeMonitor(folder_, edit, pnp);
        doc_ = std::make_unique<CVistra2Doc>(*app_);
        doc_->SetScreenWidth([] { return 1000; });
        view_ = std::make_unique<CVistra2View>(*doc_);
        view_->SetScreenWidth([] { return 1000; });
        doc_->OnNewDocument();
    }
    void UsePicture(const std::vector<uint8_t>& bmp) {
        platform::MemoryStream stream(bmp);
        ASSERT_EQ(doc_->Background().Read(stream), 0);
    }
    QImage Grab(QSize size) {
        view_->resize(size);
        return view_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    CGoOcx* Add(int x, int y) {
        CGoOcx* item =
            doc_->AppendItem(std::make_unique<CGoOcx>("T", "C", kClsid, x, y, 0x1000, 0, ""));
        doc_->UpdateAllViews(nullptr, monitor::HINT_ADD_ITEM, item);
        return item;
    }
    void Mouse(QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = {},
               Qt::MouseButton button = Qt::LeftButton) {
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
        QMouseEvent event(type, QPointF(at), QPointF(view_->mapToGlobal(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
        QApplication::sendEvent(view_.get(), &event);
    }
    void Band(QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
        Mouse(QEvent::MouseButtonPress, from, modifiers);
        Mouse(QEvent::MouseMove, to, modifiers);
        Mouse(QEvent::MouseButtonRelease, to, modifiers);
    }

    monitor_test::CKeepCurrentFolder keep_;
    monitor_test::CMonitorFolder folder_;
    std::unique_ptr<monitor::MonitorApp> app_;
    std::unique_ptr<CVistra2Doc> doc_;
    std::unique_ptr<CVistra2View> view_;
};

TEST_F(LayoutViewTest, TheBackgroundIsDrawnByItsMode) {
    Start(false);
    UsePicture(Gradient(4, 4));
    struct Case {
        int mode;
        QPoint at;     // where the picture's top left lands in a 20 x 20 view
        QPoint white;  // a point beside it
    } cases[] = {{monitor::BACKGROUND_CENTER, {8, 8}, {0, 0}},
                 {monitor::BACKGROUND_TOP_LEFT, {0, 0}, {10, 10}},
                 {monitor::BACKGROUND_TOP_RIGHT, {16, 0}, {0, 0}},
                 {monitor::BACKGROUND_BOTTOM_LEFT, {0, 16}, {10, 0}},
                 {monitor::BACKGROUND_BOTTOM_RIGHT, {16, 16}, {0, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        doc_->SetBackgroundMode(c.mode);
        const QImage image = Grab({20, 20});
        EXPECT_EQ(image.pixel(c.at + QPoint(1, 2)), PicturePixel(1, 2));
        EXPECT_EQ(image.pixel(c.at + QPoint(3, 3)), PicturePixel(3, 3));
        EXPECT_EQ(image.pixel(c.white), kWhite);
    }
    // Tiled: the picture again every 4 pixels, cut at the edges.
    doc_->SetBackgroundMode(monitor::BACKGROUND_TILE);
    QImage image = Grab({10, 10});
    EXPECT_EQ(image.pixel(1, 2), PicturePixel(1, 2));
    EXPECT_EQ(image.pixel(5, 6), PicturePixel(1, 2));
    EXPECT_EQ(image.pixel(9, 9), PicturePixel(1, 1));
    // Another mode: white only.
    doc_->SetBackgroundMode(7);
    image = Grab({10, 10});
    EXPECT_EQ(image.pixel(1, 2), kWhite);
    // No picture: white.
    doc_->Background().Empty();
    doc_->SetBackgroundMode(monitor::BACKGROUND_TILE);
    EXPECT_EQ(Grab({10, 10}).pixel(3, 3), kWhite);
}

// A paint of part of the view (a control repainting its own rectangle) draws
// there what a paint of the whole view does: the tiles and the grid's dots
// where the whole client puts them.
TEST_F(LayoutViewTest, APartOfTheViewIsPaintedAsTheWholeViewPaintsIt) {
    Start(true);
    view_->LayoutFrame()->hide();
    UsePicture(Gradient(4, 3));
    struct Case {
        int mode;
        uint32_t grid;
    };
    const QRect parts[] = {{0, 0, 23, 17},  {3, 5, 9, 4},   {6, 6, 1, 1}, {5, 10, 6, 6},
                           {13, 2, 10, 15}, {22, 16, 1, 1}, {4, 3, 8, 6}};
    for (const Case& c : {Case{monitor::BACKGROUND_TILE, 5}, Case{monitor::BACKGROUND_TILE, 1},
                          Case{monitor::BACKGROUND_CENTER, 5}, Case{7, 5}}) {
        doc_->SetBackgroundMode(c.mode);
        if (doc_->Grid() != c.grid) doc_->OnSnapToGrid();
        const QImage whole = Grab({23, 17});
        for (const QRect& part : parts) {
            SCOPED_TRACE(testing::Message()
                         << "mode " << c.mode << " grid " << c.grid << " part " << part.x() << ","
                         << part.y() << " " << part.width() << "x" << part.height());
            const QImage painted =
                view_->grab(part).toImage().convertToFormat(QImage::Format_RGB32);
            EXPECT_EQ(painted, whole.copy(part));
        }
    }
}

TEST_F(LayoutViewTest, ALargerPictureCentredIsCutAtTheEdges) {
    Start(false);
    UsePicture(Gradient(14, 14));
    doc_->SetBackgroundMode(monitor::BACKGROUND_CENTER);
    const QImage image = Grab({10, 10});  // offset (−2, −2)
    EXPECT_EQ(image.pixel(0, 0), PicturePixel(2, 2));
    EXPECT_EQ(image.pixel(9, 9), PicturePixel(11, 11));
}

TEST_F(LayoutViewTest, GridDotsIncludeTheRightAndBottomEdges) {
    Start(true);
    doc_->Background().Empty();
    ASSERT_EQ(doc_->Grid(), 5u);
    view_->LayoutFrame()->hide();
    const QImage image = Grab({21, 21});
    for (const QPoint dot :
         {QPoint(0, 0), QPoint(5, 0), QPoint(20, 0), QPoint(0, 20), QPoint(20, 20), QPoint(15, 10)})
        EXPECT_EQ(image.pixel(dot), kBlack) << dot.x() << "," << dot.y();
    for (const QPoint none : {QPoint(1, 1), QPoint(6, 5), QPoint(19, 20)})
        EXPECT_EQ(image.pixel(none), kWhite) << none.x() << "," << none.y();
    // Grid 1 draws no dots.
    doc_->OnSnapToGrid();
    EXPECT_EQ(Grab({21, 21}).pixel(5, 5), kWhite);
}

TEST_F(LayoutViewTest, TheBandSelectsItemsByTheirMoveHandles) {
    Start(true);
    CGoOcx* a = Add(20, 20);
    CGoOcx* b = Add(100, 20);
    CGoOcx* c = Add(200, 20);
    view_->resize(400, 400);
    view_->show();
    // Over the first two handles.
    Band({10, 10}, {110, 25});
    EXPECT_EQ(doc_->Selection(), (std::vector<CGoOcx*>{a, b}));
    EXPECT_EQ(a->State(), 1);
    EXPECT_EQ(b->State(), 2);
    EXPECT_EQ(c->State(), 0);
    // A band of 2 pixels selects nothing but clears the selection.
    Band({300, 300}, {302, 310});
    EXPECT_TRUE(doc_->Selection().empty());
    EXPECT_EQ(a->State(), 0);
    // With Shift it adds, and the first added to an empty selection is first.
    Band({195, 15}, {205, 25}, Qt::ShiftModifier);
    EXPECT_EQ(doc_->Selection(), std::vector<CGoOcx*>{c});
    EXPECT_EQ(c->State(), 1);
    Band({15, 15}, {25, 25}, Qt::ShiftModifier);
    EXPECT_EQ(doc_->Selection(), (std::vector<CGoOcx*>{c, a}));
    EXPECT_EQ(a->State(), 2);
    // A Shift band over a selected item lists it once.
    Band({15, 15}, {25, 25}, Qt::ShiftModifier);
    EXPECT_EQ(doc_->Selection().size(), 2u);
    // A narrow Shift band keeps what is selected.
    Band({300, 300}, {301, 301}, Qt::ShiftModifier);
    EXPECT_EQ(doc_->Selection().size(), 2u);
}

TEST_F(LayoutViewTest, TheMainWindowFitsTheContent) {
    // Without items outside edit mode: 75 x 90.
    Start(false);
    view_->Fit();
    EXPECT_EQ(view_->size(), QSize(75, 90));
    // In edit mode the red frame counts: 400 x 400.
    Start(true);
    view_->Fit();
    EXPECT_EQ(view_->size(), QSize(425, 440));
    // Items: the right and bottom edges, at least 50 wide, at most 98 % of the screen.
    Start(false);
    Add(20, 100);  // 50 x 50: right 70, bottom 150
    view_->Fit();
    EXPECT_EQ(view_->size(), QSize(95, 190));
    Add(990, 5);
    view_->Fit();
    EXPECT_EQ(view_->size(), QSize(980 + 25, 190));
    // An item at the lowest a window takes: the desktop holds the window.
    Add(5, 32767);
    view_->Fit();
    EXPECT_EQ(view_->size(), QSize(980 + 25, 1200));
}

// Outside edit mode a loaded layout puts the main window at the stored
// position, the layout + 9 wide and + 28 high: a bare view as its own window,
// and the run-mode main window with the file opened before it is first shown
// (as the program does) and again after. Every item stays inside the view.
// Sizes and positions beyond what a window holds are held to it as the file
// is read (a negative position stays), and the window to the desktop.
TEST_F(LayoutViewTest, ALoadedLayoutPlacesAndSizesTheMainWindowOutsideEditMode) {
    Start(false);
    doc_->SetWindowPosition(QPoint(30, 40));
    doc_->SetLayoutSize(300, 200);
    doc_->UpdateAllViews(nullptr, monitor::HINT_LOADED);
    EXPECT_EQ(view_->frameGeometry(), QRect(30, 40, 309, 228));
    // In edit mode the red frame takes the layout's size instead.
    Start(true);
    view_->resize(100, 100);
    doc_->SetLayoutSize(300, 200);
    doc_->UpdateAllViews(nullptr, monitor::HINT_LOADED);
    EXPECT_EQ(view_->LayoutFrame()->geometry(), QRect(0, 0, 300, 200));
    EXPECT_EQ(view_->size(), QSize(100, 100));
    view_.reset();

    // The desktop of this test program: 1600 x 1200 (a larger screen than
    // the offscreen platform's own, which the 1200 x 900 layout would not fit).
    const QRect desktop = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    ASSERT_EQ(desktop, QRect(0, 0, 1600, 1200))
        << "run through ctest, which gives this suite its 1600 x 1200 screen";

    using Points = std::vector<std::pair<int, int>>;
    constexpr int kMax = std::numeric_limits<int32_t>::max();
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool pnp;
        QRect window;                   // where the main window must stand, outer size
        QSize layout;                   // the document's size as read
        std::vector<QPoint> positions;  // the document's items as read
        bool inside;                    // every hosted item lies whole in the view
    };
    const Case cases[] = {
        {"300 x 200, below the default size, items at its right and bottom edges",
         monitor_test::LayoutFile(30, 40, 300, 200, kClsid, Points{{250, 5}, {5, 150}, {250, 150}}),
         false,
         QRect(30, 40, 309, 228),
         QSize(300, 200),
         {{250, 5}, {5, 150}, {250, 150}},
         true},
        {"the worked layout",
         monitor_test::WorkedLayout(),
         false,
         QRect(100, 80, 409, 428),
         QSize(400, 400),
         {{5, 5}, {50, 5}},
         true},
        {"1200 x 900",
         monitor_test::LayoutFile(0, 10, 1200, 900, kClsid, Points{{1150, 850}}),
         false,
         QRect(0, 10, 1209, 928),
         QSize(1200, 900),
         {{1150, 850}},
         true},
        // The scan's record laid out first, then the file's item.
        {"300 x 200 in plug-and-play mode",
         monitor_test::LayoutFile(30, 40, 300, 200, kClsid, Points{{250, 150}}),
         true,
         QRect(30, 40, 309, 228),
         QSize(300, 200),
         {{5, 5}, {250, 150}},
         true},
        // Sizes beyond what a window holds: the document's held to 32767, the
        // window to the desktop.
        {"INT_MAX x INT_MAX",
         monitor_test::LayoutFile(0, 0, kMax, kMax, kClsid, Points{{1150, 850}}),
         false,
         desktop,
         QSize(32767, 32767),
         {{1150, 850}},
         true},
        {"20000 x 20000",
         monitor_test::LayoutFile(0, 0, 20000, 20000, kClsid, Points{{5, 5}}),
         false,
         desktop,
         QSize(20000, 20000),
         {{5, 5}},
         true},
        {"an item near INT_MAX",
         monitor_test::LayoutFile(30, 40, 300, 200, kClsid, Points{{kMax - 3, kMax - 3}, {5, 5}}),
         false,
         QRect(30, 40, 309, 228),
         QSize(300, 200),
         {{32767, 32767}, {5, 5}},
         false},
        // The arrow keys make such positions; they stay.
        {"an item at a small negative position",
         monitor_test::LayoutFile(30, 40, 300, 200, kClsid, Points{{-3, -4}}),
         false,
         QRect(30, 40, 309, 228),
         QSize(300, 200),
         {{-3, -4}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = folder_.File("sized.pxl");
        support_test::WriteFile(path, std::string(c.file.begin(), c.file.end()));
        auto app = monitor_test::MakeMonitor(folder_, false, c.pnp,
                                             {{"1000", "TESTCTL", kClsid, "0", "Scanned"}});
        CVistra2Doc doc(*app);
        monitor::CMainFrame frame(*app, doc);
        // Shown: the view fills the client area and holds every item whole (an
        // item of a class without a library has no control and no size).
        const auto expectPlacedAndInside = [&](const char* when) {
            SCOPED_TRACE(when);
            EXPECT_EQ(frame.frameGeometry(), c.window);
            EXPECT_TRUE(desktop.contains(frame.frameGeometry()));
            const CVistra2View& view = frame.View();
            EXPECT_EQ(view.size(), frame.size());
            EXPECT_EQ(QSize(doc.Width(), doc.Height()), c.layout);
            ASSERT_EQ(doc.Items().size(), c.positions.size());
            for (size_t i = 0; i < c.positions.size(); ++i) {
                const CGoOcx& item = *doc.Items()[i];
                EXPECT_EQ(QPoint(item.X(), item.Y()), c.positions[i]) << item.Record().type;
                EXPECT_EQ(item.parentWidget(), &view);
                if (!item.Hosted()) continue;
                EXPECT_EQ(item.pos(), c.positions[i]) << item.Record().type;
                if (c.inside) {
                    EXPECT_TRUE(view.visibleRegion().boundingRect().contains(item.geometry()))
                        << item.Record().type << " at " << item.x() << "," << item.y();
                }
            }
        };
        ASSERT_TRUE(frame.OpenDocumentFile(path));
        EXPECT_EQ(frame.frameGeometry(), c.window) << "opened before the window shows";
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
        expectPlacedAndInside("shown");
        ASSERT_TRUE(frame.OpenDocumentFile(path));
        expectPlacedAndInside("opened again while shown");
    }
}

TEST_F(LayoutViewTest, TheFitTimerSizesItemsToTheirControls) {
    Start(false);
    CGoOcx* item = Add(20, 20);
    EXPECT_TRUE(view_->FitTimer().isActive());
    EXPECT_EQ(view_->FitTimer().interval(), monitor::kFitTimerMs);
    item->Hosted()->Control().setFixedSize(60, 30);
    EXPECT_TRUE(
        support_test::ProcessQtEventsUntil([&] { return !view_->FitTimer().isActive(); }, 5000));
    EXPECT_EQ(item->size(), QSize(70, 40));
}

TEST_F(LayoutViewTest, TheContextMenuIsOnlyInPlugAndPlayMode) {
    Start(true);
    EXPECT_FALSE(view_->ContextMenu());
    Start(false);
    EXPECT_FALSE(view_->ContextMenu());
    Start(false, true);
    const auto menu = view_->ContextMenu();
    ASSERT_TRUE(menu);
    std::vector<std::pair<int, std::string>> entries;
    for (QAction* action : menu->actions())
        entries.emplace_back(action->data().toInt(), action->text().toStdString());
    EXPECT_EQ(
        entries,
        (std::vector<std::pair<int, std::string>>{
            {119, "Rescan"}, {120, "Layout linewrap"}, {121, "Select Server"}, {122, "About"}}));

    view_->RunContextCommand(monitor::CMD_LINE_WRAP);
    EXPECT_TRUE(view_->LineWrap());
    EXPECT_TRUE(view_->ContextMenu()->actions()[1]->isChecked());
    view_->RunContextCommand(monitor::CMD_LINE_WRAP);
    EXPECT_FALSE(view_->LineWrap());
}

TEST_F(LayoutViewTest, RescanAppendsRecordsAndBuildsTheLayoutsItemsAgain) {
    monitor_test::CFakeEngine engine({{0x1000, "TESTCTL"}});
    Start(false, true);
    CGoOcx* item = Add(5, 5);
    const std::string library = folder_.File("TESTCTL.so");
    controls_test::TakeCalls(library);
    const size_t records = app_->LayoutRecords().size();
    view_->RunContextCommand(monitor::CMD_RESCAN);
    EXPECT_EQ(app_->LayoutRecords().size(), records + 2);
    EXPECT_EQ(doc_->Items().size(), 1u);
    ASSERT_TRUE(item->Hosted());
    const Strings calls = controls_test::TakeCalls(library);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "OnClose thread=window");
    EXPECT_EQ(calls[2], "Create thread=window");

    // Select Server: the dialog with the engines found; the controls again after it.
    view_->SetDiscover([] {
        return std::vector<monitor::DiscoveredEngine>{{"WS01", "V", "10.0.0.5"}};
    });
    support_test::WhenModal([](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Select server......");
        dialog.findChild<QPushButton*>("id1")->click();
    });
    view_->RunContextCommand(monitor::CMD_SELECT_SERVER);
    EXPECT_TRUE(item->Hosted());

    support_test::WhenModal([](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "About Vistra2");
        dialog.findChild<QPushButton*>("id1")->click();
    });
    view_->RunContextCommand(monitor::CMD_ABOUT);
}

TEST_F(LayoutViewTest, RemovingAnItemWhoseControlFailedDestroysOnlyItsWindow) {
    Start(true);
    ::setenv("VANTOR_TESTCTL_FAIL", "SetPort", 1);
    platform::MessageBoxRecorder boxes;
    CGoOcx* item = Add(20, 20);
    ::unsetenv("VANTOR_TESTCTL_FAIL");
    ASSERT_FALSE(item->Hosted());
    controls_test::TakeCalls(folder_.File("TESTCTL.so"));
    doc_->UpdateAllViews(nullptr, monitor::HINT_REMOVE_ITEM, item);
    EXPECT_EQ(item->parentWidget(), nullptr);
    EXPECT_TRUE(controls_test::TakeCalls(folder_.File("TESTCTL.so")).empty());
    EXPECT_EQ(doc_->Items().size(), 1u);
}

}  // namespace
