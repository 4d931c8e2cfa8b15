#include "engine/link/receive_timing.h"

#include <algorithm>

namespace engine {

ReceiveTiming::ReceiveTiming(int64_t byteNs, int64_t capUs, int64_t nowUs)
    : byteNs_(byteNs), capUs_(capUs), eventUs_(nowUs), lookedUs_(nowUs) {}

void ReceiveTiming::Restart(int64_t atUs) {
    eventUs_ = atUs;
    spell_ = false;
}

void ReceiveTiming::OnCtsChange(int64_t nowUs) {
    eventUs_ = std::max(eventUs_, nowUs);
}

bool ReceiveTiming::SurelyInTime(int64_t readUs, size_t bytes, int64_t deadlineUs) const {
    if (bytes == 0 || readUs <= deadlineUs) return true;
    if (byteNs_ <= 0) return true;  // a line without a pace: nothing to date them by
    return readUs - BytesUs(static_cast<int64_t>(bytes) - 1) <= deadlineUs;
}

ReceiveTiming::Lateness ReceiveTiming::Date(int64_t readUs, size_t bytes, int64_t deadlineUs,
                                            int64_t nextUs) const {
    if (SurelyInTime(readUs, bytes, deadlineUs)) return Lateness::InTime;
    if (nextUs < 0) return Lateness::Undated;
    // The byte after them came after the read, and no later than one byte time
    // after it when the line kept its pace.
    // (A line that hands bytes over faster than its pace is placed at the read.)
    const int64_t next = std::clamp(nextUs, readUs, DeliveringUntil(readUs));
    const int64_t first = next - BytesUs(static_cast<int64_t>(bytes));
    return first > deadlineUs ? Lateness::Late : Lateness::InTime;
}

void ReceiveTiming::OnRead(int64_t readUs, size_t bytes, int64_t bytesBeforeLast) {
    const bool afterSpell = spell_;
    spell_ = false;
    // A wait on the line ends when its first byte comes: the read is the event.
    int64_t lastUs = readUs;
    // Where the rest of the frame's pace is counted from.
    int64_t paceFrom = readUs;
    if (byteNs_ > 0 && bytes > 0) {
        const auto n = static_cast<int64_t>(bytes);
        if (afterSpell) {
            // The read before took all the line held: the next byte had not
            // come by then, so the last of these came between n - 1 and n byte
            // times after it, and no later than this read. A sender that kept
            // its pace since the byte dated last put it exactly n byte times
            // after that one.
            const int64_t earliest = lookedUs_ + BytesUs(n - 1);
            const int64_t latest = std::min(readUs, lookedUs_ + BytesUs(n));
            const int64_t paced = paceAnchorUs_ + BytesUs(paceCount_ + n);
            if (paced >= earliest && paced <= latest) {
                lastUs = paced;
                paceCount_ += n;
            } else {
                lastUs = latest;
                paceAnchorUs_ = lastUs;
                paceCount_ = 0;
            }
        } else {
            // Several bytes on one wake waited somewhere (a late wake, an
            // adapter that hands the line's bytes over in bunches): the last
            // of them may have come as early as the bunch's own time on the
            // line before the read.
            paceFrom = readUs - BytesUs(n - 1);
            paceAnchorUs_ = readUs;
            paceCount_ = 0;
        }
    }
    eventUs_ = std::max(eventUs_, lastUs);
    lookedUs_ = readUs;
    if (byteNs_ > 0 && bytesBeforeLast > 0) {
        // The spell ends before the last byte can be there, and no later
        // than its cap after the read.
        const int64_t until = std::min(paceFrom + BytesUs(bytesBeforeLast), readUs + capUs_);
        if (until > readUs) {
            spell_ = true;
            quietUntil_ = until;
        }
    }
}

}  // namespace engine
