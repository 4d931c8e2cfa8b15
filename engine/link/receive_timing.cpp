#include "engine/link/receive_timing.h"

#include <algorithm>

namespace engine {

ReceiveTiming::ReceiveTiming(int64_t byteNs, int64_t capMs, int64_t nowMs)
    : byteNs_(byteNs), capMs_(capMs), eventMs_(nowMs), lookedMs_(nowMs) {}

void ReceiveTiming::Restart(int64_t nowMs) {
    eventMs_ = nowMs;
    spell_ = false;
}

void ReceiveTiming::OnCtsChange(int64_t nowMs) {
    eventMs_ = std::max(eventMs_, nowMs);
}

void ReceiveTiming::OnRead(int64_t readMs, size_t bytes, int64_t bytesBeforeLast) {
    const bool afterSpell = spell_;
    spell_ = false;
    // A wait on the line ends when its first byte comes: the read is the event.
    int64_t lastMs = readMs;
    // Where the rest of the frame's pace is counted from.
    int64_t paceFrom = readMs;
    if (byteNs_ > 0 && bytes > 0) {
        const auto n = static_cast<int64_t>(bytes);
        if (afterSpell) {
            // The read took all the line held: the next byte had not come by
            // then, so the rest keeps the pace from the read.
            lastMs = std::min(readMs, lookedMs_ + BytesMs(n));
        } else {
            // Several bytes on one wake waited somewhere (a late wake, an
            // adapter that hands the line's bytes over in bunches): the last
            // of them may have come as early as the bunch's own time on the
            // line before the read.
            paceFrom = readMs - BytesMs(n - 1);
        }
    }
    eventMs_ = std::max(eventMs_, lastMs);
    lookedMs_ = readMs;
    if (byteNs_ > 0 && bytesBeforeLast > 0) {
        // The spell ends before the last byte can be there, and no later
        // than its cap after the read.
        const int64_t until = std::min(paceFrom + BytesMs(bytesBeforeLast), readMs + capMs_);
        if (until > readMs) {
            spell_ = true;
            quietUntil_ = until;
        }
    }
}

}  // namespace engine
