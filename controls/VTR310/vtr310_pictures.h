// The tank monitor control's pictures and the rules that choose them: pumps,
// discrete level sensors, analogue level sensors drawn as a tank with its
// level, and the connector groups.
#pragma once

#include <QImage>

#include "controls/plcbase/plc_status.h"
#include "engineclient/engine_link.h"

namespace controls {

enum Vtr310Bitmap {
    VTR_PUMP_OFF = 1,
    VTR_PUMP_ON = 2,
    VTR_FRESH_OK = 3,
    VTR_FRESH_FILL = 4,  // "Tank needs to be filled"
    VTR_FRESH_EMPTY = 5,
    VTR_WASTE_OK = 6,
    VTR_WASTE_EMPTYING = 7,  // "Tank needs emptying"
    VTR_WASTE_FULL = 8,
    VTR_PUMP_OFFLINE = 9,
    VTR_PUMP_NOT_FOUND = 10,
    VTR_FRESH_SENSOR_OFFLINE = 11,
    VTR_WASTE_SENSOR_OFFLINE = 12,
    VTR_WASTE_SENSOR_NOT_FOUND = 13,
    VTR_FRESH_SENSOR_NOT_FOUND = 14,
    VTR_FRESH_TANK = 15,
    VTR_FRESH_TANK_OFFLINE = 16,
    VTR_FRESH_TANK_NOT_FOUND = 17,
    VTR_FRESH_LEVEL_OK = 202,
    VTR_FRESH_LEVEL_REORDER = 203,
    VTR_FRESH_LEVEL_STOP = 204,
    VTR_WASTE_TANK = 206,
    VTR_WASTE_TANK_NOT_FOUND = 207,
    VTR_WASTE_TANK_OFFLINE = 208,
    VTR_WASTE_LEVEL_OK = 209,
    VTR_WASTE_LEVEL_REORDER = 210,
    VTR_WASTE_LEVEL_STOP = 211,
    VTR_PUMP_LOCKED = 215,
    VTR_PUMP_SHORTED = 216,
    VTR_CHANGE_RC = 218,
    VTR_CHANGE_RE = 220,
};

// What an analogue port's picture depends on, and what its states change.
struct TankLevel {
    bool waste = false;
    double stock = 1000.0;
    double percent = 100.0;
    double reorder = 500.0;
    double stop = 250.0;
};

// The picture for a poll state: pumps (ports 1-4), level sensors (5-8; the
// waste flag as last known except with the words), analogue sensors (9-12;
// the waste flag from the last status first, a waste tank without its engine
// reads stock and percent 0) and connector groups (13, 14); other ports keep
// `current`.
int Vtr310PictureFor(int port, int state, const platform::ModuleStatusWords& lastStatus,
                     int current, ConnectorInputs& inputs, TankLevel& tank);

// Where an analogue tank's parts go for a percent: the level picture at
// 84 - L (L = 0.82 x percent, half away from zero), the percent's text at
// 98 - L, the port's label at 98 when the percent is at least 40, else at 28.
struct TankLayout {
    int levelY;
    int percentY;
    int labelY;
};
TankLayout TankLayoutFor(double percent);

const QImage* Vtr310Picture(int id);

}  // namespace controls
