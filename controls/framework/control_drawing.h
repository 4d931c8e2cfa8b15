// Drawing helpers the controls share: pictures with a transparent key colour,
// the hit test that lets clicks on key-coloured pixels fall through to the
// host, and fonts and texts placed as the system's layouts expect them.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QString>
#include <cstdint>

class QPainter;

namespace controls {

// The key that means "the colour of the picture's pixel (0, 0)".
constexpr int64_t kKeyFromCorner = -1;

// The key colour a picture is drawn with: `key` (a COLORREF), or its pixel
// (0, 0) for kKeyFromCorner. An empty picture has none.
QRgb KeyColour(const QImage& bitmap, int64_t key);

// Draws the picture at (x, y) with every pixel of the key colour left
// transparent (the host's background shows there).
void DrawTransparentBitmap(QPainter& painter, const QImage& bitmap, int x, int y,
                           int64_t key = kKeyFromCorner);

// True when the pixel under `clientPoint` has the colour of the picture's
// pixel (0, 0), so that the press belongs to the host; false on any other
// pixel, outside the picture or without one.
bool IsKeyPixel(const QImage& bitmap, QPoint clientPoint);

// A font of `points` at 96 dots per inch (6 points = 8 pixels); a face the
// system lacks falls back to its sans-serif face.
QFont ControlFont(const QString& face, int points, int weight = QFont::Normal);
// The same face by its character height in pixels, as fonts made for a
// pixel grid are given.
QFont ControlPixelFont(const QString& face, int pixels, int weight = QFont::Normal);

// Draws the text with the top-left corner of its cell at (x, y), as the
// system's drawing calls place it (Qt places by the baseline).
void DrawTextAt(QPainter& painter, int x, int y, const QString& text);

}  // namespace controls
