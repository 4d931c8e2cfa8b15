/*
 * Holds the rules that turn a port's poll state and status word into a picture id, and paints
 * those pictures. Vtr310PictureFor dispatches by port range: pumps read the lock, short and output
 * bits; discrete sensors read two input bits and the reversed bit that marks a waste tank;
 * analogue sensors compare stock with the reorder and stop thresholds. Vtr310Picture serves
 * connector group pictures first and takes the rest from a static CPictureBook built on Paint,
 * which picks the painter for each id.
 */
#include "controls/VTR310/vtr310_pictures.h"

#include <QPainter>
#include <cmath>

#include "controls/framework/module_ctrl_base.h"
#include "controls/plcbase/plc_drawing.h"

namespace controls {
namespace {

// Only these two poll states let the status words decide the picture.
bool WordsKnown(int state) {
    return state == POLL_CHANGED || state == POLL_UNCHANGED;
}

// With the two input bits, 0x1 alone means the tank needs filling (fresh) or emptying (waste), and
// 0x3 means OK. Any other value, including 0 and 0x2, gives the extreme state: empty for fresh,
// full for waste.
int LevelSensor(bool waste, uint32_t inputs) {
    if (inputs == 0x1) return waste ? VTR_WASTE_EMPTYING : VTR_FRESH_FILL;
    if (inputs == 0x3) return waste ? VTR_WASTE_OK : VTR_FRESH_OK;
    return waste ? VTR_WASTE_FULL : VTR_FRESH_EMPTY;
}

// Fresh stock falls, so stock above reorder is OK, above stop needs reorder, and otherwise is
// stop. Example with the defaults: fresh stock 300 gives REORDER and 200 gives STOP. A waste tank
// is OK below reorder, REORDER below stop, and STOP otherwise.
int AnalogueTank(const TankLevel& t) {
    if (!t.waste) {
        if (t.stock > t.reorder) return VTR_FRESH_LEVEL_OK;
        if (t.stock > t.stop) return VTR_FRESH_LEVEL_REORDER;
        return VTR_FRESH_LEVEL_STOP;
    }
    if (t.stock < t.reorder) return VTR_WASTE_LEVEL_OK;
    if (t.stock < t.stop) return VTR_WASTE_LEVEL_REORDER;
    return VTR_WASTE_LEVEL_STOP;
}

}  // namespace

int Vtr310PictureFor(int port, int state, const platform::ModuleStatusWords& lastStatus,
                     int current, ConnectorInputs& inputs, TankLevel& tank) {
    // Ports below 1 or past kConnectorRePort keep current unchanged.
    if (port < 1 || port > kConnectorRePort) return current;
    // Connector group ports are decided wholly by ConnectorPicture, which receives inputs by
    // reference.
    if (port >= kConnectorRcPort)
        return ConnectorPicture(port, state, lastStatus, inputs, VTR_CHANGE_RC, VTR_CHANGE_RE);
    const uint32_t word = PortWord(lastStatus, port);
    if (port <= 4) {
        if (state == POLL_NOT_FOUND) return VTR_PUMP_NOT_FOUND;
        if (!WordsKnown(state)) return VTR_PUMP_OFFLINE;
        // Lock is tested before short, and both before the output bit, so a pump that is locked
        // and on shows as locked.
        if (word & WORD_LOCKED) return VTR_PUMP_LOCKED;
        if (word & WORD_SHORTED) return VTR_PUMP_SHORTED;
        return (word & WORD_OUTPUT_ON) ? VTR_PUMP_ON : VTR_PUMP_OFF;
    }
    if (port <= 8) {
        // While polling starts, a sensor shows the fresh offline picture whatever its waste flag.
        if (state == POLL_STARTING) return VTR_FRESH_SENSOR_OFFLINE;
        if (state == POLL_NO_ENGINE)
            return tank.waste ? VTR_WASTE_SENSOR_OFFLINE : VTR_FRESH_SENSOR_OFFLINE;
        if (state == POLL_NOT_FOUND)
            return tank.waste ? VTR_WASTE_SENSOR_NOT_FOUND : VTR_FRESH_SENSOR_NOT_FOUND;
        // Any other state reads the word, refreshing the waste flag from its reversed bit.
        tank.waste = (word & WORD_REVERSED) != 0;
        return LevelSensor(tank.waste, InputBits(word));
    }
    // Analogue ports take the waste flag from the word before any state check, so even a not-found
    // tank is drawn as fresh or waste by the last status.
    tank.waste = (word & WORD_REVERSED) != 0;
    if (state == POLL_NOT_FOUND)
        return tank.waste ? VTR_WASTE_TANK_NOT_FOUND : VTR_FRESH_TANK_NOT_FOUND;
    if (WordsKnown(state)) return AnalogueTank(tank);
    // An offline fresh tank keeps its last stock and percent. An offline waste tank has both
    // zeroed, and PictureFor writes these zeros back into the control.
    if (!tank.waste) return VTR_FRESH_TANK_OFFLINE;
    tank.stock = 0;
    tank.percent = 0;
    return VTR_WASTE_TANK_OFFLINE;
}

// Example: percent 25 gives L = round(20.5) = 21, so the level is at row 63, the percent text at
// row 77 and the label at row 28.
TankLayout TankLayoutFor(double percent) {
    const int level = RoundedPercent(0.82 * percent);
    return {84 - level, 98 - level, percent >= 40 ? 98 : 28};
}

namespace {

// A pump: a circle with its impeller's triangle, on a pipe.
QImage Pump(int id) {
    QImage p = BlankPicture(40, 30);
    QPainter g(&p);
    // The pipe crosses the full width at rows 6-8, and the body circle sits near the middle over
    // it. The body is green when on, yellow when locked, red when shorted and grey otherwise.
    g.fillRect(QRect(1, 6, 38, 3), QColor(150, 150, 150));
    const QColor fill = id == VTR_PUMP_ON        ? QColor(40, 210, 60)
                        : id == VTR_PUMP_LOCKED  ? QColor(240, 200, 40)
                        : id == VTR_PUMP_SHORTED ? QColor(230, 60, 40)
                                                 : QColor(200, 200, 200);
    g.setPen(QPen(QColor(40, 40, 40), 1));
    g.setBrush(fill);
    g.drawEllipse(QRectF(13.5, 0.5, 14, 14));
    g.setBrush(QColor(40, 40, 40));
    g.drawPolygon(QPolygonF({QPointF(17, 3), QPointF(25, 7.5), QPointF(17, 12)}));
    // The marks go over the finished drawing: a cross over the body for not found, the offline
    // screen across the whole pump.
    if (id == VTR_PUMP_NOT_FOUND) DrawNotFoundCross(g, QRect(12, 0, 16, 15));
    if (id == VTR_PUMP_OFFLINE) DrawOfflineScreen(g, QRect(1, 0, 38, 15));
    return p;
}

// A discrete level sensor: a tank (tall for fresh oil, a drum for waste oil)
// whose fill and colour tell the state, with its two sensor marks.
QImage LevelSensorPicture(int id) {
    // The waste ids are 6-8 plus 12 and 13, which are not contiguous with 6-8, so they are listed
    // apart. Waste sensors get a 64-row drum, fresh ones a 100-row tank.
    const bool waste = (id >= VTR_WASTE_OK && id <= VTR_WASTE_FULL) ||
                       id == VTR_WASTE_SENSOR_OFFLINE || id == VTR_WASTE_SENSOR_NOT_FOUND;
    const int height = waste ? 64 : 100;
    const int bottom = waste ? 60 : 96;
    QImage p = BlankPicture(30, height);
    QPainter g(&p);
    g.setPen(QColor(40, 40, 40));
    g.setBrush(Qt::white);
    g.drawRect(3, 2, 23, bottom - 2);
    int fill = 0;
    QColor colour(200, 200, 200);
    switch (id) {
        case VTR_FRESH_OK:
        case VTR_WASTE_OK:
            fill = 50;
            colour = QColor(110, 255, 128);
            break;
        case VTR_FRESH_FILL:
            fill = 25;
            colour = QColor(255, 255, 128);
            break;
        case VTR_FRESH_EMPTY:
            fill = 5;
            colour = QColor(255, 110, 128);
            break;
        case VTR_WASTE_EMPTYING:
            fill = 75;
            colour = QColor(255, 255, 128);
            break;
        case VTR_WASTE_FULL:
            fill = 95;
            colour = QColor(255, 110, 128);
            break;
        default:
            break;
    }
    // Example: a fresh tank (bottom 96) at fill 25 has inner 93 and top 96 - 1 - 2325/100 = 72, so
    // rows 72-95 are filled. Fill 0 (offline, not found) paints nothing.
    const int inner = bottom - 3;
    const int top = bottom - 1 - inner * fill / 100;
    if (fill > 0) g.fillRect(QRect(4, top, 22, bottom - top), colour);
    // The two sensors: A high, B low.
    g.setBrush(QColor(60, 60, 60));
    // Example: for the drum (bottom 60), the marks sit at rows 15 and 45.
    g.drawRect(0, bottom / 4, 3, 3);
    g.drawRect(0, bottom * 3 / 4, 3, 3);
    if (id == VTR_FRESH_SENSOR_NOT_FOUND || id == VTR_WASTE_SENSOR_NOT_FOUND)
        DrawNotFoundCross(g, QRect(3, 2, 23, bottom - 2));
    if (id == VTR_FRESH_SENSOR_OFFLINE || id == VTR_WASTE_SENSOR_OFFLINE)
        DrawOfflineScreen(g, QRect(4, 3, 22, bottom - 3));
    return p;
}

// An analogue sensor's tank: the inside from row 2 (full) to row 84 (empty),
// a scale on its side; waste tanks are drawn darker.
QImage Tank(int id) {
    const bool waste =
        id == VTR_WASTE_TANK || id == VTR_WASTE_TANK_NOT_FOUND || id == VTR_WASTE_TANK_OFFLINE;
    QImage p = BlankPicture(30, 100);
    QPainter g(&p);
    g.setPen(QColor(40, 40, 40));
    g.setBrush(waste ? QColor(225, 215, 200) : QColor(235, 242, 250));
    g.drawRect(3, 1, 23, 85);
    // Five ticks at 2 + 82*i/4 give rows 2, 22, 43, 63 and 84, the same range over which
    // TankLayoutFor moves the level.
    for (int i = 0; i <= 4; ++i) g.drawLine(0, 2 + 82 * i / 4, 2, 2 + 82 * i / 4);
    if (id == VTR_FRESH_TANK_NOT_FOUND || id == VTR_WASTE_TANK_NOT_FOUND)
        DrawNotFoundCross(g, QRect(3, 1, 23, 85));
    if (id == VTR_FRESH_TANK_OFFLINE || id == VTR_WASTE_TANK_OFFLINE)
        DrawOfflineScreen(g, QRect(4, 2, 22, 84));
    return p;
}

// The level: the fluid's surface across the tank's inside, in the colour of
// its zone.
QImage Level(int id) {
    QColor colour(110, 255, 128);
    if (id == VTR_FRESH_LEVEL_REORDER || id == VTR_WASTE_LEVEL_REORDER)
        colour = QColor(255, 230, 60);
    if (id == VTR_FRESH_LEVEL_STOP || id == VTR_WASTE_LEVEL_STOP) colour = QColor(255, 80, 90);
    // A 4-row strip: three rows in the zone colour over one dark row. OnDraw places it at
    // TankLayout's levelY over the tank body.
    QImage p = BlankPicture(30, 4);
    QPainter g(&p);
    g.fillRect(QRect(4, 0, 22, 3), colour);
    g.fillRect(QRect(4, 3, 22, 1), QColor(40, 40, 40));
    return p;
}

// Ids with no painter give a null QImage.
QImage Paint(int id) {
    switch (id) {
        case VTR_PUMP_OFF:
        case VTR_PUMP_ON:
        case VTR_PUMP_OFFLINE:
        case VTR_PUMP_NOT_FOUND:
        case VTR_PUMP_LOCKED:
        case VTR_PUMP_SHORTED:
            return Pump(id);
        case VTR_FRESH_OK:
        case VTR_FRESH_FILL:
        case VTR_FRESH_EMPTY:
        case VTR_WASTE_OK:
        case VTR_WASTE_EMPTYING:
        case VTR_WASTE_FULL:
        case VTR_FRESH_SENSOR_OFFLINE:
        case VTR_WASTE_SENSOR_OFFLINE:
        case VTR_WASTE_SENSOR_NOT_FOUND:
        case VTR_FRESH_SENSOR_NOT_FOUND:
            return LevelSensorPicture(id);
        case VTR_FRESH_TANK:
        case VTR_FRESH_TANK_OFFLINE:
        case VTR_FRESH_TANK_NOT_FOUND:
        case VTR_WASTE_TANK:
        case VTR_WASTE_TANK_NOT_FOUND:
        case VTR_WASTE_TANK_OFFLINE:
            return Tank(id);
        case VTR_FRESH_LEVEL_OK:
        case VTR_FRESH_LEVEL_REORDER:
        case VTR_FRESH_LEVEL_STOP:
        case VTR_WASTE_LEVEL_OK:
        case VTR_WASTE_LEVEL_REORDER:
        case VTR_WASTE_LEVEL_STOP:
            return Level(id);
        default:
            return {};
    }
}

}  // namespace

const QImage* Vtr310Picture(int id) {
    static CPictureBook book(Paint);
    // Connector group pictures are checked first, so an id that ConnectorGroupPicture knows never
    // reaches the book.
    if (const QImage* connector = ConnectorGroupPicture(id)) return connector;
    return book.Get(id);
}

}  // namespace controls
