/*
 * Tests a stored window position against the available area of every screen, and gives the primary
 * screen's corner as the base for a default position.
 */
#include "platform/ui/qt/screen_position.h"

#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <algorithm>
#include <cstdint>

namespace platform::qt {

bool ShowsOnAScreen(QPoint topLeft, int width) {
    constexpr int64_t kWidthSeen = 100;
    // The width is raised to at least 1, and the arithmetic is done in int64_t so that left +
    // outer cannot overflow int.
    const int64_t outer = std::max(width, 1);
    const int64_t needed = std::min(kWidthSeen, outer);
    const int64_t left = topLeft.x();
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        if (topLeft.y() < area.top() || topLeft.y() > area.bottom()) continue;
        // This is the overlap of [left, left + outer) with the area, whose right() is inclusive.
        // For example, left 1900 and width 300 on an area spanning 0 to 1919 gives 1920 − 1900 =
        // 20, which is under 100.
        const int64_t seen = std::min<int64_t>(left + outer, int64_t{area.right()} + 1) -
                             std::max<int64_t>(left, area.left());
        if (seen >= needed) return true;
    }
    return false;
}

QPoint PrimaryScreenOrigin() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->availableGeometry().topLeft() : QPoint(0, 0);
}

}  // namespace platform::qt
