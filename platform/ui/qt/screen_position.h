#pragma once
// Whether a main window placed at a stored position is seen. A position saved on
// screens this desktop lacks (a second monitor, a larger one) would open the window
// where no one sees it.

#include <QPoint>

namespace platform::qt {

// True when the window's top edge lies within the available area of some screen with at
// least 100 pixels of its outer width (all of a narrower window) on that screen.
bool ShowsOnAScreen(QPoint topLeft, int width);

// The top-left corner of the primary screen's available area ((0, 0) without a screen),
// from which a default position is counted.
QPoint PrimaryScreenOrigin();

}  // namespace platform::qt
