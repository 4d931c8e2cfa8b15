/*
 * Computes frame rectangles for the manager's windows from their sizes and an area alone, touching
 * no widget. ArrangeWindows rejects an empty list or area and hands over either to Cascade, which
 * steps each window diagonally and wraps back to the corner, or to Tile, which cuts the area into
 * strips by integer division.
 */
#include "manager/shell/window_arrangement.h"

#include <algorithm>

namespace manager {
namespace {

std::vector<QRect> Cascade(const QRect& area, const std::vector<QSize>& sizes, int step) {
    std::vector<QRect> rects;
    int offset = 0;
    for (const QSize& size : sizes) {
        const QSize cut(std::min(size.width(), area.width()),
                        std::min(size.height(), area.height()));
        // right() + 1 is the area's exclusive right edge. Example: an area 800 wide from 0 with
        // height to spare, cut width 600, step 30: offsets 0 to 180 fit, but 210 + 600 = 810 >
        // 800, so that window starts over at 0. The first window always sits at the corner.
        if (offset > 0 && (area.left() + offset + cut.width() > area.right() + 1 ||
                           area.top() + offset + cut.height() > area.bottom() + 1)) {
            offset = 0;
        }
        rects.emplace_back(area.topLeft() + QPoint(offset, offset), cut);
        offset += step;
    }
    return rects;
}

std::vector<QRect> Tile(const QRect& area, size_t count, bool rows) {
    std::vector<QRect> rects;
    const int total = rows ? area.height() : area.width();
    const int n = static_cast<int>(count);
    for (int i = 0; i < n; ++i) {
        // Multiplying before dividing spreads the remainder: a total of 100 in 3 gives 0–33, 33–66
        // and 66–100, so the last tile is 34.
        const int start = total * i / n;
        const int end = total * (i + 1) / n;
        if (rows) {
            rects.emplace_back(area.left(), area.top() + start, area.width(), end - start);
        } else {
            rects.emplace_back(area.left() + start, area.top(), end - start, area.height());
        }
    }
    return rects;
}

}  // namespace

std::vector<QRect> ArrangeWindows(WindowArrangement arrangement, const QRect& area,
                                  const std::vector<QSize>& frameSizes, int step) {
    if (frameSizes.empty() || area.isEmpty()) return {};
    switch (arrangement) {
        case WindowArrangement::Cascade:
            // A step of at least 1 keeps cascaded windows from all landing on the same corner.
            return Cascade(area, frameSizes, std::max(step, 1));
        case WindowArrangement::TileHorizontal:
            return Tile(area, frameSizes.size(), true);
        case WindowArrangement::TileVertical:
            return Tile(area, frameSizes.size(), false);
    }
    // Reached only for a value outside the three enumerators.
    return {};
}

}  // namespace manager
