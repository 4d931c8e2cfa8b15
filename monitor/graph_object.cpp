/*
 * Implements the item window's painting and its mouse handling. A press on the move handle lets
 * the subclass update the selection; StartMove then records each moving item's start rectangle and
 * the press point. Each mouse move shifts all of those items by the cursor's travel, snapped to
 * the grid. A press on a resize handle instead makes mouse moves set the width or height, and
 * release ends either drag through OnDragEnd.
 */
#include "monitor/graph_object.h"

#include <QMouseEvent>
#include <QPainter>

#include "monitor/vistra2_doc.h"

namespace monitor {
namespace {

// The move handle is an 8 by 8 square at the item's top left; the resize handles are 5 by 5.
constexpr int kMoveHandleSize = 8;
constexpr int kResizeHandleSize = 5;
constexpr controls::COLORREF kPlainBackground = 0xFFFF80;

}  // namespace

int32_t SnapToGrid(int32_t value, uint32_t grid) {
    // A zero grid would divide by zero, so the value is kept as it is.
    if (grid == 0) return value;
    const uint32_t remainder = static_cast<uint32_t>(value) % grid;
    return static_cast<int32_t>(static_cast<uint32_t>(value) - remainder);
}

CGraphObject::CGraphObject(QWidget* parent) : QWidget(parent) {}

void CGraphObject::Attach(CItemHost* view, CVistra2Doc* document) {
    view_ = view;
    document_ = document;
}

void CGraphObject::SetState(int state) {
    state_ = state;
    update();
}

uint32_t CGraphObject::Grid() const {
    // Without a document the grid is 1, which leaves every value as it is.
    return document_ ? document_->Grid() : 1;
}

QRect CGraphObject::MoveHandle() const {
    return moveHandle_ ? QRect(0, 0, kMoveHandleSize, kMoveHandleSize) : QRect();
}

QRect CGraphObject::RightHandle() const {
    if (!resizeHandles_ || state_ == STATE_NONE) return {};
    // On the right edge, centred on the height: for a height of 50 it covers y 23 to 27.
    return QRect(width() - kResizeHandleSize, height() / 2 - 2, kResizeHandleSize,
                 kResizeHandleSize);
}

QRect CGraphObject::BottomHandle() const {
    if (!resizeHandles_ || state_ == STATE_NONE) return {};
    return QRect(width() / 2 - 2, height() - kResizeHandleSize, kResizeHandleSize,
                 kResizeHandleSize);
}

void CGraphObject::OnMoved(const QRect&) {}

void CGraphObject::OnMoveHandlePressed(Qt::KeyboardModifiers) {}

std::vector<CGraphObject*> CGraphObject::MovingItems() {
    return {this};
}

void CGraphObject::paintEvent(QPaintEvent*) {
    if (!frameDrawing_) return;
    QPainter p(this);
    if (eraseBackground_) p.fillRect(rect(), controls::ColorFromRef(kPlainBackground));
    p.setBrush(Qt::NoBrush);
    QPen handlePen(controls::ColorFromRef(colours_[0]), 1);
    // Unselected items draw only the move handle, in colour 0. The first and the other selected
    // items index colours_ by their state, drawing a frame 2 pixels in from the edge that is 2
    // pixels wide for the first.
    if (state_ == STATE_FIRST || state_ == STATE_SELECTED) {
        const QColor colour = controls::ColorFromRef(colours_[state_]);
        handlePen = QPen(colour, 1);
        p.setPen(QPen(colour, state_ == STATE_FIRST ? 2 : 1));
        // The rectangle is shrunk by one pixel because a 1-pixel pen draws one pixel past the
        // rectangle's right and bottom edges.
        p.drawRect(QRect(2, 2, width() - 4, height() - 4).adjusted(0, 0, -1, -1));
        p.setPen(handlePen);
        for (const QRect& handle : {RightHandle(), BottomHandle()})
            if (!handle.isEmpty()) p.drawRect(handle.adjusted(0, 0, -1, -1));
    }
    p.setPen(handlePen);
    if (moveHandle_) p.drawRect(MoveHandle().adjusted(0, 0, -1, -1));
}

void CGraphObject::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        if (MoveHandle().contains(at)) {
            // The selection is updated before StartMove so that MovingItems returns the updated
            // selection.
            OnMoveHandlePressed(event->modifiers());
            StartMove(event->globalPosition().toPoint());
            setCursor(Qt::SizeAllCursor);
            event->accept();
            return;
        }
        if (RightHandle().contains(at)) {
            resizingWidth_ = true;
            setCursor(Qt::SizeHorCursor);
            event->accept();
            return;
        }
        if (BottomHandle().contains(at)) {
            resizingHeight_ = true;
            setCursor(Qt::SizeVerCursor);
            event->accept();
            return;
        }
    }
    // Not on a handle: the press belongs to the view under the item.
    event->ignore();
}

void CGraphObject::StartMove(const QPoint& cursor) {
    moving_ = true;
    for (CGraphObject* item : MovingItems()) {
        item->dragStartRect_ = item->geometry();
        item->dragStartCursor_ = cursor;
    }
}

void CGraphObject::MoveTo(const QPoint& cursor) {
    const uint32_t grid = Grid();
    for (CGraphObject* item : MovingItems()) {
        // Each item moves from its own start by the cursor's travel, then its top left is snapped:
        // start (20, 30) moved by (7, -3) on a grid of 5 gives (27, 27) and then (25, 25).
        QRect r = item->dragStartRect_.translated(cursor - item->dragStartCursor_);
        r.moveTopLeft(QPoint(SnapToGrid(r.left(), grid), SnapToGrid(r.top(), grid)));
        // No OnMoved when snapping leaves the item where it is.
        if (r == item->geometry()) continue;
        item->move(r.topLeft());
        item->OnMoved(item->geometry());
    }
}

void CGraphObject::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    if (moving_) {
        MoveTo(event->globalPosition().toPoint());
    } else if (resizingWidth_ || resizingHeight_) {
        const uint32_t grid = Grid();
        QSize size = this->size();
        // The cursor's position in the item becomes the new width or height: x 103 on a grid of 10
        // gives a width of 100.
        if (resizingWidth_) size.setWidth(SnapToGrid(at.x(), grid));
        if (resizingHeight_) size.setHeight(SnapToGrid(at.y(), grid));
        if (size != this->size()) {
            resize(size);
            OnMoved(rect());
        }
    } else {
        event->ignore();
        return;
    }
    event->accept();
}

void CGraphObject::mouseReleaseEvent(QMouseEvent* event) {
    if (!moving_ && !resizingWidth_ && !resizingHeight_) {
        event->ignore();
        return;
    }
    moving_ = resizingWidth_ = resizingHeight_ = false;
    unsetCursor();
    OnDragEnd();
    event->accept();
}

}  // namespace monitor
