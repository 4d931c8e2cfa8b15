/*
 * Paints one tank into a 40 x 60 control and reports where each part landed. Scaled turns a
 * volume's share of the maximum into 0 to 58 rows, and Row keeps derived rows inside a band of int
 * so that later arithmetic cannot overflow. DrawTank paints its steps in order, each over the ones
 * before, and returns their cells in a TankDrawing. The painter's own state is saved first and
 * restored at the end.
 */
#include "controls/Levlo/tank_drawing.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "controls/Levlo/tank_pictures.h"
#include "controls/framework/control_drawing.h"

namespace levlo {
namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 60;
// Full height in rows: a level at the maximum fills rows 1 to 58, just inside the border.
constexpr int kScale = 58;
// A mark picture is 7 rows tall, so drawing it at 53 minus the height puts its bottom row on the
// level's top row, which is 59 minus the height.
constexpr int kMarkBase = 53;
constexpr int kStripWidth = 12;
constexpr int kNumberRight = 37;
constexpr controls::COLORREF kKeyWhite = 0xFFFFFF;

// The hand's end, from the face's centre, for each clock index.
constexpr std::array<QPoint, 8> kHand{QPoint(0, -4), QPoint(3, -3), QPoint(4, 0),  QPoint(3, 3),
                                      QPoint(0, 4),  QPoint(-3, 3), QPoint(-4, 0), QPoint(-3, -3)};

// trunc(volume / maximum * 58), held in the int range so that the conversion
// is defined (a NaN counts as 0); rows beyond the control are clipped anyway.
int Scaled(double volume, double maximum) {
    if (maximum <= 0) return 0;
    // Example: a volume of 50 with a maximum of 100 gives 29.0 and so 29 rows; the cast below
    // truncates toward zero.
    const double q = volume / maximum * kScale;
    if (std::isnan(q)) return 0;
    if (q >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (q <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(q);
}

// A row a little beyond the control where the arithmetic would leave int.
int Row(int64_t row) {
    constexpr int64_t kFar = 1 << 20;
    return static_cast<int>(std::clamp<int64_t>(row, -kFar, kFar));
}

void Text(QPainter& p, const QRect& cell, const QString& text) {
    controls::DrawTextAt(p, cell.x(), cell.y(), text);
}

}  // namespace

int ClockIndex(int64_t secondsSinceRead) {
    // The double modulo keeps negative ages in 0 to 59: -1 gives 59 and index 7, and 45 seconds
    // gives 360 / 60, index 6.
    const int64_t seconds = ((secondsSinceRead % 60) + 60) % 60;
    return static_cast<int>(seconds * 8 / 60);
}

int LevelHeight(double volume, double maximum) {
    return Scaled(volume, maximum);
}

int MarkRow(double volume, double maximum) {
    return Row(int64_t{kMarkBase} - Scaled(volume, maximum));
}

TankDrawing DrawTank(QPainter& p, const TankView& view) {
    const TankValues& v = view.values;
    TankDrawing d;
    p.save();
    p.setClipRect(0, 0, kWidth, kHeight);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);

    // 1-2: back and level.
    p.fillRect(0, 0, kWidth, kHeight, controls::ColorFromRef(view.backColour));
    const int h = LevelHeight(v.stock, v.maximum);
    if (h > 0) {
        // A height of 29 gives top row 30 and a rectangle over rows 30 to 58; a height past 59
        // gives a negative top that the clip cuts off.
        const int64_t top = int64_t{kHeight - 1} - h;
        d.level = QRect(1, Row(top), kWidth - 2, static_cast<int>(int64_t{kHeight - 1} - Row(top)));
        p.fillRect(d.level, controls::ColorFromRef(view.fluidColour));
    }

    // 3: the marks.
    d.reorderMarkY = MarkRow(v.reorder, v.maximum);
    d.stopMarkY = MarkRow(v.stop, v.maximum);
    d.stockMarkY = MarkRow(v.stock, v.maximum);
    controls::DrawTransparentBitmap(
        p, TankPicture(view.waste ? kPictureWasteReorder : kPictureFreshReorder), 0, d.reorderMarkY,
        kKeyWhite);
    controls::DrawTransparentBitmap(p,
                                    TankPicture(view.waste ? kPictureWasteStop : kPictureFreshStop),
                                    0, d.stopMarkY, kKeyWhite);
    controls::DrawTransparentBitmap(
        p, TankPicture(view.waste ? kPictureWasteStock : kPictureFreshStock), 0, d.stockMarkY,
        kKeyWhite);

    // 4: the tank number, right-aligned.
    p.setPen(Qt::black);
    p.setFont(controls::ControlPixelFont("Arial", 12, QFont::Bold));
    const QString number = QString::number(view.tankNumber);
    const QFontMetrics numberMetrics(p.font());
    const int numberWidth = numberMetrics.horizontalAdvance(number);
    // The right edge stays at 37 whatever the digit count; a waste tank's number goes to row 44
    // instead of 2.
    d.number =
        QRect(kNumberRight - numberWidth, view.waste ? 44 : 2, numberWidth, numberMetrics.height());
    Text(p, d.number, number);

    // 5: the name strip.
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    p.drawRect(0, 0, kStripWidth - 1, kHeight - 1);

    // 6: the name, reading upwards from (0, 58).
    p.setFont(controls::ControlPixelFont("Arial", 9, QFont::Bold));
    const QString name = QString::fromStdString(v.name);
    const QFontMetrics nameMetrics(p.font());
    const int nameLength = nameMetrics.horizontalAdvance(name);
    // The rotated text runs upwards from row 58, so its cell is as wide as the font is high and as
    // tall as the text is long.
    d.name = QRect(0, 58 - nameLength, nameMetrics.height(), nameLength);
    // The inner save and restore keep the translation and rotation out of the border and clock
    // steps.
    p.save();
    p.translate(0, 58);
    p.rotate(-90);
    controls::DrawTextAt(p, 0, 0, name);
    p.restore();

    // 7: the border.
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, kWidth - 1, kHeight - 1);

    // 8: the clock.
    d.clock = QPoint(12, view.waste ? 45 : 4);
    controls::DrawTransparentBitmap(p, TankPicture(kPictureClock), d.clock.x(), d.clock.y(),
                                    kKeyWhite);
    // The face is 11 pixels square with its corner at x 12, so its centre is 5 pixels in from that
    // corner.
    const QPoint centre(17, d.clock.y() + 5);
    // The & 7 keeps any index inside the eight hand ends.
    d.hand = QLine(centre, centre + kHand[static_cast<size_t>(view.clockIndex & 7)]);
    p.drawLine(d.hand);

    p.restore();
    return d;
}

}  // namespace levlo
