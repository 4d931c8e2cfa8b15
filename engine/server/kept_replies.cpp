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
    return kept.size() == frame[BusFrame::kLength] && std::memcmp(kept.data(), frame, kept.size()) == 0;
}

}  // namespace

CKeptReplies::~CKeptReplies() {
    for (Entry& e : entries_) Wipe(e.frame);
}

void CKeptReplies::DropExpired(int64_t nowMs) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->expiresMs > nowMs) {
            ++it;
            continue;
        }
        Wipe(it->frame);
        it = entries_.erase(it);
    }
}

std::optional<uint16_t> CKeptReplies::Keep(const uint8_t* frame, const uint8_t* reply, int64_t expiresMs) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!Same(it->frame, frame)) continue;
        Wipe(it->frame);
        entries_.erase(it);
        break;
    }
    std::optional<uint16_t> dropped;
    if (entries_.size() >= kCapacity) {
        dropped = BusFrame::Address(entries_.front().frame.data());
        Wipe(entries_.front().frame);
        entries_.erase(entries_.begin());
    }
    entries_.push_back({std::vector<uint8_t>(frame, frame + frame[BusFrame::kLength]),
                        std::vector<uint8_t>(reply, reply + reply[BusFrame::kLength]), expiresMs});
    return dropped;
}

bool CKeptReplies::Take(const uint8_t* frame, int64_t nowMs, uint8_t* reply) {
    std::lock_guard lock(mutex_);
    DropExpired(nowMs);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (!Same(it->frame, frame)) continue;
        std::memcpy(reply, it->reply.data(), it->reply.size());
        Wipe(it->frame);
        entries_.erase(it);
        return true;
    }
    return false;
}

size_t CKeptReplies::Count(int64_t nowMs) {
    std::lock_guard lock(mutex_);
    DropExpired(nowMs);
    return entries_.size();
}

}  // namespace engine
