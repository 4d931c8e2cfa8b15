#pragma once
// Replies the module that asked may not have got: withheld because another
// module got onto the line before they went out (a reply carries no module
// address: whoever waits takes it), or sent with an echo that did not come
// back whole, or not sent at all. Such a module sends the same frame again
// after its wait; that frame is answered with the kept reply, without asking
// its sink again.
//
// How long a reply is kept: as long as the asker's next copy may still come.
// That copy is due at the later of the moment the reply is kept and the
// asked frame's distribution plus the module's wait, and it is the asker's
// when it comes by the due moment plus kGraceMs. Two things move the due
// moment, never back:
//   - a copy with the reply's bytes that the engine saw and left
//     undistributed because another frame was being distributed: the module
//     sent it and hears nothing, so its next one is due a wait after it;
//   - for a withheld reply only (it never left: its asker surely lacks it),
//     every distribution, which holds the line: one that begins no later
//     than the due moment plus kGraceMs moves the due moment to its end when
//     that is later. Distributions are taken in order, each against the due
//     moment as moved so far; one that begins later does not count (the
//     line was free for kGraceMs: the module could have sent). A reply kept
//     for a spoiled echo may have reached its asker, and a real new frame
//     with its bytes would be taken for the resend: holds do not move it.
//
// What this cannot tell apart (default wait 3 s; figures of the simulator's
// modules, which try three times, each try waiting up to the wait plus 5 s
// for the line and then the wait for its answer):
//   - holds it does not see: the engine's own requests (status polls, a
//     receipt's pieces), each at most 2 s; a copy they push past the bound
//     reaches its sink, whose own rule decides (the database service stores
//     a record again unless its repeat rule takes the copy for a repeat);
//   - a reply kept for a spoiled echo that its module did take: a real new
//     frame with its bytes within the reply's life (4 s after the question,
//     or 4 s after a copy left undistributed) is answered with it;
//   - a line held with gaps under kGraceMs keeps a withheld reply for as
//     long as it lasts, while its module's last copy comes at most about
//     22 s after its first: a module that gave up every try and then sends a
//     new frame with the same bytes (a reel's next identical dispense)
//     within that life is answered with the kept reply and its sink is not
//     asked;
//   - two modules that send the very same bytes are one asker.
// Eight replies are kept at most: a ninth drops the oldest kept, whose
// module's next copy then reaches its sink. Longer lives make that likelier
// only when eight modules at once wait for a withheld answer.

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace engine {

class CKeptReplies {
public:
    static constexpr size_t kCapacity = 8;
    // How long after its due moment the asker's next copy may still come.
    static constexpr int64_t kGraceMs = 1000;

    CKeptReplies() = default;
    ~CKeptReplies();
    CKeptReplies(const CKeptReplies&) = delete;
    CKeptReplies& operator=(const CKeptReplies&) = delete;

    // A distribution begins at nowMs and holds the line until
    // DistributionEnds: replies whose copy can no longer come go.
    void DistributionBegins(int64_t nowMs);
    // The distribution ends at nowMs: a withheld reply's due moment moves to
    // it (see above), and an entry taken by it and not kept again goes.
    void DistributionEnds(int64_t nowMs);

    // Keeps `reply` for the next frame with the bytes of `frame`, which was
    // asked (its distribution began) at askedMs and is kept at keptMs;
    // `withheld`: it never left, so the line's holds move it. One entry per
    // distinct frame (a newer one replaces it). When all places are taken
    // the oldest goes: its frame's destination is returned.
    std::optional<uint16_t> Keep(const uint8_t* frame, const uint8_t* reply, int64_t askedMs, int64_t keptMs,
                                 int64_t waitMs, bool withheld);
    // The reply kept for a frame with these bytes when its copy may still
    // come at nowMs. The entry's frame stays until the distribution ends, so
    // that a copy left undistributed meanwhile counts when it is kept again.
    bool Take(const uint8_t* frame, int64_t nowMs, uint8_t* reply);
    // A copy with these bytes came at arrivedMs and was left undistributed:
    // the reply's next copy is due a wait after it. True when a reply was kept
    // for it.
    bool Renew(const uint8_t* frame, int64_t arrivedMs, int64_t waitMs);
    // The replies whose copy may still come at nowMs.
    size_t Count(int64_t nowMs);

private:
    struct Entry {
        std::vector<uint8_t> frame;
        std::vector<uint8_t> reply;
        int64_t dueMs = 0;
        bool withheld = false;
        // Taken by the distribution in progress; a copy left undistributed
        // meanwhile came at lateCopyMs.
        bool taken = false;
        std::optional<int64_t> lateCopyMs;
    };
    bool MayStillCome(const Entry& e, int64_t nowMs) const;
    std::vector<Entry>::iterator Erase(std::vector<Entry>::iterator it);

    std::mutex mutex_;
    std::vector<Entry> entries_;  // oldest first
    // The distribution in progress began then.
    std::optional<int64_t> heldSinceMs_;
};

}  // namespace engine
