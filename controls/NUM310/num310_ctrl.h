// The LED display control (NUM310, NUM311): the display's six-character
// main line, its three-character second line and the bullet, with the
// display's menu including its sixteen presets.
#pragma once

#include <string>

#include "controls/leddisplay/led_ctrl.h"

namespace led {

inline constexpr char kNum310Clsid[] = "{F183F445-08E8-11D6-8E48-0010A4F2282F}";
inline constexpr char kNum310ProgId[] = "NUM310.Num310Ctrl.1";
inline constexpr char kNum310ClassName[] = "CNum310Ctrl";

class CNum310Ctrl : public CLedCtrl {
public:
    explicit CNum310Ctrl(QWidget* parent = nullptr);
};

// The library's creation maps: the display's own control, "0" (with the
// caption "Led" in the triple map). It has no warning map.
std::string Num310CreationMap();
std::string Num310CreationMap2();

}  // namespace led
