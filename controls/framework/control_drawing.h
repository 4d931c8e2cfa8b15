// Drawing helpers the controls share: pictures with a transparent key colour,
// the hit test that lets clicks on key-coloured pixels fall through to the
// host, and fonts and texts placed as the system's layouts expect them.
#pragma once

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <functional>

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

// The face a control draws for a face its layout names: the face itself when
// it is installed, else the installed face with its character widths (Arial:
// Liberation Sans), else the system's sans-serif face, which is wider, so
// the first such face is logged. "Ariel" is taken for Arial.
QString ControlFace(const QString& face);
// A font of `points` at 96 dots per inch (6 points = 8 pixels) in the face
// ControlFace gives.
QFont ControlFont(const QString& face, int points, int weight = QFont::Normal);
// The same by its character height in pixels, as fonts made for a pixel
// grid are given.
QFont ControlPixelFont(const QString& face, int pixels, int weight = QFont::Normal);

// Draws the text with the top-left corner of its cell at (x, y), as the
// system's drawing calls place it (Qt places by the baseline). Every text a
// control draws goes through here.
void DrawTextAt(QPainter& painter, int x, int y, const QString& text);

// Watches the texts DrawTextAt draws (tests check that each stays inside its
// control): the painter (its device is the widget drawn on), the text, and
// the extent of its ink in the painter's device coordinates (empty for a
// text of blanks). Installing returns the observer before; an empty one
// watches nothing. The window thread only.
using TextObserver =
    std::function<void(const QPainter& painter, const QString& text, const QRectF& extent)>;
TextObserver SetTextObserver(TextObserver observer);

}  // namespace controls
