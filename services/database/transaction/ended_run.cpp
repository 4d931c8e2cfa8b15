/*
 * Judges whether a copy arriving just after a new run starts is the module's resend of a record
 * the ended run took, using a spool snapshot fixed at construction and the start times that Starts
 * records. The mutex guards the start fields that Starts writes and the three queries read.
 */
#include "services/database/transaction/ended_run.h"

#include <algorithm>

#include "services/database/transaction/repeat_memory.h"

namespace hubro {

CEndedRun::CEndedRun(int64_t moduleWaitMs, std::vector<CSpoolEntry> spooled)
    : moduleWaitMs_(moduleWaitMs), spooled_(std::move(spooled)) {}

void CEndedRun::Starts(int64_t nowMs, int64_t wallMs) {
    std::lock_guard lock(mutex_);
    started_ = true;
    startMs_ = nowMs;
    startWallMs_ = wallMs;
}

bool CEndedRun::InWindow(int64_t beginMs) const {
    std::lock_guard lock(mutex_);
    // With a module wait of 3000 ms and a start at 10000, copies beginning up to 14000 are in the
    // window.
    return started_ && beginMs <= startMs_ + moduleWaitMs_ + kRepeatSlackMs;
}

const CSpoolEntry* CEndedRun::SpooledCopy(std::span<const uint8_t> record) const {
    std::lock_guard lock(mutex_);
    // Arrival is kept in whole seconds: the earliest it may have been counts.
    const auto it = std::find_if(spooled_.rbegin(), spooled_.rend(), [&](const CSpoolEntry& e) {
        // The reverse search returns the newest matching entry; e.received is in seconds, so it is
        // scaled to milliseconds before being compared with the wall-clock start less 60 s.
        return e.received * 1000 >= startWallMs_ - kEndedRunMs &&
               std::equal(e.record.begin(), e.record.end(), record.begin(), record.end());
    });
    return it == spooled_.rend() ? nullptr : &*it;
}

bool CEndedRun::Repeats(const CStoredMark& mark) const {
    std::lock_guard lock(mutex_);
    return mark.mayBeLate && mark.callbackWallMs >= startWallMs_ - kEndedRunMs;
}

}  // namespace hubro
