#pragma once
// The local time zone's offsets from UTC over the years ahead, read from the C
// library while allocating is still allowed, so that a signal handler can
// turn a UTC time into local time (daylight saving included) without
// allocating, locking or reading files.

#include <cstddef>
#include <cstdint>

namespace platform {

class ZoneOffsetTable {
public:
    // Changes of offset the table holds: two a year for well over a century.
    static constexpr size_t kMaxChanges = 256;

    // Reads the zone in force now (TZ, else the system's) for the span from
    // fromUtc over the given number of years. Not signal-safe.
    void Build(int64_t fromUtc, int years);
    // Seconds east of UTC at the time: the offset of the last change at or
    // before it (the first offset before the span, the last one after it).
    // Async-signal-safe.
    long OffsetAt(int64_t utc) const noexcept;
    size_t Changes() const noexcept { return count_; }

private:
    long firstOffset_ = 0;
    size_t count_ = 0;
    int64_t at_[kMaxChanges] = {};
    long offset_[kMaxChanges] = {};
};

}  // namespace platform
