#include "controls/framework/control_drawing.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>

#include "controls/framework/colorref.h"

namespace controls {

QRgb KeyColour(const QImage& bitmap, int64_t key) {
    if (key == kKeyFromCorner) return bitmap.isNull() ? 0 : (bitmap.pixel(0, 0) | 0xFF000000u);
    return ColorFromRef(static_cast<COLORREF>(key)).rgb();
}

void DrawTransparentBitmap(QPainter& painter, const QImage& bitmap, int x, int y, int64_t key) {
    if (bitmap.isNull()) return;
    const QRgb keyColour = KeyColour(bitmap, key) & 0x00FFFFFF;
    QImage picture = bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < picture.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(row));
        for (int col = 0; col < picture.width(); ++col)
            if ((line[col] & 0x00FFFFFF) == keyColour) line[col] = 0;
    }
    painter.drawImage(QPoint(x, y), picture);
}

bool IsKeyPixel(const QImage& bitmap, QPoint clientPoint) {
    if (bitmap.isNull() || !bitmap.rect().contains(clientPoint)) return false;
    return (bitmap.pixel(clientPoint) & 0x00FFFFFF) == (bitmap.pixel(0, 0) & 0x00FFFFFF);
}

QFont ControlFont(const QString& face, int points, int weight) {
    return ControlPixelFont(face, static_cast<int>(std::lround(points * 96.0 / 72.0)), weight);
}

QFont ControlPixelFont(const QString& face, int pixels, int weight) {
    QFont font(QFontDatabase::hasFamily(face)
                   ? face
                   : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    font.setPixelSize(pixels);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

void DrawTextAt(QPainter& painter, int x, int y, const QString& text) {
    painter.drawText(QPoint(x, y + QFontMetrics(painter.font()).ascent()), text);
}

}  // namespace controls
