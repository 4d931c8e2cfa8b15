// The main window's timers as deadlines on the platform clock. A timer keeps
// the phase it was started with; when its deadline passes while the worker is
// busy, it fires once afterwards and then goes on at its next phase point,
// never in a burst of the ticks it missed.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

namespace notifex {

class CServiceTimers {
public:
    // Starts (or restarts) a timer: its first deadline is one period after now.
    // A period that is not positive stops it.
    void Set(int id, int64_t periodMs, int64_t nowMs);
    void Kill(int id) { timers_.erase(id); }
    bool IsSet(int id) const { return timers_.count(id) != 0; }
    // The earliest deadline, or -1 when no timer runs.
    int64_t NextDeadline() const;
    // The timers whose deadline has come, in id order; each is moved to its
    // first phase point after now.
    std::vector<int> TakeDue(int64_t nowMs);

private:
    struct Timer {
        int64_t periodMs;
        int64_t nextMs;
    };
    std::map<int, Timer> timers_;
};

}  // namespace notifex
