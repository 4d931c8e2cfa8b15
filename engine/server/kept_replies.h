#pragma once
// Replies the module that asked may not have got: withheld because another
// module got onto the line before they went out (a reply carries no module
// address: whoever waits takes it), or sent with an echo that did not come
// back whole, or not sent at all. Such a module sends the same frame again
// after its wait; that frame is answered with the kept reply, without asking
// its sink again.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace engine {

class CKeptReplies {
public:
    static constexpr size_t kCapacity = 8;

    CKeptReplies() = default;
    ~CKeptReplies();
    CKeptReplies(const CKeptReplies&) = delete;
    CKeptReplies& operator=(const CKeptReplies&) = delete;

    // Keeps `reply` for the next frame with the bytes of `frame` until
    // `expiresMs`; one entry per distinct frame (a newer one replaces it).
    // When all places are taken the oldest goes: its frame's destination is
    // returned.
    std::optional<uint16_t> Keep(const uint8_t* frame, const uint8_t* reply, int64_t expiresMs);
    // The reply kept for a frame with these bytes, if one has not expired by
    // nowMs; the entry goes with it.
    bool Take(const uint8_t* frame, int64_t nowMs, uint8_t* reply);
    size_t Count(int64_t nowMs);

private:
    struct Entry {
        std::vector<uint8_t> frame;
        std::vector<uint8_t> reply;
        int64_t expiresMs = 0;
    };
    void DropExpired(int64_t nowMs);

    std::mutex mutex_;
    std::vector<Entry> entries_;  // oldest first
};

}  // namespace engine
