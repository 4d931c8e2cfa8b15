/*
 * Shifts times between PC and module by this PC's UTC offset at `now`, for example +7200 s at
 * UTC+2; if localtime_r fails, the offset is 0.
 */
#include "controls/framework/module_time.h"

namespace controls {

long UtcOffsetAt(std::time_t moment) {
    std::tm local{};
    if (!localtime_r(&moment, &local)) return 0;
    return local.tm_gmtoff;
}

void ToModuleTime(std::time_t& time, std::time_t now) {
    time += UtcOffsetAt(now);
}

void FromModuleTime(std::time_t& time, std::time_t now) {
    time -= UtcOffsetAt(now);
}

}  // namespace controls
