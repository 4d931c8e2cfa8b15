// Module clocks count seconds since 1970 in the module's local wall-clock
// time, with no time zone. The PC's time is seconds since 1970 UTC; the two
// differ by the PC's UTC offset at the moment of the conversion (not at the
// converted date, as the modules were always set).
#pragma once

#include <ctime>

namespace controls {

// Seconds east of UTC on this PC at the moment (daylight saving included).
long UtcOffsetAt(std::time_t moment);

// A PC time becomes a module time; `now` is the moment whose offset applies.
void ToModuleTime(std::time_t& time, std::time_t now = std::time(nullptr));
// A module time becomes a PC time.
void FromModuleTime(std::time_t& time, std::time_t now = std::time(nullptr));

}  // namespace controls
