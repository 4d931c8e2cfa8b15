/*
 * Divides each pause the procedures name by a divisor kept at least 1, then sleeps.
 */
#include "tools/faktoro/tool_timing.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace faktoro {

CToolTiming::CToolTiming(int64_t pauseDivisor, int64_t keypadWaitMs)
    : pauseDivisor_(std::max<int64_t>(1, pauseDivisor)), keypadWaitMs_(keypadWaitMs) {}

void CToolTiming::Pause(int64_t ms) const {
    // Integer division: 250 ms with divisor 4 sleeps 62 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms / pauseDivisor_));
}

}  // namespace faktoro
