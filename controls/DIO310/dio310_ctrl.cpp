/*
 * Drives one DIO310 port as a CPlcCtrlBase built from the kLibrary description, filling in its
 * overridable hooks. PictureFor turns the port, poll state and last status words into a picture id
 * through Dio310PictureFor and, for an analogue value, recomputes the bar zones; SizeFor,
 * MenuWithheld, ToolTipFor and BeepFor answer per id, and OnDraw paints the id BitmapId returns.
 * reversed_, interval_ and zones_ are written in PictureFor and read in DrawAnalogue, so the bar
 * shows the zones of the last PictureFor that returned DIO_ANALOGUE_VALUE.
 */
#include "controls/DIO310/dio310_ctrl.h"

#include <QPainter>
#include <cstdio>

#include "controls/framework/colorref.h"
#include "controls/framework/control_drawing.h"
#include "controls/plcbase/plc_drawing.h"
#include "platform/ui/message_box.h"

namespace controls {
namespace {

const CPlcCtrlBase::Library kLibrary{
    PlcLibrary::Plc,
    kDio310ClassName,
    "DIO310",
    2000,
    DIO_OUTPUT_NOT_FOUND,
    QSize(45, 110),
    DIO_CHANGE_RC,
    DIO_CHANGE_RE,
    {1, 6, 8, 9},
    {500.0, 250.0, 5000.0, 100.0},  // alert, stop, value, percent
    5000.0,                         // max value
};

// The PortFlags bit that puts an analogue port into interval zones.
constexpr uint32_t kIntervalFlag = 0x10;

}  // namespace

CDio310Ctrl::CDio310Ctrl(QWidget* parent) : CPlcCtrlBase(parent, kLibrary) {}

int CDio310Ctrl::PictureFor(int state) {
    const int port = Port();
    // Only the analogue ports 9 to 12 refresh the reversed and interval switches; any other port
    // leaves them as they were.
    if (port >= 9 && port <= 12) {
        reversed_ = (PortWord(LastStatus(), port) & WORD_REVERSED) != 0;
        interval_ = (PortFlags() & kIntervalFlag) != 0;
    }
    // inputs_ is passed by non-const reference, so the connector-group path can change it.
    const int id = Dio310PictureFor(port, state, LastStatus(), BitmapId(), inputs_);
    // rv goes in as the alert value and sv as the stop value, the same pairing the tooltip prints.
    if (id == DIO_ANALOGUE_VALUE) {
        // A maximum of 0 or less keeps the zones drawn before.
        if (auto zones = ZonesFor(maximum_, values_.rv, values_.sv, reversed_, interval_))
            zones_ = *zones;
    }
    return id;
}

std::optional<QSize> CDio310Ctrl::SizeFor(int id) const {
    // Outputs and input groups are 40 by 30, the analogue bar 45 by 110 like kLibrary's size,
    // connector groups 36 by 60; other ids get no size.
    switch (id) {
        case 205:
        case 206:
        case 207:
        case 208:
        case 227:
        case 228:
        case 229:
        case 230:
        case 237:
        case 239:
        case 241:
        case 242:
            return QSize(40, 30);
        case 210:
        case 211:
        case 212:
        case 213:
        case 214:
            return QSize(45, 110);
        case 249:
        case 250:
        case 251:
        case 252:
            return QSize(36, 60);
        default:
            return std::nullopt;
    }
}

bool CDio310Ctrl::MenuWithheld(int id) const {
    // The withheld ids are exactly the ones whose tooltip reads Device is not found or Server is
    // offline.
    switch (id) {
        case 207:
        case 208:
        case 210:
        case 211:
        case 229:
        case 230:
        case 249:
        case 250:
            return true;
        default:
            return false;
    }
}

std::optional<unsigned> CDio310Ctrl::BeepFor(int timer, int id) const {
    // No state of this control shows 213 or 214; the library's timer waits for them.
    if (timer != TIMER_ANALOGUE_BEEP) return std::nullopt;
    if (id == 213) return platform::MB_OK;
    if (id == 214) return platform::MB_ICONASTERISK;
    return std::nullopt;
}

void CDio310Ctrl::StartTimers(int port) {
    // Timers are started here only for the analogue ports, each interval taken from Settings().
    if (port < 9 || port > 12) return;
    StartTimer(TIMER_ANALOGUE, Settings().alUpdateMs);
    StartTimer(TIMER_IDENTITY, Settings().idUpdateMs);
    StartTimer(TIMER_ANALOGUE_BEEP, Settings().aaBeepIntervalMs);
}

const QImage* CDio310Ctrl::Picture(int id) const {
    return Dio310Picture(id);
}

QString CDio310Ctrl::ToolTipFor(int id) const {
    switch (id) {
        case 205:
            return "Output is OFF";
        case 206:
            return "Output is ON";
        case 241:
            return "Output is LOCKED";
        case 242:
            return "Output is shorted";
        case 207:
        case 210:
        case 229:
        case 249:
            return "Device is not found";
        case 208:
        case 211:
        case 230:
        case 250:
            return "Server is offline";
        case 227:
            return "Both A and B is OFF";
        case 228:
            return "Both A and B is ON";
        case 236:
            return "A is OFF";
        case 237:
            return "A is ON";
        case 238:
            return "B is OFF";
        case 239:
            return "B is ON";
        case 251:
            return "Optional connector group RC online.";
        case 252:
            return "Optional connector group RE online.";
        case 209:
        case 212:
        case 213:
        case 214:
        case 271: {
            char text[512];
            // snprintf cuts the text at 512 bytes however long the name or part number is, and the
            // result is read as Latin-1; an rv of 500 prints as Alert value: 500.00.
            std::snprintf(text, sizeof text,
                          "Name: %s\nPartNo: %s\n\nMaxValue: %.2f\nAlert value: %.2f\nStop value: "
                          "%.2f\n\nValue: %.2f\nPercent: %.1f%%",
                          Name().c_str(), PartNumber().c_str(), Maximum(), values_.rv, values_.sv,
                          values_.v, values_.p);
            return QString::fromLatin1(text);
        }
        default:
            return {};
    }
}

void CDio310Ctrl::AfterStatus() {
    // Exact comparison with what was last drawn; a change in value or percent alone triggers no
    // redraw here, and nothing redraws while all three stay at their starting 0.
    if (maximum_ == drawnMaximum_ && values_.rv == drawnAlert_ && values_.sv == drawnStop_) return;
    drawnMaximum_ = maximum_;
    drawnAlert_ = values_.rv;
    drawnStop_ = values_.sv;
    Redraw();
}

void CDio310Ctrl::OnDraw(QPainter& painter) {
    const int id = BitmapId();
    const int port = Port();
    const int32_t address = Address();
    auto picture = [&](int which, int x, int y) {
        if (const QImage* p = Dio310Picture(which)) DrawTransparentBitmap(painter, *p, x, y);
    };
    switch (id) {
        case 205:
        case 206:
        case 207:
        case 208:
        case 241:
        case 242:
            picture(id, 0, 0);
            DrawPlcText(painter, 6, 18, PortLabel(port, address));
            return;
        case 227:
        case 228:
        case 229:
        case 230:
        case 237:
        case 239:
            // The frame comes first; the not-found and offline pictures lie over it, otherwise the
            // two lamps. Input ports 5 to 8 are labelled 1 to 4 through port - 4.
            picture(DIO_INPUTS_FRAME, 0, 0);
            if (id == 229 || id == 230) {
                picture(id, 0, 0);
            } else {
                // Input A on the left, B on the right.
                const bool aOn = id == 228 || id == 237;
                const bool bOn = id == 228 || id == 239;
                picture(aOn ? DIO_INPUT_A_ON : DIO_INPUT_A_OFF, 0, 0);
                picture(bOn ? DIO_INPUT_B_ON : DIO_INPUT_B_OFF, 20, 0);
            }
            DrawPlcText(painter, 6, 18, PortLabel(port - 4, address));
            return;
        case DIO_ANALOGUE_VALUE:
            // Drawn at y 2, the bar's frame top at row 4 lands on row 6, the top row the zones are
            // laid out for.
            picture(DIO_ANALOGUE_BAR, 0, 2);
            DrawAnalogue(painter, RoundedPercent(values_.p), true);
            return;
        case 209:
        case 210:
        case 211:
            picture(id, 0, 0);
            DrawAnalogue(painter, 0, false);
            return;
        case 249:
        case 250:
        case 251:
        case 252:
            DrawConnectorGroup(painter, id, Inputs(), address, QPoint(1, 2));
            return;
        default:
            picture(id, 0, 0);
            DrawPlcText(painter, 6, 18, PortLabel(port - 4, address));
            return;
    }
}

// n is a percent. The marker goes at row 102 - n and its black stripe fills its rows 3 to 5, so n
// = 0 centres it on row 106 and n = 100 on row 6, the bar's two ends.
void CDio310Ctrl::DrawAnalogue(QPainter& painter, int n, bool withZones) {
    if (withZones) {
        const auto colours = ZoneColours(reversed_, interval_);
        // Zone i takes colours[i]; ZonesFor and ZoneColours share one five-entry order.
        for (size_t i = 0; i < zones_.size(); ++i)
            if (zones_[i].bottom > zones_[i].top)  // an empty or upside-down zone fills nothing
                painter.fillRect(QRect(4, zones_[i].top, 9, zones_[i].bottom - zones_[i].top),
                                 ColorFromRef(colours[i]));
        if (const QImage* marker = Dio310Picture(DIO_ANALOGUE_VALUE))
            DrawTransparentBitmap(painter, *marker, 4, 102 - n);
    }
    DrawPlcText(painter, 22, 44, PortLabel(Port() - 8, Address()), 900);
    // Below 50 the number sits at 100 - n, from 50 up at 122 - n: n = 30 gives row 70, n = 80 row
    // 42.
    DrawPlcText(painter, 3, n < 50 ? 100 - n : 122 - n, QString::number(n), 900);
    DrawPlcText(painter, 17, 100, "-0%");
    DrawPlcText(painter, 17, 75, "-");
    DrawPlcText(painter, 17, 50, "-50%");
    DrawPlcText(painter, 17, 25, "-");
    DrawPlcText(painter, 17, 0, "-100%");
}

}  // namespace controls
