// The PLC I/O control's pictures and the rules that choose them: the picture
// of each port group for each poll state, and the zones of an analogue
// port's bar.
#pragma once

#include <QImage>
#include <array>
#include <optional>

#include "controls/plcbase/plc_status.h"
#include "engineclient/engine_link.h"

namespace controls {

// Picture ids.
enum Dio310Bitmap {
    DIO_OUTPUT_OFF = 205,
    DIO_OUTPUT_ON = 206,
    DIO_OUTPUT_NOT_FOUND = 207,
    DIO_OUTPUT_OFFLINE = 208,
    DIO_OUTPUT_LOCKED = 241,
    DIO_OUTPUT_SHORTED = 242,
    DIO_INPUTS_BOTH_OFF = 227,
    DIO_INPUTS_BOTH_ON = 228,
    DIO_INPUTS_NOT_FOUND = 229,
    DIO_INPUTS_OFFLINE = 230,
    DIO_INPUT_A_OFF = 236,
    DIO_INPUT_A_ON = 237,
    DIO_INPUT_B_OFF = 238,
    DIO_INPUT_B_ON = 239,
    DIO_INPUTS_FRAME = 240,
    DIO_ANALOGUE_BAR = 209,  // also the analogue port's not-found picture
    DIO_ANALOGUE_NOT_FOUND = 210,
    DIO_ANALOGUE_OFFLINE = 211,
    DIO_ANALOGUE_VALUE = 271,  // the bar with its zones; the picture is its marker
    DIO_CHANGE_RC = 257,
    DIO_CHANGE_RE = 259,
};

// The picture for a poll state: outputs (ports 1-4), input groups (5-8),
// analogue inputs (9-12) and connector groups (13, 14); other ports keep
// `current`.
int Dio310PictureFor(int port, int state, const platform::ModuleStatusWords& lastStatus,
                     int current, ConnectorInputs& inputs);

// One bar zone: rows top to bottom of columns 4 to 12 (top >= bottom: empty).
struct Zone {
    int top = 0;
    int bottom = 0;
};
using Zones = std::array<Zone, 5>;

// The zones of the bar (6 at the maximum, 106 at zero) for a maximum, alert
// and stop value, normal or reversed, with or without interval mode, each
// zone cut to the bar whatever the values (an alert beyond the maximum, a
// module's "inf" or "nan"); nothing for a maximum of 0 or less, or not a
// number.
std::optional<Zones> ZonesFor(double maximum, double alert, double stop, bool reversed,
                              bool interval);
// The zones' colours (COLORREF) in the same cases.
std::array<uint32_t, 5> ZoneColours(bool reversed, bool interval);

const QImage* Dio310Picture(int id);

}  // namespace controls
