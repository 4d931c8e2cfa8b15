#pragma once
// Where the Window items put the manager's open windows: in cascade, tiled horizontally
// (one above the other, each the full width) or tiled vertically (side by side).

#include <QRect>
#include <QSize>
#include <vector>

namespace manager {

enum class WindowArrangement { Cascade = 0, TileHorizontal = 1, TileVertical = 2 };

// The frame rectangle of each window, in the order given, inside `area` (the screen's
// available area). Cascade keeps each window's size (cut to the area) and steps each one
// `step` pixels right and down from the last, starting over at the top left when the
// next one would leave the area. Tiling shares the area out evenly; the last tile takes
// what the division leaves.
std::vector<QRect> ArrangeWindows(WindowArrangement arrangement, const QRect& area,
                                  const std::vector<QSize>& frameSizes, int step);

}  // namespace manager
