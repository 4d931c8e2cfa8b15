// The tank with valid values, 40 x 60 pixels, in eight steps: the back
// colour, the level in the fluid colour, the reorder, stop and stock marks,
// the tank number, the name strip, the fluid name turned to read upwards, the
// border, and the clock whose hand shows the age of the values. A waste tank
// has its number and clock at the bottom.
#pragma once

#include <QLine>
#include <QPoint>
#include <QRect>
#include <cstdint>

#include "controls/Levlo/tank_values.h"
#include "controls/framework/colorref.h"

class QPainter;

namespace levlo {

struct TankView {
    TankValues values;
    controls::COLORREF fluidColour = 0;
    controls::COLORREF backColour = 0;
    bool waste = false;
    int tankNumber = 0;
    int clockIndex = 0;  // 0 to 7
};

// Where the steps drew, in control coordinates.
struct TankDrawing {
    QRect level;  // empty when there is none
    int reorderMarkY = 0;
    int stopMarkY = 0;
    int stockMarkY = 0;
    QRect number;  // the tank number's text cell, right edge at x = 37
    QRect name;    // the turned name's cell, from (0, 58) upwards
    QPoint clock;  // the clock face's top-left corner
    QLine hand;
};

// The clock's hand position for the age of the values: the seconds within
// the minute in eighths.
int ClockIndex(int64_t secondsSinceRead);

// The level's height and a mark's row for a volume, as trunc(v / maximum *
// 58) gives them; a maximum of 0 or less gives no level and marks at row 53.
int LevelHeight(double volume, double maximum);
int MarkRow(double volume, double maximum);

TankDrawing DrawTank(QPainter& painter, const TankView& view);

}  // namespace levlo
