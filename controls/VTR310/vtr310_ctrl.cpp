/*
 * Implements the tank monitor control's hooks on CPlcCtrlBase. Each poll state becomes a picture
 * id through Vtr310PictureFor, and that id then decides the control's size, whether its menu is
 * withheld, its beep, its tooltip and how OnDraw composes it. The waste flag and tank values
 * persist between polls in waste_ and values_, so PictureFor copies them into a TankLevel and
 * back. Timers are chosen per port: level beeps for ports 5-8; analogue reads, identity updates
 * and analogue beeps for ports 9-12.
 */
#include "controls/VTR310/vtr310_ctrl.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "controls/framework/control_drawing.h"
#include "controls/plcbase/plc_drawing.h"
#include "platform/ui/message_box.h"

namespace controls {
namespace {

// Handed whole to CPlcCtrlBase. The default values row matches TankLevel's defaults: reorder 500,
// stop 250, stock 1000, percent 100.
const CPlcCtrlBase::Library kLibrary{
    PlcLibrary::TankMonitor,
    kVtr310ClassName,
    "VTR310",
    5000,
    VTR_PUMP_OFFLINE,
    QSize(40, 100),
    VTR_CHANGE_RC,
    VTR_CHANGE_RE,
    {6, 8, 9},
    {500.0, 250.0, 1000.0, 100.0},  // reorder, stop, stock, percent
    1000.0,                         // tank size
};

// The pixel height of a tank picture; OnDraw clamps the percent text's row to it.
constexpr int kTankHeight = 100;

// The analogue values' first read comes early; after it the update time.
constexpr int kFirstAnalogueMs = 5000;

}  // namespace

CVtr310Ctrl::CVtr310Ctrl(QWidget* parent) : CPlcCtrlBase(parent, kLibrary) {}

// Round-trips the persistent state through a TankLevel. Vtr310PictureFor may set the waste flag
// and, for an offline waste tank, zero stock and percent, so those three are written back. Reorder
// and stop are only read.
int CVtr310Ctrl::PictureFor(int state) {
    TankLevel tank{waste_, values_.v, values_.p, values_.rv, values_.sv};
    const int id = Vtr310PictureFor(Port(), state, LastStatus(), BitmapId(), inputs_, tank);
    waste_ = tank.waste;
    values_.v = tank.stock;
    values_.p = tank.percent;
    return id;
}

// Sizes follow how the pictures are painted: pumps 40x30; fresh sensors and all tank bodies
// 30x100; waste drums 30x64; connector groups 36x60. Unlisted ids, such as the level ids 202-204
// and 209-211, give nullopt.
std::optional<QSize> CVtr310Ctrl::SizeFor(int id) const {
    switch (id) {
        case 1:
        case 2:
        case 9:
        case 10:
        case 215:
        case 216:
            return QSize(40, 30);
        case 3:
        case 4:
        case 5:
        case 11:
        case 14:
        case 15:
        case 16:
        case 17:
        case 206:
        case 207:
        case 208:
            return QSize(30, 100);
        case 6:
        case 7:
        case 8:
        case 12:
        case 13:
            return QSize(30, 64);
        case 249:
        case 250:
        case 251:
        case 252:
            return QSize(36, 60);
        default:
            return std::nullopt;
    }
}

// Withheld for every offline or not-found picture (9-14, 16, 17, 207, 208), and for 249 and 250,
// which the tooltips call "Device is not found" and "Server is offline".
bool CVtr310Ctrl::MenuWithheld(int id) const {
    return (id >= 9 && id <= 14) || id == 16 || id == 17 || id == 207 || id == 208 || id == 249 ||
           id == 250;
}

// Level beeps come from the discrete sensors: a plain beep when a tank needs filling or emptying,
// an asterisk when it is empty or full. Analogue beeps do the same for reorder and stop. Any other
// pairing of timer and id gives no beep.
std::optional<unsigned> CVtr310Ctrl::BeepFor(int timer, int id) const {
    if (timer == TIMER_LEVEL_BEEP) {
        if (id == VTR_FRESH_FILL || id == VTR_WASTE_EMPTYING) return platform::MB_OK;
        if (id == VTR_FRESH_EMPTY || id == VTR_WASTE_FULL) return platform::MB_ICONASTERISK;
    } else if (timer == TIMER_ANALOGUE_BEEP) {
        if (id == VTR_FRESH_LEVEL_REORDER || id == VTR_WASTE_LEVEL_REORDER) return platform::MB_OK;
        if (id == VTR_FRESH_LEVEL_STOP || id == VTR_WASTE_LEVEL_STOP)
            return platform::MB_ICONASTERISK;
    }
    return std::nullopt;
}

// Ports 5-8 get only the level beep. Ports 9-12 get the analogue read, the identity update and the
// analogue beep. Pumps and connector groups start none here.
void CVtr310Ctrl::StartTimers(int port) {
    if (port >= 5 && port <= 8) StartTimer(TIMER_LEVEL_BEEP, Settings().daBeepIntervalMs);
    if (port < 9 || port > 12) return;
    StartTimer(TIMER_ANALOGUE, kFirstAnalogueMs);
    StartTimer(TIMER_IDENTITY, Settings().idUpdateMs);
    StartTimer(TIMER_ANALOGUE_BEEP, Settings().aaBeepIntervalMs);
}

const QImage* CVtr310Ctrl::Picture(int id) const {
    return Vtr310Picture(id);
}

QString CVtr310Ctrl::ToolTipFor(int id) const {
    switch (id) {
        case 1:
            return "Pump is OFF";
        case 2:
            return "Pump is ON";
        case 215:
            return "Pump is LOCKED";
        case 216:
            return "Pump is shorted";
        case 3:
        case 6:
            return "Tank is OK";
        case 4:
            return "Tank needs to be filled";
        case 5:
            return "Tank is empty";
        case 7:
            return "Tank needs emptying";
        case 8:
            return "Tank is full";
        case 9:
        case 11:
        case 12:
        case 16:
        case 208:
        case 250:
            return "Server is offline";
        case 10:
        case 13:
        case 14:
        case 17:
        case 207:
        case 249:
            return "Device is not found";
        case 251:
            return "Optional connector group RC online.";
        case 252:
            return "Optional connector group RE online.";
        case 15:
        case 202:
        case 203:
        case 204:
        case 206:
        case 209:
        case 210:
        case 211: {
            // The values are those PictureFor left in values_, and Maximum() gives the tank size.
            // snprintf stops at the 512-byte buffer, so a very long name or part number is cut
            // off.
            char text[512];
            std::snprintf(text, sizeof text,
                          "Name: %s\nPartNo: %s\n\nTankSize: %.2f\nReorder: %.2f\nStop: "
                          "%.2f\n\nStock: %.2f\nPercent: %.1f%%",
                          Name().c_str(), PartNumber().c_str(), Maximum(), values_.rv, values_.sv,
                          values_.v, values_.p);
            // Read as Latin-1, so each byte of the name becomes one character.
            return QString::fromLatin1(text);
        }
        default:
            return {};
    }
}

// Composes the picture for the current id. Pumps get their picture and port label, then return.
// Level ids draw the tank body first, then the level strip at the layout's row. Bare tank ids draw
// alone. Connector groups are drawn whole by DrawConnectorGroup. Any other id is taken as a
// discrete level sensor.
void CVtr310Ctrl::OnDraw(QPainter& painter) {
    const int id = BitmapId();
    const int port = Port();
    const int32_t address = Address();
    auto picture = [&](int which, int x, int y) {
        if (const QImage* p = Vtr310Picture(which)) DrawTransparentBitmap(painter, *p, x, y);
    };
    // Example: at 50 percent, L = 41, so the level strip sits at row 43, the percent text at row
    // 57 and the label at row 98.
    const TankLayout layout = TankLayoutFor(values_.p);
    bool tank = true;
    switch (id) {
        case 1:
        case 2:
        case 9:
        case 10:
        case 215:
        case 216:
            picture(id, 0, 0);
            DrawPlcText(painter, 8, 16, PortLabel(port, address));
            return;
        case 202:
        case 203:
        case 204:
            picture(VTR_FRESH_TANK, 0, 0);
            picture(id, 0, layout.levelY);
            break;
        case 209:
        case 210:
        case 211:
            picture(VTR_WASTE_TANK, 0, 0);
            picture(id, 0, layout.levelY);
            break;
        case 15:
        case 16:
        case 17:
        case 206:
        case 207:
        case 208:
            picture(id, 0, 0);
            break;
        case 249:
        case 250:
        case 251:
        case 252:
            DrawConnectorGroup(painter, id, Inputs(), address, QPoint(2, 3));
            return;
        default:
            tank = false;
            break;
    }
    if (!tank) {  // a level sensor
        picture(id, 0, 0);
        // Sensor ports 5-8 are labelled 1-4.
        DrawPlcText(painter, 15, 28, PortLabel(port - 4, address), 900);
        return;
    }
    // Analogue ports 9-12 are labelled 1-4. The label sits at row 98 for a percent of 40 or more
    // and at row 28 below that.
    DrawPlcText(painter, 15, layout.labelY, PortLabel(port - 8, address), 900);
    // The percent reads upwards from 14 rows below the level; at a full tank
    // that would run past the top, so it starts low enough to read whole.
    const QString percent = QString("%1%").arg(RoundedPercent(values_.p));
    // Example: at 100 percent, percentY is 98 - 82 = 16. If the text is wider than 16 pixels it
    // starts at its width instead, and it never starts below row 100.
    DrawPlcText(painter, 15, std::clamp(layout.percentY, PlcTextWidth(percent), kTankHeight),
                percent, 900);
}

}  // namespace controls
