#include "services/database/request_clock.h"

#include <algorithm>

#include "platform/time/clock.h"

namespace hubro {

namespace {

// The callback and the replay worker each handle one request at a time on their own thread.
thread_local int64_t tDeadline = -1;

}  // namespace

CRequestClock::CRequestClock(int limitMs) {
    if (tDeadline >= 0 || limitMs <= 0) return;
    tDeadline = platform::NowMs() + limitMs;
    started_ = true;
}

CRequestClock::~CRequestClock() {
    if (started_) tDeadline = -1;
}

int64_t CRequestClock::Deadline() {
    return tDeadline;
}

int64_t CRequestClock::RemainingMs() {
    if (tDeadline < 0) return -1;
    return std::max<int64_t>(tDeadline - platform::NowMs(), 0);
}

platform::odbc::ConnectOptions RequestConnectOptions() {
    platform::odbc::ConnectOptions options;
    options.deadlineMs = tDeadline;
    return options;
}

}  // namespace hubro
