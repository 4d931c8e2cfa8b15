// The tank LED display control (QDSP310, QDSP311): the lines of a display
// that shows tank volumes, times and codes, with its own menu (no presets)
// and properties; the monitor places the reel control of the display's
// dispense point beside it.
#pragma once

#include <string>

#include "controls/leddisplay/led_ctrl.h"

namespace led {

inline constexpr char kQdsp310Clsid[] = "{A750BBA5-4020-44AF-BE4F-E2D6345E05C4}";
inline constexpr char kQdsp310ProgId[] = "QDSP310.QDSP310Ctrl.1";
inline constexpr char kQdsp310ClassName[] = "CQDSP310Ctrl";

class CQDSP310Ctrl : public CLedCtrl {
public:
    explicit CQDSP310Ctrl(QWidget* parent = nullptr);
};

// The library's creation maps: the display's own control, "0" ("Led"), and
// the reel control for point 1 ("Port1"). It has no warning map.
std::string Qdsp310CreationMap();
std::string Qdsp310CreationMap2();

}  // namespace led
