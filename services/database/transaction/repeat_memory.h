// Which copy of a record is the module's repeat. A module sends a record
// again only when no answer reached it within its wait (ModuleWait), as soon
// as it can claim the line; the bus frame names no sender, and the record
// carries no counter or time, so two real dispenses of the same reel, tank,
// operator, job and volume are the same bytes. A copy is therefore the
// module's repeat only when the previous copy with the same bytes may have
// left the module without its answer, and this copy comes when that module's
// next try would:
//   (1) the previous copy's callback ran longer than ModuleWait less 250 ms
//       (its answer may have come after the module gave up), or the previous
//       copy was itself taken as a repeat; and
//   (2) this copy's callback begins no later than 1 s after the due moment of
//       the module's next try: the later of the previous copy's return and
//       its beginning plus ModuleWait, moved by the holds of the line below.
// A copy that got no answer at all was kept nowhere: its next copy is due
// ModuleWait after its return (moved the same way), and one whose callback
// begins no later than 1 s after that is the module's resend, tried again
// under the same id (not a repeat, which would not be stored, nor a new
// dispense, which would get a new id).
//
// The holds: while the engine hands another record to its callback, no
// module can send (the engine keeps the line), so the next try waits for the
// line. A callback of another record (other bytes) that begins no later than
// the due moment plus 1 s moves the due moment to its return when that is
// later; they are taken in order, each against the due moment as moved so
// far; one that begins later does not count (the line was free for 1 s: the
// module could have sent). A record of the same reel and sphere with other
// bytes after the previous copy ends its bound: that reel went on, so a later
// copy with the earlier bytes is a new dispense. The return is taken before
// the engine sends the answer; the 1 s covers that.
//
// Every other copy with the same bytes is a new dispense. What the rule cannot
// tell apart (default wait 3 s):
//   - an answer sent in time but lost on the line (the module repeats, the
//     copy is stored again);
//   - a second dispense with the same bytes begun right after an answer that
//     took ModuleWait less 250 ms or more, or after such an answer and holds
//     of other records with gaps under 1 s, for as long as they go on (taken
//     as a repeat; the module itself gives up after its last try, on the
//     simulator at most about 22 s after its first copy);
//   - holds it does not see: a question of another module (a question names
//     no module: it may be the same reel's next dispense), the callbacks of
//     other sinks and the engine's own requests (status polls, a receipt's
//     pieces, each at most 2 s): a try they push past the bound is stored
//     again.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace hubro {

// The margin under ModuleWait from which an answer may have come too late.
inline constexpr int64_t kLateAnswerMarginMs = 250;
// How long after the due moment of the module's next try it may begin.
inline constexpr int64_t kRepeatSlackMs = 1000;

class CRepeatMemory {
public:
    // `moduleWaitMs`: how long a module waits for an answer before it sends again.
    explicit CRepeatMemory(int64_t moduleWaitMs);

    // The previous copy with the same bytes.
    struct CEarlier {
        std::string transNo;  // what it became (a number, or where it waits)
        int64_t beginMs = 0;  // when its callback began (platform clock)
        int64_t ranMs = 0;    // how long its callback ran
        std::string id;       // with Resend: the id it was tried under
    };
    struct CVerdict {
        // Resend: the module's next copy of a record that got no answer.
        enum class Kind { First, Repeat, NewDispense, Resend } kind = Kind::First;
        CEarlier earlier;  // with Repeat, NewDispense and Resend
    };

    // The copy whose callback begins at `beginMs`.
    CVerdict Judge(std::span<const uint8_t> record, int64_t beginMs);
    // The copy's callback began at `beginMs` and returns at `returnMs`;
    // `repeat`: it was taken as a repeat; `transNo`: what it became.
    void Answered(std::span<const uint8_t> record, int64_t beginMs, int64_t returnMs, bool repeat,
                  const std::string& transNo);
    // The copy got no answer: it was tried under `id` and kept nowhere.
    void NotAnswered(std::span<const uint8_t> record, int64_t beginMs, int64_t returnMs,
                     const std::string& id);

private:
    struct CCopy {
        std::vector<uint8_t> bytes;
        int64_t beginMs;
        int64_t returnMs;
        bool repeat;
        std::string transNo;
        bool answered;
        std::string id;  // when not answered
    };
    // A record's callback, which held the line.
    struct CHold {
        std::vector<uint8_t> bytes;
        int point;  // its reel and sphere
        int64_t beginMs;
        int64_t returnMs;
    };
    void Remember(CCopy copy);
    void Forget(int64_t nowMs);
    // Under the lock: the due moment `dueMs` of the next try of `copy`, as
    // the holds after it moved it; -1 when a record of the same reel and
    // sphere with other bytes came before the try.
    int64_t MovedByTheHolds(const CCopy& copy, int64_t dueMs) const;

    const int64_t moduleWaitMs_;
    std::mutex mutex_;
    std::deque<CCopy> copies_;  // the latest copy of each record, oldest return first
    std::deque<CHold> holds_;   // every copy's callback, in order
};

}  // namespace hubro
