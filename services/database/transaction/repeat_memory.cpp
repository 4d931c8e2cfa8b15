#include "services/database/transaction/repeat_memory.h"

#include <algorithm>

#include "services/database/transaction/transaction_record.h"

namespace hubro {

namespace {

// More records than the bus carries in an hour of dispensing; the oldest go first.
constexpr size_t kMaxCopies = 256;
// Kept this long after their return, so that a new dispense with the same bytes
// names the copy before it in the log.
constexpr int64_t kKeepMs = 3600LL * 1000;

bool SameBytes(const std::vector<uint8_t>& bytes, std::span<const uint8_t> record) {
    return std::equal(bytes.begin(), bytes.end(), record.begin(), record.end());
}

}  // namespace

CRepeatMemory::CRepeatMemory(int64_t moduleWaitMs) : moduleWaitMs_(moduleWaitMs) {}

void CRepeatMemory::Forget(int64_t nowMs) {
    while (!copies_.empty() &&
           (nowMs - copies_.front().returnMs > kKeepMs || copies_.size() > kMaxCopies))
        copies_.pop_front();
    while (!holds_.empty() && (nowMs - holds_.front().returnMs > kKeepMs || holds_.size() > kMaxCopies))
        holds_.pop_front();
}

int64_t CRepeatMemory::MovedByTheHolds(const CCopy& copy, int64_t dueMs) const {
    const int point = ReelAndSphere(copy.bytes);
    for (const CHold& hold : holds_) {
        if (hold.beginMs < copy.returnMs || SameBytes(hold.bytes, copy.bytes)) continue;
        // The line was free for the slack before it: the module could have sent.
        if (hold.beginMs > dueMs + kRepeatSlackMs) break;
        if (point >= 0 && hold.point == point) return -1;
        dueMs = std::max(dueMs, hold.returnMs);
    }
    return dueMs;
}

CRepeatMemory::CVerdict CRepeatMemory::Judge(std::span<const uint8_t> record, int64_t beginMs) {
    std::lock_guard lock(mutex_);
    Forget(beginMs);
    const auto copy = std::find_if(copies_.begin(), copies_.end(),
                                   [&](const CCopy& c) { return SameBytes(c.bytes, record); });
    if (copy == copies_.end()) return {};
    const int64_t ranMs = copy->returnMs - copy->beginMs;
    const CEarlier earlier{copy->transNo, copy->beginMs, ranMs, copy->id};
    // The module waits for an answer that never comes and sends again; or
    // its answer may have come after it gave up.
    const bool mayHaveMissed = !copy->answered || copy->repeat || ranMs > moduleWaitMs_ - kLateAnswerMarginMs;
    if (!mayHaveMissed) return {CVerdict::Kind::NewDispense, earlier};
    const int64_t dueMs = MovedByTheHolds(
        *copy, copy->answered ? std::max(copy->returnMs, copy->beginMs + moduleWaitMs_) : copy->returnMs + moduleWaitMs_);
    if (dueMs < 0 || beginMs > dueMs + kRepeatSlackMs) return {CVerdict::Kind::NewDispense, earlier};
    return {copy->answered ? CVerdict::Kind::Repeat : CVerdict::Kind::Resend, earlier};
}

void CRepeatMemory::Answered(std::span<const uint8_t> record, int64_t beginMs, int64_t returnMs,
                             bool repeat, const std::string& transNo) {
    Remember({std::vector<uint8_t>(record.begin(), record.end()), beginMs, returnMs, repeat, transNo,
              true, {}});
}

void CRepeatMemory::NotAnswered(std::span<const uint8_t> record, int64_t beginMs, int64_t returnMs,
                                const std::string& id) {
    Remember({std::vector<uint8_t>(record.begin(), record.end()), beginMs, returnMs, false,
              "not acknowledged", false, id});
}

void CRepeatMemory::Remember(CCopy copy) {
    std::lock_guard lock(mutex_);
    std::erase_if(copies_, [&](const CCopy& c) { return c.bytes == copy.bytes; });
    holds_.push_back({copy.bytes, ReelAndSphere(copy.bytes), copy.beginMs, copy.returnMs});
    const int64_t returnMs = copy.returnMs;
    copies_.push_back(std::move(copy));
    Forget(returnMs);
}

}  // namespace hubro
