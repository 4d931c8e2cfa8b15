// The records whose answer left lately. A module that got no answer in time
// sends the same record again; the bus frame names no sender and the callback
// keeps nothing between calls, so only the bytes tell a repeat: two real
// dispenses with the same bytes are further apart than the module's tries
// (each needs the PIN, the work order and the tank entered and the valve open).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <vector>

namespace hubro {

class CRepeatMemory {
public:
    // Remembers each record for `windowMs` after its answer; 0 or less: none.
    explicit CRepeatMemory(int64_t windowMs);

    // True when the same bytes were answered no longer than the window before
    // `nowMs` (platform clock). Its answer leaving again restarts the window.
    bool IsRepeat(std::span<const uint8_t> record, int64_t nowMs);
    // The record's answer leaves at `nowMs`.
    void Answered(std::span<const uint8_t> record, int64_t nowMs);

private:
    struct CEntry {
        std::vector<uint8_t> bytes;
        int64_t answeredMs;
    };
    void Forget(int64_t nowMs);

    const int64_t windowMs_;
    std::mutex mutex_;
    std::deque<CEntry> entries_;  // oldest answer first
};

}  // namespace hubro
