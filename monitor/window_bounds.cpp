/*
 * Holds 64-bit window arithmetic to 16-bit coordinate bounds and to the desktop, and picks an
 * opening position a screen shows.
 */
#include "monitor/window_bounds.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

#include "platform/ui/qt/screen_position.h"

namespace monitor {

int32_t BoundedPosition(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, kLowestPosition, kHighestPosition));
}

int32_t BoundedExtent(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, 0, kLargestExtent));
}

QSize DesktopArea() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no primary screen the area is the largest extent each way, so sizes are held only to
    // the coordinate range.
    if (!screen) return QSize(kLargestExtent, kLargestExtent);
    const QSize area = screen->availableVirtualGeometry().size();
    return QSize(BoundedExtent(area.width()), BoundedExtent(area.height()));
}

QPoint PositionOnAScreen(QPoint stored, int width) {
    if (platform::qt::ShowsOnAScreen(stored, width)) return stored;
    return platform::qt::PrimaryScreenOrigin() + kDefaultWindowPosition;
}

// A negative area counts as 0, so each result lies between 0 and the area.
QSize BoundedWindowSize(int64_t width, int64_t height, QSize area) {
    return QSize(static_cast<int>(std::clamp<int64_t>(width, 0, std::max(area.width(), 0))),
                 static_cast<int>(std::clamp<int64_t>(height, 0, std::max(area.height(), 0))));
}

}  // namespace monitor
