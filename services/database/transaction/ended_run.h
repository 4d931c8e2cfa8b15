// What a new run of the service takes for the module's resend of a record
// that the run before it on this PC took. A run's repeat memory starts empty,
// so a record answered later than the module's wait by a run that then ended
// (a restart, a crash) would come again to a service that never saw it. The
// run therefore judges the first copy of each record that comes within the
// module's next try after its start (ModuleWait + 1 s) against what the ended
// run left:
// - an entry of the spool as it was at the start, that arrived at most 60 s
//   before it and is not noted as answered in time (the spool's
//   AnsweredInTime): its copy, stored by the replay;
// - the newest mark with the same bytes on this PC of another run, when that
//   record's answer may have been late and its callback began at most 60 s
//   before the start (the stop's 30 s, the unit's 5 s before a restart, and
//   the callback's own time before them).
// Such a copy is the module's repeat: acknowledged, not stored again. What
// this cannot tell apart: a second real dispense with the same bytes that the
// ended run answered and that comes within the window.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "services/database/transaction/stored_ids.h"
#include "services/database/transaction/transaction_spool.h"

namespace hubro {

// How long before a run's start a copy of the run before it may have begun.
inline constexpr int64_t kEndedRunMs = 60000;

class CEndedRun {
public:
    // `spooled`: the spool's entries as the run found them, before its first record.
    CEndedRun(int64_t moduleWaitMs, std::vector<CSpoolEntry> spooled);

    // The run starts now: `nowMs` on the platform clock, `wallMs` since the epoch.
    void Starts(int64_t nowMs, int64_t wallMs);
    // Whether a copy whose callback begins at `beginMs` (platform clock) comes
    // within the window: false before the start.
    bool InWindow(int64_t beginMs) const;
    // The ended run's spool entry with these bytes that arrived within the
    // time before the start; null when none.
    const CSpoolEntry* SpooledCopy(std::span<const uint8_t> record) const;
    // Whether the newest mark of another run makes the copy its repeat.
    bool Repeats(const CStoredMark& mark) const;

private:
    const int64_t moduleWaitMs_;
    const std::vector<CSpoolEntry> spooled_;
    mutable std::mutex mutex_;
    bool started_ = false;
    int64_t startMs_ = 0;
    int64_t startWallMs_ = 0;
};

}  // namespace hubro
