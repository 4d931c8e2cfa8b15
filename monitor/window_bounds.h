// What a window coordinate can hold. A layout file's numbers, and the
// positions a user types or moves an item to, reach window arithmetic only
// inside these bounds; a main window, as a window system keeps it, is never
// larger than the desktop; and it opens where a screen shows it.
#pragma once

#include <QPoint>
#include <QSize>
#include <cstdint>

namespace monitor {

inline constexpr int32_t kLowestPosition = -32768;
inline constexpr int32_t kHighestPosition = 32767;
inline constexpr int32_t kLargestExtent = 32767;

// A position, or a width or height, held to those bounds; a value inside
// them comes back unchanged.
int32_t BoundedPosition(int64_t value);
int32_t BoundedExtent(int64_t value);

// The desktop's available area, all screens together; the largest extent
// each way when there is no screen.
QSize DesktopArea();

// An outer size worked out in 64 bits, held to the area (and to 0 at least).
QSize BoundedWindowSize(int64_t width, int64_t height, QSize area);

// The layout's own window position, where a new layout puts the main window.
inline constexpr QPoint kDefaultWindowPosition{20, 20};

// Where a main window of the given outer width opens when a file stores the
// position: there, when its top edge lies within the available area of some
// screen with at least 100 pixels of its width (all of a narrower window) on
// that screen; else, as a file saved on screens this desktop lacks would put
// it where no one sees it, at the default position in the primary screen's
// available area.
QPoint PositionOnAScreen(QPoint stored, int width);

}  // namespace monitor
