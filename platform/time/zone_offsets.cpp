#include "platform/time/zone_offsets.h"

#include <time.h>

namespace platform {
namespace {

long OffsetOf(int64_t utc) {
    const time_t t = static_cast<time_t>(utc);
    tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

}  // namespace

void ZoneOffsetTable::Build(int64_t fromUtc, int years) {
    tzset();
    count_ = 0;
    firstOffset_ = OffsetOf(fromUtc);
    constexpr int64_t kDay = 86400;
    const int64_t end = fromUtc + static_cast<int64_t>(years) * 366 * kDay;
    long current = firstOffset_;
    // No zone changes its offset twice within a day: look once a day, then
    // find the second of a change by halving.
    for (int64_t t = fromUtc; t < end && count_ < kMaxChanges; t += kDay) {
        const long next = OffsetOf(t + kDay);
        if (next == current) continue;
        int64_t before = t,
                after = t + kDay;  // offset(before) == current, offset(after) != current
        while (after - before > 1) {
            const int64_t middle = before + (after - before) / 2;
            if (OffsetOf(middle) == current)
                before = middle;
            else
                after = middle;
        }
        at_[count_] = after;
        offset_[count_] = OffsetOf(after);
        current = offset_[count_];
        ++count_;
    }
}

long ZoneOffsetTable::OffsetAt(int64_t utc) const noexcept {
    size_t lo = 0, hi = count_;  // the number of changes at or before utc
    while (lo < hi) {
        const size_t middle = lo + (hi - lo) / 2;
        if (at_[middle] <= utc)
            lo = middle + 1;
        else
            hi = middle;
    }
    return lo == 0 ? firstOffset_ : offset_[lo - 1];
}

}  // namespace platform
