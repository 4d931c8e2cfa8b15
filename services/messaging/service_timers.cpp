/*
 * Keeps each running timer as its period and its absolute next deadline, in a map keyed by id. The
 * worker asks NextDeadline how long it may wait, then TakeDue which timers fired.
 */
#include "services/messaging/service_timers.h"

namespace notifex {

void CServiceTimers::Set(int id, int64_t periodMs, int64_t nowMs) {
    if (periodMs <= 0) {
        timers_.erase(id);
        return;
    }
    timers_[id] = Timer{periodMs, nowMs + periodMs};
}

int64_t CServiceTimers::NextDeadline() const {
    int64_t next = -1;
    for (const auto& [id, timer] : timers_) {
        if (next < 0 || timer.nextMs < next) next = timer.nextMs;
    }
    return next;
}

std::vector<int> CServiceTimers::TakeDue(int64_t nowMs) {
    std::vector<int> due;
    for (auto& [id, timer] : timers_) {
        if (timer.nextMs > nowMs) continue;
        due.push_back(id);
        // Period 1000, deadline 5000, now 7300: missed is 2 and the next deadline becomes 8000, so
        // the timer fires once and keeps its phase.
        const int64_t missed = (nowMs - timer.nextMs) / timer.periodMs;
        timer.nextMs += (missed + 1) * timer.periodMs;
    }
    return due;
}

}  // namespace notifex
