#include "monitor/window_bounds.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace monitor {

int32_t BoundedPosition(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, kLowestPosition, kHighestPosition));
}

int32_t BoundedExtent(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, kLargestExtent));
}

QSize DesktopArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return QSize(kLargestExtent, kLargestExtent);
    const QSize area = screen->availableVirtualGeometry().size();
    return QSize(BoundedExtent(area.width()), BoundedExtent(area.height()));
}

QPoint PositionOnAScreen(QPoint stored, int width) {
    constexpr int64_t kWidthSeen = 100;
    const int64_t outer = std::max(width, 1);
    const int64_t needed = std::min(kWidthSeen, outer);
    const int64_t left = stored.x();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        if (stored.y() < area.top() || stored.y() > area.bottom()) continue;
        const int64_t seen = std::min<int64_t>(left + outer, int64_t{area.right()} + 1) -
                             std::max<int64_t>(left, area.left());
        if (seen >= needed) return stored;
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    const QPoint origin = primary ? primary->availableGeometry().topLeft() : QPoint(0, 0);
    return origin + kDefaultWindowPosition;
}

QSize BoundedWindowSize(int64_t width, int64_t height, QSize area) {
    return QSize(static_cast<int>(std::clamp<int64_t>(width, 0, std::max(area.width(), 0))),
                 static_cast<int>(std::clamp<int64_t>(height, 0, std::max(area.height(), 0))));
}

}  // namespace monitor
