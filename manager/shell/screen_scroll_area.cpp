/*
 * Sizes a scroll area to its content, limited by the screen's available area minus the window
 * frame. Room measures that limit; Within adds the area's border and any scroll bars needed, then
 * clamps to the room. The event filter passes the content's layout changes on, so the window asks
 * for the new hints.
 */
#include "manager/shell/screen_scroll_area.h"

#include <QEvent>
#include <QScreen>
#include <QStyle>

namespace manager {

CScreenScrollArea::CScreenScrollArea(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
}

void CScreenScrollArea::SetContent(QWidget* content) {
    setWidget(content);
    // The content's least size changes with what it shows; the window hears of it here.
    content->installEventFilter(this);
}

QSize CScreenScrollArea::Room() const {
    const QWidget* window = this->window();
    const QScreen* screen = window->screen();
    // With no screen, the size is not limited.
    if (!screen) return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    // The frame is the difference between the window's outer and inner sizes.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    return screen->availableGeometry().size() - frame;
}

QSize CScreenScrollArea::Within(QSize content) const {
    const int border = 2 * frameWidth();
    content += QSize(border, border);
    const QSize room = Room();
    // A scroll bar one way takes room the other way.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    // For example, content 500×900 with room 1000×800 and a 16-pixel bar: the height overflows, so
    // the width becomes 516. The result is then clamped to 516×800.
    if (content.width() > room.width()) content.rheight() += bar;
    if (content.height() > room.height()) content.rwidth() += bar;
    return content.boundedTo(room);
}

QSize CScreenScrollArea::sizeHint() const {
    return widget() ? Within(widget()->sizeHint()) : QScrollArea::sizeHint();
}

QSize CScreenScrollArea::minimumSizeHint() const {
    return widget() ? Within(widget()->minimumSizeHint()) : QScrollArea::minimumSizeHint();
}

bool CScreenScrollArea::eventFilter(QObject* watched, QEvent* event) {
    // A LayoutRequest on the content means its hints changed. updateGeometry makes the parent
    // layout ask this area for its hints again.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

}  // namespace manager
