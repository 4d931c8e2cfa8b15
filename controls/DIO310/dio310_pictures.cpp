/*
 * Picks the picture a DIO310 port shows, lays out the analogue bar's coloured zones and paints the
 * pictures. Dio310PictureFor reads the poll state and the port's status word: ports 1 to 4 are
 * outputs, 5 to 8 input groups, those from 9 below kConnectorRcPort analogue inputs, and the
 * connector ports are passed to ConnectorPicture. ZonesFor and ZoneColours give five zones and
 * five colours in one order, laid on bar rows 6 to 106. Dio310Picture answers connector-group ids
 * first and leaves the rest to a function-local CPictureBook built with Paint.
 */
#include "controls/DIO310/dio310_pictures.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "controls/framework/colorref.h"
#include "controls/framework/module_ctrl_base.h"
#include "controls/plcbase/plc_drawing.h"

namespace controls {
namespace {

// The bar spans rows 6 to 106, one row per percent, matching the bar picture drawn at y 2.
constexpr int kBarTop = 6;
constexpr int kBarBottom = 106;
constexpr COLORREF kRed = 0x806EFF;
constexpr COLORREF kYellow = 0x80FFFF;
constexpr COLORREF kGreen = 0x80FF6E;

// Only a changed or unchanged poll means the status words are current; once not-found is ruled
// out, any other state gives the offline picture.
bool WordsKnown(int state) {
    return state == POLL_CHANGED || state == POLL_UNCHANGED;
}

// trunc(100 * v / max + 0.5), as the bar's arithmetic has it, with the
// quotient held first: a module's value of 1e12, "inf" or "nan", or a maximum
// of 1e-300, would otherwise leave the int range.
int Percent(double value, double maximum) {
    // Example: value 500 with maximum 5000 gives trunc(10.5) = 10.
    return static_cast<int>(std::trunc(HeldPercent(100.0 * value / maximum) + 0.5));
}

// 6 - trunc(100 * v / max + 0.5 - 100): the row of a value, 6 at the maximum
// and 106 at zero.
int BarRow(double value, double maximum) {
    // Example: alert 500 of 5000 gives 6 - trunc(-89.5) = 6 + 89 = 95; stop 250 gives row 100.
    return kBarTop -
           static_cast<int>(std::trunc(HeldPercent(100.0 * value / maximum) + 0.5 - 100.0));
}

// A zone from `top` to `bottom` cut to the bar; one that ends up upside down
// fills nothing.
Zone OnBar(int top, int bottom) {
    // Each end is clamped on its own, so a zone lying wholly off the bar collapses to zero height.
    return {std::clamp(top, kBarTop, kBarBottom), std::clamp(bottom, kBarTop, kBarBottom)};
}

}  // namespace

int Dio310PictureFor(int port, int state, const platform::ModuleStatusWords& lastStatus,
                     int current, ConnectorInputs& inputs) {
    // Ports outside 1 to kConnectorRePort keep the current picture.
    if (port < 1 || port > kConnectorRePort) return current;
    if (port >= kConnectorRcPort)
        return ConnectorPicture(port, state, lastStatus, inputs, DIO_CHANGE_RC, DIO_CHANGE_RE);
    const uint32_t word = PortWord(lastStatus, port);
    if (port <= 4) {
        if (state == POLL_NOT_FOUND) return DIO_OUTPUT_NOT_FOUND;
        if (!WordsKnown(state)) return DIO_OUTPUT_OFFLINE;
        // The checks run in order (not found, offline, locked, shorted, then on or off), so an
        // output both locked and shorted shows locked.
        if (word & WORD_LOCKED) return DIO_OUTPUT_LOCKED;
        if (word & WORD_SHORTED) return DIO_OUTPUT_SHORTED;
        return (word & WORD_OUTPUT_ON) ? DIO_OUTPUT_ON : DIO_OUTPUT_OFF;
    }
    if (port <= 8) {
        if (state == POLL_NOT_FOUND) return DIO_INPUTS_NOT_FOUND;
        if (!WordsKnown(state)) return DIO_INPUTS_OFFLINE;
        static constexpr int kByInputs[] = {DIO_INPUTS_BOTH_ON, DIO_INPUT_A_ON, DIO_INPUT_B_ON,
                                            DIO_INPUTS_BOTH_OFF};
        // The entry is picked by InputBits: 0 both on, 1 A on, 2 B on, 3 both off.
        return kByInputs[InputBits(word)];
    }
    // A missing analogue module shows the plain bar picture, DIO_ANALOGUE_BAR.
    if (state == POLL_NOT_FOUND) return DIO_ANALOGUE_BAR;
    return WordsKnown(state) ? DIO_ANALOGUE_VALUE : DIO_ANALOGUE_OFFLINE;
}

std::optional<Zones> ZonesFor(double maximum, double alert, double stop, bool reversed,
                              bool interval) {
    // Written as !(maximum > 0) so a NaN maximum is refused along with zero and negative ones.
    if (!(maximum > 0)) return std::nullopt;
    const int yA = BarRow(alert, maximum);
    const int yS = BarRow(stop, maximum);
    const int pA = Percent(alert, maximum);
    const int pS = Percent(stop, maximum);
    const Zone none{};
    // Example with maximum 5000, alert 500 and stop 250: zones at rows 6 to 95, 95 to 100 and 100
    // to 106, with zones 1 and 3 empty.
    if (!reversed && !interval)
        return Zones{{OnBar(kBarTop, yA), none, OnBar(yA, yS), none, OnBar(yS, kBarBottom)}};
    // Interval mode adds bands measured down from the top by the percents: the same numbers give
    // pA = 10 and pS = 5, and zones (16, 95), (11, 16), (95, 100), (6, 11) and (100, 106).
    if (!reversed)
        return Zones{{OnBar(kBarTop + pA, yA), OnBar(kBarTop + pS, kBarTop + pA), OnBar(yA, yS),
                      OnBar(kBarTop, kBarTop + pS), OnBar(yS, kBarBottom)}};
    if (!interval)
        return Zones{{OnBar(yA, kBarBottom), none, OnBar(yS, yA), none, OnBar(kBarTop, yS)}};
    return Zones{{OnBar(kBarTop + pA, kBarBottom - pA), OnBar(kBarTop + pS, kBarTop + pA),
                  OnBar(yA, yS), OnBar(kBarTop, kBarTop + pS), OnBar(yS, kBarBottom)}};
}

std::array<uint32_t, 5> ZoneColours(bool reversed, bool interval) {
    // Without interval mode the reversed switch changes nothing here; zones 1 and 3 get colours
    // but are empty in that mode.
    if (!interval) return {kGreen, kYellow, kYellow, kRed, kRed};
    // Reversed interval mode swaps red and green between the outer and inner zones.
    if (reversed) return {kRed, kYellow, kYellow, kGreen, kGreen};
    return {kGreen, kYellow, kYellow, kRed, kRed};
}

namespace {

// A valve seen from the side: two triangles tip to tip, on a pipe.
void Valve(QPainter& g, const QColor& fill) {
    g.setPen(QPen(QColor(40, 40, 40), 1));
    g.fillRect(QRect(2, 7, 36, 3), QColor(150, 150, 150));
    g.setBrush(fill);
    g.drawPolygon(QPolygonF({QPointF(10, 2), QPointF(20, 8.5), QPointF(10, 15)}));
    g.drawPolygon(QPolygonF({QPointF(30, 2), QPointF(20, 8.5), QPointF(30, 15)}));
}

// One input's lamp in a 20-pixel half of the group.
QImage Lamp(bool on) {
    QImage p = BlankPicture(20, 30);
    QPainter g(&p);
    g.setPen(QPen(QColor(40, 40, 40), 1));
    g.setBrush(on ? QColor(40, 210, 60) : QColor(90, 90, 90));
    g.drawEllipse(QRectF(4.5, 2.5, 11, 11));
    return p;
}

// The analogue bar: its frame from row 4 (6 when drawn at y = 2) to 104.
QImage Bar(int id) {
    QImage p = BlankPicture(45, 108);
    QPainter g(&p);
    g.setPen(QColor(40, 40, 40));
    g.setBrush(id == DIO_ANALOGUE_OFFLINE ? QColor(170, 170, 170) : Qt::white);
    g.drawRect(3, 3, 10, 101);
    // Five ticks 25 rows apart at rows 4 to 104 become rows 6 to 106 on the control, the 100 down
    // to 0 percent marks.
    for (int i = 0; i <= 4; ++i) g.drawLine(14, 4 + 25 * i, 16, 4 + 25 * i);
    if (id == DIO_ANALOGUE_NOT_FOUND) DrawNotFoundCross(g, QRect(3, 3, 10, 101));
    if (id == DIO_ANALOGUE_OFFLINE) DrawOfflineScreen(g, QRect(4, 4, 9, 100));
    return p;
}

QImage Paint(int id) {
    switch (id) {
        case DIO_OUTPUT_OFF:
        case DIO_OUTPUT_ON:
        case DIO_OUTPUT_NOT_FOUND:
        case DIO_OUTPUT_OFFLINE:
        case DIO_OUTPUT_LOCKED:
        case DIO_OUTPUT_SHORTED: {
            QImage p = BlankPicture(40, 30);
            QPainter g(&p);
            // Off, not-found and offline valves share the grey fill; only their overlays tell them
            // apart.
            const QColor fill = id == DIO_OUTPUT_ON        ? QColor(40, 210, 60)
                                : id == DIO_OUTPUT_LOCKED  ? QColor(240, 200, 40)
                                : id == DIO_OUTPUT_SHORTED ? QColor(230, 60, 40)
                                                           : QColor(200, 200, 200);
            Valve(g, fill);
            if (id == DIO_OUTPUT_NOT_FOUND) DrawNotFoundCross(g, QRect(8, 1, 24, 15));
            if (id == DIO_OUTPUT_OFFLINE) DrawOfflineScreen(g, QRect(2, 1, 36, 16));
            if (id == DIO_OUTPUT_LOCKED) {  // a padlock's shackle
                g.setPen(QPen(QColor(40, 40, 40), 1.5));
                g.setBrush(Qt::NoBrush);
                g.drawArc(QRectF(16.5, 0.5, 7, 8), 0, 180 * 16);
            }
            if (id == DIO_OUTPUT_SHORTED) {  // a flash across
                g.setPen(QPen(QColor(20, 20, 20), 1.5));
                g.drawPolyline(
                    QPolygonF({QPointF(23, 1), QPointF(18, 9), QPointF(23, 8), QPointF(17, 16)}));
            }
            return p;
        }
        case DIO_INPUTS_FRAME: {
            QImage p = BlankPicture(40, 30);
            QPainter g(&p);
            g.setPen(QColor(60, 60, 60));
            g.setBrush(QColor(215, 215, 205));
            g.drawRoundedRect(QRectF(0.5, 0.5, 38, 16), 3, 3);
            return p;
        }
        case DIO_INPUT_A_OFF:
        case DIO_INPUT_B_OFF:
            return Lamp(false);
        case DIO_INPUT_A_ON:
        case DIO_INPUT_B_ON:
            return Lamp(true);
        case DIO_INPUTS_NOT_FOUND:
        case DIO_INPUTS_OFFLINE: {
            QImage p = BlankPicture(40, 30);
            QPainter g(&p);
            if (id == DIO_INPUTS_NOT_FOUND)
                DrawNotFoundCross(g, QRect(4, 1, 32, 15));
            else
                DrawOfflineScreen(g, QRect(1, 1, 38, 16));
            return p;
        }
        case DIO_ANALOGUE_BAR:
        case DIO_ANALOGUE_NOT_FOUND:
        case DIO_ANALOGUE_OFFLINE:
            return Bar(id);
        case DIO_ANALOGUE_VALUE: {  // the marker: a pointer across the bar
            QImage p = BlankPicture(9, 9);
            QPainter g(&p);
            g.setPen(Qt::NoPen);
            g.setBrush(Qt::black);
            g.drawRect(0, 3, 9, 3);
            return p;
        }
        default:
            return {};
    }
}

}  // namespace

const QImage* Dio310Picture(int id) {
    // The book is built once, on the first call, with Paint as its painter; connector-group ids
    // are answered before it is asked.
    static CPictureBook book(Paint);
    if (const QImage* connector = ConnectorGroupPicture(id)) return connector;
    return book.Get(id);
}

}  // namespace controls
