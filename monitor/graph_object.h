// A layout item: a small child window of the layout view that gives a control
// its position, a selection frame and handles for moving it (and, where
// offered, for sizing it) on the document's grid. The item is transparent to
// the mouse except on its handles: a press elsewhere goes on to the view.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <vector>

#include "controls/framework/colorref.h"

namespace monitor {

class CItemHost;
class CVistra2Doc;

enum ItemState { STATE_NONE = 0, STATE_FIRST = 1, STATE_SELECTED = 2 };

// value − value mod grid, the remainder taken on the unsigned 32-bit value
// (so −5 goes to −6 on a grid of 5).
int32_t SnapToGrid(int32_t value, uint32_t grid);

class CGraphObject : public QWidget {
    Q_OBJECT

public:
    explicit CGraphObject(QWidget* parent = nullptr);

    int State() const { return state_; }
    virtual void SetState(int state);

    CItemHost* View() const { return view_; }
    CVistra2Doc* Document() const { return document_; }
    void Attach(CItemHost* view, CVistra2Doc* document);

    // The handles offered in the current state, in item coordinates (empty
    // when not offered).
    QRect MoveHandle() const;
    QRect RightHandle() const;
    QRect BottomHandle() const;

    bool FrameDrawing() const { return frameDrawing_; }

protected:
    // After every grid step of a move or resize, with the item's new
    // rectangle (in its parent for a move, its client rectangle for a resize).
    virtual void OnMoved(const QRect& rect);
    // A press on the move handle, before the move starts.
    virtual void OnMoveHandlePressed(Qt::KeyboardModifiers modifiers);
    // The items that move together (the selection; the item alone by default).
    virtual std::vector<CGraphObject*> MovingItems();
    // The end of a drag.
    virtual void OnDragEnd() {}
    uint32_t Grid() const;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    bool frameDrawing_ = true;
    bool resizeHandles_ = true;
    bool moveHandle_ = true;
    bool eraseBackground_ = true;  // a plain item fills its background
    controls::COLORREF colours_[3] = {0xC0C0C0, 0x000000, 0xA0A0A0};

private:
    void StartMove(const QPoint& cursor);
    void MoveTo(const QPoint& cursor);

    CItemHost* view_ = nullptr;
    CVistra2Doc* document_ = nullptr;
    int state_ = STATE_NONE;
    bool moving_ = false;
    bool resizingWidth_ = false;
    bool resizingHeight_ = false;
    QRect dragStartRect_;
    QPoint dragStartCursor_;  // global
};

}  // namespace monitor
