// Which copy of a record is the module's repeat. A module sends a record
// again only when no answer reached it within its wait (ModuleWait); the bus
// frame names no sender, and the record carries no counter or time, so two
// real dispenses of the same reel, tank, operator, job and volume are the same
// bytes. A copy is therefore the module's repeat only when the previous copy
// with the same bytes may have left the module without its answer, and this
// copy comes when that module's next try would:
//   (1) the previous copy's callback ran longer than ModuleWait less 250 ms
//       (its answer may have come after the module gave up), or the previous
//       copy was itself taken as a repeat; and
//   (2) this copy's callback begins no later than 1 s after the later of the
//       previous copy's return and its beginning plus ModuleWait.
// Every other copy with the same bytes is a new dispense. What the rule cannot
// tell apart: an answer sent in time but lost on the line (the module repeats,
// the copy is stored again), and a second dispense with the same bytes begun
// right after an answer that took ModuleWait less 250 ms or more (taken as a
// repeat).
// A copy that got no answer at all was kept nowhere: the next copy whose
// callback begins no later than ModuleWait plus 1 s after its return is the
// module's resend, tried again under the same id (not a repeat, which would
// not be stored, nor a new dispense, which would get a new id).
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
// How long after the module's wait its next try may begin.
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
    void Remember(CCopy copy);
    void Forget(int64_t nowMs);

    const int64_t moduleWaitMs_;
    std::mutex mutex_;
    std::deque<CCopy> copies_;  // the latest copy of each record, oldest return first
};

}  // namespace hubro
