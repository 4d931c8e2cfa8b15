#include "services/database/transaction/repeat_memory.h"

#include <algorithm>

namespace hubro {

namespace {

// More records than the bus carries in a window; the oldest go first.
constexpr size_t kMaxEntries = 256;

}  // namespace

CRepeatMemory::CRepeatMemory(int64_t windowMs) : windowMs_(windowMs) {}

void CRepeatMemory::Forget(int64_t nowMs) {
    while (!entries_.empty() &&
           (nowMs - entries_.front().answeredMs > windowMs_ || entries_.size() > kMaxEntries))
        entries_.pop_front();
}

bool CRepeatMemory::IsRepeat(std::span<const uint8_t> record, int64_t nowMs) {
    if (windowMs_ <= 0) return false;
    std::lock_guard lock(mutex_);
    Forget(nowMs);
    return std::any_of(entries_.begin(), entries_.end(), [&](const CEntry& e) {
        return std::equal(e.bytes.begin(), e.bytes.end(), record.begin(), record.end());
    });
}

void CRepeatMemory::Answered(std::span<const uint8_t> record, int64_t nowMs) {
    if (windowMs_ <= 0) return;
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const CEntry& e) {
        return std::equal(e.bytes.begin(), e.bytes.end(), record.begin(), record.end());
    });
    entries_.push_back({std::vector<uint8_t>(record.begin(), record.end()), nowMs});
    Forget(nowMs);
}

}  // namespace hubro
