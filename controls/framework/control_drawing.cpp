/*
 * Implements the shared drawing helpers: key-colour transparency for pictures, face resolution for
 * control fonts, and text placed by the top of its cell. Face lookups are cached per process under
 * a mutex, and every DrawTextAt call reports to one process-wide observer that SetTextObserver
 * swaps.
 */
#include "controls/framework/control_drawing.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <cmath>
#include <map>
#include <mutex>

#include "controls/framework/colorref.h"
#include "platform/log/log_hook.h"
#include "platform/ui/qt/metric_twins.h"

namespace controls {

// The corner pixel's alpha is forced opaque so it compares like a colour built from a COLORREF; an
// empty picture with the corner key gives 0.
QRgb KeyColour(const QImage& bitmap, int64_t key) {
    if (key == kKeyFromCorner) return bitmap.isNull() ? 0 : (bitmap.pixel(0, 0) | 0xFF000000u);
    return ColorFromRef(static_cast<COLORREF>(key)).rgb();
}

// Works on an ARGB32 copy, so the caller's image is untouched. Alpha is masked off on both sides,
// so a key-coloured pixel matches whatever its alpha, and becomes 0, fully transparent.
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

// Compares with the corner pixel whatever key the picture is drawn with.
bool IsKeyPixel(const QImage& bitmap, QPoint clientPoint) {
    if (bitmap.isNull() || !bitmap.rect().contains(clientPoint)) return false;
    return (bitmap.pixel(clientPoint) & 0x00FFFFFF) == (bitmap.pixel(0, 0) & 0x00FFFFFF);
}

namespace {

// The face a layout means by a name it misspells.
QString MeantFace(const QString& face) {
    // Only this one spelling is mapped, ignoring case.
    if (face.compare(QLatin1String("Ariel"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Arial");
    return face;
}

// Tries the named face, then the corrected spelling, then the metric twin of the corrected name,
// and last the system's general font, the only branch that logs.
QString ResolveFace(const QString& face) {
    if (QFontDatabase::hasFamily(face)) return face;
    const QString meant = MeantFace(face);
    if (QFontDatabase::hasFamily(meant)) return meant;
    const QString twin = platform::MetricTwinOf(meant);
    if (!twin.isEmpty() && QFontDatabase::hasFamily(twin)) return twin;
    const QString system = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    // Texts measured for the design face may not fit in this one.
    platform::PlatformLog('*', "ModuleCtrl: face[%s] t[Not installed; drawn in %s]",
                          face.toUtf8().constData(), system.toUtf8().constData());
    return system;
}

TextObserver& Observer() {
    static TextObserver observer;
    return observer;
}

}  // namespace

// The cache is keyed by the name as given, so "ariel" and "Ariel" are resolved and logged apart.
// Resolving under the lock means concurrent callers still resolve a face once.
QString ControlFace(const QString& face) {
    // Each face is resolved (and a missing one logged) once per process.
    static std::mutex mutex;
    static std::map<QString, QString> resolved;
    std::lock_guard lock(mutex);
    auto it = resolved.find(face);
    if (it == resolved.end()) it = resolved.emplace(face, ResolveFace(face)).first;
    return it->second;
}

// Example: 9 points gives 9 × 96 / 72 = 12 pixels; 10 points gives 13.33, rounded to 13.
QFont ControlFont(const QString& face, int points, int weight) {
    return ControlPixelFont(face, static_cast<int>(std::lround(points * 96.0 / 72.0)), weight);
}

QFont ControlPixelFont(const QString& face, int pixels, int weight) {
    QFont font(ControlFace(face));
    font.setPixelSize(pixels);
    // The weight is cast straight to QFont::Weight, so callers pass Qt's weight scale.
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// The baseline is the cell top plus the font's ascent. The ink rectangle, relative to the
// baseline, is moved onto it and mapped through the painter's transform into device coordinates;
// text without ink reports an empty rectangle.
void DrawTextAt(QPainter& painter, int x, int y, const QString& text) {
    const QPoint baseline(x, y + QFontMetrics(painter.font()).ascent());
    painter.drawText(baseline, text);
    if (const TextObserver& observer = Observer()) {
        const QRectF ink = QFontMetricsF(painter.font()).tightBoundingRect(text);
        observer(painter, text,
                 ink.isEmpty() ? QRectF() : painter.transform().mapRect(ink.translated(baseline)));
    }
}

// The swap installs the new observer and leaves the previous one in the parameter, which is
// returned.
TextObserver SetTextObserver(TextObserver observer) {
    std::swap(Observer(), observer);
    return observer;
}

}  // namespace controls
