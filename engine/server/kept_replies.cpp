/*
 * Keeps up to kCapacity frame and reply byte copies under one mutex, and judges each by a due
 * moment plus kGraceMs whether a resent frame may still be answered from it. Keep stores or
 * replaces an entry, Take answers a matching frame during a distribution and marks the entry
 * taken, and Renew moves the due moment for a copy left undistributed. DistributionBegins and
 * DistributionEnds bracket each distribution: the first drops entries that can no longer be used
 * and records heldSinceMs_, the second erases taken entries and moves withheld ones.
 */
#include "engine/server/kept_replies.h"

#include <algorithm>
#include <cstring>

#include "engineclient/bus_frame.h"

namespace engine {
namespace {

// A frame may hold a PIN: its bytes do not stay behind in freed memory.
void Wipe(std::vector<uint8_t>& bytes) {
    std::fill(bytes.begin(), bytes.end(), 0);
    bytes.clear();
}

bool Same(const std::vector<uint8_t>& kept, const uint8_t* frame) {
    // The frame's length byte counts the whole frame, so a kept copy matches only a frame of the
    // same length and bytes.
    return kept.size() == frame[BusFrame::kLength] && std::memcmp(kept.data(), frame, kept.size()) == 0;
}

}  // namespace

CKeptReplies::~CKeptReplies() {
    for (Entry& e : entries_) Wipe(e.frame);
}

std::vector<CKeptReplies::Entry>::iterator CKeptReplies::Erase(std::vector<Entry>::iterator it) {
    Wipe(it->frame);
    return entries_.erase(it);
}

bool CKeptReplies::MayStillCome(const Entry& e, int64_t nowMs) const {
    // With dueMs 10000, a copy at 11000 still counts and one at 11001 does not, unless the entry
    // is taken or withheld under a hold that began by 11000.
    if (e.taken || nowMs <= e.dueMs + kGraceMs) return true;
    // The distribution in progress began in time: its end moves the due moment past now.
    return e.withheld && heldSinceMs_ && *heldSinceMs_ <= e.dueMs + kGraceMs;
}

void CKeptReplies::DistributionBegins(int64_t nowMs) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        it = MayStillCome(*it, nowMs) ? it + 1 : Erase(it);
    }
    heldSinceMs_ = nowMs;
}

void CKeptReplies::DistributionEnds(int64_t nowMs) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->taken) {
            it = Erase(it);
            continue;
        }
        if (it->withheld && heldSinceMs_ && *heldSinceMs_ <= it->dueMs + kGraceMs)
            it->dueMs = std::max(it->dueMs, nowMs);
        ++it;
    }
    heldSinceMs_.reset();
}

std::optional<uint16_t> CKeptReplies::Keep(const uint8_t* frame, const uint8_t* reply, int64_t askedMs,
                                           int64_t keptMs, int64_t waitMs, bool withheld) {
    std::lock_guard lock(mutex_);
    // A copy that came while the old entry was taken restarts the wait: asked 5000, late copy
    // 7000, wait 3000 and kept 6000 give dueMs 10000.
    int64_t lastCopyMs = askedMs;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!Same(it->frame, frame)) continue;
        if (it->lateCopyMs) lastCopyMs = std::max(lastCopyMs, *it->lateCopyMs);
        Erase(it);
        break;
    }
    std::optional<uint16_t> dropped;
    // The front is the oldest entry, because new entries are always pushed to the back.
    if (entries_.size() >= kCapacity) {
        dropped = BusFrame::Address(entries_.front().frame.data());
        Erase(entries_.begin());
    }
    Entry entry;
    entry.frame.assign(frame, frame + frame[BusFrame::kLength]);
    entry.reply.assign(reply, reply + reply[BusFrame::kLength]);
    entry.dueMs = std::max(keptMs, lastCopyMs + waitMs);
    entry.withheld = withheld;
    entries_.push_back(std::move(entry));
    return dropped;
}

bool CKeptReplies::Take(const uint8_t* frame, int64_t nowMs, uint8_t* reply) {
    std::lock_guard lock(mutex_);
    for (Entry& e : entries_) {
        // Skipping taken entries means one reply answers at most one copy per distribution.
        if (e.taken || !Same(e.frame, frame) || !MayStillCome(e, nowMs)) continue;
        std::memcpy(reply, e.reply.data(), e.reply.size());
        e.taken = true;
        return true;
    }
    return false;
}

bool CKeptReplies::Renew(const uint8_t* frame, int64_t arrivedMs, int64_t waitMs) {
    std::lock_guard lock(mutex_);
    for (Entry& e : entries_) {
        if (!Same(e.frame, frame) || !MayStillCome(e, arrivedMs)) continue;
        if (e.taken)
            e.lateCopyMs = std::max(e.lateCopyMs.value_or(arrivedMs), arrivedMs);
        else
            e.dueMs = std::max(e.dueMs, arrivedMs + waitMs);
        return true;
    }
    return false;
}

size_t CKeptReplies::Count(int64_t nowMs) {
    std::lock_guard lock(mutex_);
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return MayStillCome(e, nowMs); }));
}

}  // namespace engine
