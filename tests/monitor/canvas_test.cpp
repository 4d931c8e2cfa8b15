// Items on a canvas, offscreen: grid-snapped drags, the hints they send, the
// selection by Shift-clicks, the red layout frame, and presses that fall
// through to the view.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QMouseEvent>
#include <memory>
#include <string>
#include <vector>

#include "monitor/go_ocx.h"
#include "monitor/graph_object.h"
#include "monitor/layout_frame.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/support/qt_test_application.h"

namespace {

using monitor::CGoOcx;
using monitor_test::HeardHint;

constexpr char kClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0}";

// A mouse event as the window system gives it: to the widget under the point
// of the top-level widget (items pass presses off their handles on to their
// parents themselves).
void Mouse(QWidget& top, QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers = {},
           QWidget* grabber = nullptr) {
    QWidget* target = grabber ? grabber : top.childAt(at);
    if (!target) target = &top;
    const QPoint local = target->mapFrom(&top, at);
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(top.mapToGlobal(at)), button, buttons,
                      modifiers);
    QApplication::sendEvent(target, &event);
}

// A press on the top-left handle of an item, a drag by `travel`, the release.
void Drag(QWidget& top, QWidget& item, QPoint travel, Qt::KeyboardModifiers modifiers = {}) {
    const QPoint start = item.mapTo(&top, QPoint(2, 2));
    Mouse(top, QEvent::MouseButtonPress, start, modifiers);
    Mouse(top, QEvent::MouseMove, start + travel, modifiers, &item);
    Mouse(top, QEvent::MouseButtonRelease, start + travel, modifiers, &item);
}

class CanvasTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        app_ = monitor_test::MakeMonitor(folder_, true);
        doc_ = std::make_unique<monitor::CVistra2Doc>(*app_);
        doc_->SetGrid(5);
        canvas_ = std::make_unique<monitor_test::CTestCanvas>(*doc_);
        other_ = std::make_unique<monitor_test::CRecordingView>(*doc_);
        canvas_->show();
    }
    void TearDown() override {
        other_.reset();
        canvas_.reset();
        doc_.reset();
    }
    // The red frame over the whole layout, below the items.
    monitor::CLayoutFrame& AddFrame() {
        auto* frame = new monitor::CLayoutFrame(canvas_.get());
        frame->Attach(canvas_.get(), doc_.get());
        frame->setGeometry(0, 0, 400, 400);
        frame->show();
        frame->lower();
        return *frame;
    }
    CGoOcx* Add(int x, int y) {
        CGoOcx* item = doc_->AppendItem(
            std::make_unique<CGoOcx>("PAD310", "Keypad", kClsid, x, y, 0x3000, 0, ""));
        doc_->UpdateAllViews(nullptr, monitor::HINT_ADD_ITEM, item);
        return item;
    }

    monitor_test::CMonitorFolder folder_;
    std::unique_ptr<monitor::MonitorApp> app_;
    std::unique_ptr<monitor::CVistra2Doc> doc_;
    std::unique_ptr<monitor_test::CTestCanvas> canvas_;
    std::unique_ptr<monitor_test::CRecordingView> other_;
};

TEST(SnapToGrid, TheRemainderIsTakenOnTheUnsignedValue) {
    struct Case {
        int32_t value;
        uint32_t grid;
        int32_t snapped;
    } cases[] = {{7, 5, 5}, {10, 5, 10}, {0, 5, 0}, {-5, 5, -6}, {-7, 5, -11}, {13, 1, 13}};
    for (const Case& c : cases)
        EXPECT_EQ(monitor::SnapToGrid(c.value, c.grid), c.snapped) << c.value << " " << c.grid;
}

TEST_F(CanvasTest, ADragSnapsToTheGridAndOnlyTheOtherViewsHearOfTheMove) {
    CGoOcx* item = Add(20, 30);
    ASSERT_EQ(item->size(), QSize(50, 50));
    canvas_->heard.clear();
    Drag(*canvas_, *item, QPoint(7, 7));
    EXPECT_EQ(item->pos(), QPoint(25, 35));
    EXPECT_EQ(item->X(), 25);
    EXPECT_EQ(item->Y(), 35);
    EXPECT_TRUE(doc_->IsModified());
    // The canvas that holds the item hears the selection only through the
    // item itself; the other view hears the selection and the move.
    EXPECT_TRUE(std::none_of(canvas_->heard.begin(), canvas_->heard.end(),
                             [](const HeardHint& h) { return h.hint == monitor::HINT_MOVE_ITEM; }));
    EXPECT_NE(std::find(other_->heard.begin(), other_->heard.end(),
                        HeardHint{monitor::HINT_MOVE_ITEM, item}),
              other_->heard.end());
    // Less than a grid step from the start moves nothing and says nothing.
    other_->heard.clear();
    doc_->SetModifiedFlag(false);
    Drag(*canvas_, *item, QPoint(3, 4));
    EXPECT_EQ(item->pos(), QPoint(25, 35));
    EXPECT_FALSE(doc_->IsModified());
    EXPECT_EQ(std::count(other_->heard.begin(), other_->heard.end(),
                         HeardHint{monitor::HINT_MOVE_ITEM, item}),
              0);
}

// A drag beyond what a window coordinate takes leaves the item, its record and its
// window alike, at the highest or lowest position.
TEST_F(CanvasTest, ADragBeyondTheBoundsLeavesTheItemWithinThem) {
    const struct {
        QPoint travel;
        QPoint stored;
    } cases[] = {
        {{40000, 0}, {32767, 30}},
        {{0, 40000}, {20, 32767}},
        {{-80000, -80000}, {-32768, -32768}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.travel.x());
        CGoOcx* item = Add(20, 30);
        Drag(*canvas_, *item, c.travel);
        EXPECT_EQ(QPoint(item->X(), item->Y()), c.stored);
        EXPECT_EQ(item->pos(), c.stored);
        EXPECT_NE(std::find(other_->heard.begin(), other_->heard.end(),
                            HeardHint{monitor::HINT_MOVE_ITEM, item}),
                  other_->heard.end());
    }
}

TEST_F(CanvasTest, ShiftClicksSelectWithStatesOneTwoTwoAndAPlainClickKeepsOnlyItsItem) {
    std::vector<CGoOcx*> items{Add(5, 5), Add(60, 5), Add(115, 5), Add(170, 5)};
    for (int i = 0; i < 3; ++i) Drag(*canvas_, *items[i], QPoint(0, 0), Qt::ShiftModifier);
    EXPECT_EQ(items[0]->State(), 1);
    EXPECT_EQ(items[1]->State(), 2);
    EXPECT_EQ(items[2]->State(), 2);
    EXPECT_EQ(doc_->Selection(), (std::vector<CGoOcx*>{items[0], items[1], items[2]}));
    // A selected item clicked again with Shift is not listed twice.
    Drag(*canvas_, *items[1], QPoint(0, 0), Qt::ControlModifier);
    EXPECT_EQ(doc_->Selection().size(), 3u);
    // A drag moves the whole selection.
    Drag(*canvas_, *items[1], QPoint(0, 10), Qt::ShiftModifier);
    EXPECT_EQ(items[0]->pos(), QPoint(5, 15));
    EXPECT_EQ(items[2]->pos(), QPoint(115, 15));
    EXPECT_EQ(items[3]->pos(), QPoint(170, 5));

    other_->heard.clear();
    Drag(*canvas_, *items[3], QPoint(0, 0));
    EXPECT_EQ(doc_->Selection(), std::vector<CGoOcx*>{items[3]});
    EXPECT_EQ(items[3]->State(), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(items[i]->State(), 0) << i;
    EXPECT_NE(std::find(other_->heard.begin(), other_->heard.end(),
                        HeardHint{monitor::HINT_SELECTION, nullptr}),
              other_->heard.end());
}

TEST_F(CanvasTest, SizingTheRedFrameSetsTheLayoutSizeOnTheGrid) {
    monitor::CLayoutFrame& frame = AddFrame();
    Add(20, 30);
    ASSERT_FALSE(frame.RightHandle().isEmpty());
    EXPECT_TRUE(frame.MoveHandle().isEmpty());
    // The right handle to x = 333: the width snaps to 330.
    const QPoint right = frame.RightHandle().center();
    Mouse(*canvas_, QEvent::MouseButtonPress, right);
    Mouse(*canvas_, QEvent::MouseMove, QPoint(333, right.y()), {}, &frame);
    Mouse(*canvas_, QEvent::MouseButtonRelease, QPoint(333, right.y()), {}, &frame);
    EXPECT_EQ(frame.size(), QSize(330, 400));
    EXPECT_EQ(doc_->Width(), 330);
    EXPECT_EQ(doc_->Height(), 400);
    EXPECT_TRUE(doc_->IsModified());
    const QPoint bottom = frame.BottomHandle().center();
    Mouse(*canvas_, QEvent::MouseButtonPress, bottom);
    Mouse(*canvas_, QEvent::MouseMove, QPoint(bottom.x(), 252), {}, &frame);
    Mouse(*canvas_, QEvent::MouseButtonRelease, QPoint(bottom.x(), 252), {}, &frame);
    EXPECT_EQ(doc_->Height(), 250);
    EXPECT_EQ(doc_->Width(), 330);
    // Back at the bottom of the siblings.
    EXPECT_EQ(canvas_->children().front(), &frame);
}

TEST_F(CanvasTest, PressesOffTheHandlesReachTheCanvas) {
    AddFrame();
    CGoOcx* item = Add(20, 30);
    // On the control (transparent to the mouse in edit mode), on the item's
    // margin, on the frame's inside: all reach the canvas.
    for (const QPoint at : {QPoint(45, 55), QPoint(68, 78), QPoint(200, 300)}) {
        canvas_->presses.clear();
        Mouse(*canvas_, QEvent::MouseButtonPress, at);
        Mouse(*canvas_, QEvent::MouseButtonRelease, at);
        EXPECT_EQ(canvas_->presses, std::vector<QPoint>{at}) << at.x() << "," << at.y();
    }
    // The item's handle does not.
    canvas_->presses.clear();
    Drag(*canvas_, *item, QPoint(0, 0));
    EXPECT_TRUE(canvas_->presses.empty());
    EXPECT_EQ(item->State(), 1);
}

}  // namespace
