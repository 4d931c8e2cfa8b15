/*
 * Holds the engine-wide distribution hooks, the per-address mapping counts, and the bounded queue
 * that carries received frames from the receive thread to the distribution thread. Publish copies
 * a frame into a free slot, found through the freeSlots_ bitmask, while order_ keeps arrival
 * order. Take moves the oldest frame into current_ and starts a distribution, and EndDistribution
 * ends it. Line marks record, for each queued or current frame, the first later frame that may
 * wait for a reply of its own, and LookBeforeReply hands the current mark to the reply path. All
 * queue state is guarded by mutex_; the hooks are copied out under g_distributorMutex and called
 * outside it.
 */
#include "engine/link/frame_distribution.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

#include "engineclient/bus_frame.h"
#include "platform/com/engine_interfaces.h"
#include "platform/time/clock.h"
#include "support/log_writer.h"

namespace engine {
namespace {

std::mutex g_distributorMutex;
FrameDistributor g_distributor;
UndistributedFrameHook g_undistributed;
// Mappings per module address, and those of them with MAP_KEEP_ALLOCATION.
std::array<std::atomic<int>, 0x10000> g_mappings{};
// Relaxed atomics: each address's count stands alone, and readers need no ordering with other
// memory.
std::array<std::atomic<int>, 0x10000> g_keepMappings{};

}  // namespace

platform::Event& FrameReceivedEvent() {
    // A function-local static, so it is created on first use from either thread.
    static platform::Event event(true, false);
    return event;
}

void SetFrameDistributor(FrameDistributor distributor) {
    std::lock_guard lock(g_distributorMutex);
    g_distributor = std::move(distributor);
}

void SetUndistributedFrameHook(UndistributedFrameHook hook) {
    std::lock_guard lock(g_distributorMutex);
    g_undistributed = std::move(hook);
}

void DistributeFrame(const uint8_t* frame) {
    FrameDistributor distributor;
    {
        std::lock_guard lock(g_distributorMutex);
        // The distributor is copied under the lock and called outside it, so SetFrameDistributor
        // never waits for a running distribution.
        distributor = g_distributor;
    }
    if (!distributor) return;
    // Exceptions stop here and never unwind into the read or distribution thread.
    try {
        distributor(frame);
    } catch (const std::exception& e) {
        support::LogPrintfAsync('*', "Distribution of a frame to [%4.4X] failed: %s",
                                BusFrame::Address(frame), e.what());
    } catch (...) {
        support::LogPrintfAsync('*', "Distribution of a frame to [%4.4X] failed",
                                BusFrame::Address(frame));
    }
}

int DistributeReceivedFrames(CBusPort& port) {
    uint8_t frame[kReceiveBufferSize] = {};
    int count = 0;
    // At most one frame per call, so the count is 0 or 1.
    if (port.TakeReceivedFrame(frame)) {
        DistributeFrame(frame);
        ++count;
    }
    ClearPin(frame);
    // Called even when nothing was taken, so an empty queue still clears FrameReceivedEvent.
    port.EndDistribution();
    return count;
}

void CountMappedAddress(uint32_t address, int delta, uint32_t flags) {
    // The arrays hold 0x10000 entries, so larger addresses are ignored.
    if (address > 0xFFFF) return;
    g_mappings[address].fetch_add(delta, std::memory_order_relaxed);
    // The keep count moves only when the flag is passed, so an unmap must pass the same flags its
    // map did.
    if (flags & platform::MAP_KEEP_ALLOCATION) g_keepMappings[address].fetch_add(delta, std::memory_order_relaxed);
}

bool IsAddressMapped(uint16_t address) {
    return g_mappings[address].load(std::memory_order_relaxed) > 0;
}

bool IsKeepAllocationMapped(uint16_t address) {
    return g_keepMappings[address].load(std::memory_order_relaxed) > 0;
}

namespace {

bool SameBytes(const uint8_t* frame, const uint8_t* bytes, size_t length) {
    // Equal only when the length matches the frame's own length byte and every byte matches.
    return length == frame[BusFrame::kLength] && std::memcmp(frame, bytes, length) == 0;
}

// Frames that may go when the queue is full: status frames are asked for
// again by the next status request, and nobody waits for a frame to an
// address nobody maps.
bool Droppable(const uint8_t* frame) {
    const uint16_t address = BusFrame::Address(frame);
    return address == ADDRESS_STATUS_SINK1 || address == ADDRESS_STATUS_SINK2 ||
           !IsAddressMapped(address);
}

}  // namespace

int CReceivedFrameQueue::DroppableIndex(const uint8_t* arriving) const {
    for (size_t i = 0; i < count_; ++i) {
        // Queued frames are scanned oldest first, and the arriving frame only after all of them,
        // so the oldest droppable frame goes.
        if (Droppable(slots_[order_[i]])) return static_cast<int>(i);
    }
    return Droppable(arriving) ? static_cast<int>(count_) : -1;
}

void CReceivedFrameQueue::RemoveAt(size_t index) {
    const uint8_t slot = order_[index];
    std::memset(slots_[slot], 0, kReceiveBufferSize);
    marks_[slot] = {};
    freeSlots_ |= uint64_t{1} << slot;
    // Closes the gap in order_; for example, with count_ 5 and index 1, the three later entries
    // move down by one.
    std::memmove(order_ + index, order_ + index + 1, count_ - index - 1);
    --count_;
}

bool CReceivedFrameQueue::Publish(const uint8_t* frame) {
    bool dropped = false;
    bool droppedOther = false;
    uint16_t droppedAddress = 0;
    const uint16_t address = BusFrame::Address(frame);
    // Read before taking the lock, because the mapping counts need none.
    const bool awaitsKeep = IsKeepAllocationMapped(address);
    bool leftForTheModule = false;
    {
        std::lock_guard lock(mutex_);
        // A frame that completes one still coming settles that mark before it marks anything
        // itself.
        SettleComing(frame);
        // Its module waits for a reply: a reply to any frame before it would
        // reach that module now.
        if (awaitsKeep) Mark(frame, frame[BusFrame::kLength], false);
        // The asker's resend after its reply was withheld: the kept reply
        // answers it as soon as this distribution ends.
        const bool askersResend = withheld_ && SameBytes(current_, frame, frame[BusFrame::kLength]);
        // A keep-address frame that arrives during another distribution is left to its module,
        // unless it is the asker's resend, which the kept reply answers.
        if (awaitsKeep && distributing_ && !askersResend) {
            leftForTheModule = true;
            ++dropped_.duringAnother;
        } else {
            Queue(frame, &dropped, &droppedOther, &droppedAddress);
            if (awaitsKeep && keepHook_) keepHook_(true);
            FrameReceivedEvent().Set();
        }
    }
    if (leftForTheModule) {
        const int64_t arrivedMs = platform::NowMs();
        support::LogPrintfAsync('P', "Net: frame to [%4.4X] not distributed: another frame is being distributed",
                                address);
        UndistributedFrameHook hook;
        {
            std::lock_guard lock(g_distributorMutex);
            hook = g_undistributed;
        }
        if (hook) hook(frame, arrivedMs);
        return false;
    }
    if (dropped) {
        support::LogPrintfAsync(droppedOther ? '*' : 'P',
                                "Net: frame to [%4.4X] dropped: %zu frames wait for distribution",
                                droppedAddress, kCapacity);
    }
    // False whenever something was dropped, even if the arriving frame itself was queued.
    return !dropped;
}

void CReceivedFrameQueue::Queue(const uint8_t* frame, bool* dropped, bool* droppedOther, uint16_t* droppedAddress) {
    bool keep = true;
    if (count_ == kCapacity) {
        *dropped = true;
        int index = DroppableIndex(frame);
        *droppedOther = index < 0;
        // For example, with 64 frames queued and none droppable, index 0 goes and the arriving
        // frame is queued; if only the arriving frame is droppable, the index is 64 and that frame
        // is not queued.
        if (*droppedOther) index = 0;  // none such: the oldest frame goes
        const size_t at = static_cast<size_t>(index);
        keep = at != count_;  // else the arriving frame is the one that goes
        *droppedAddress = BusFrame::Address(keep ? slots_[order_[at]] : frame);
        if (keep) RemoveAt(at);
        ++(*droppedOther ? dropped_.others : dropped_.statusOrUnmapped);
    }
    if (keep) {
        // count_ is below kCapacity here, so at least one of the 64 bits is set; the lowest free
        // slot is used.
        const int slot = std::countr_zero(freeSlots_);
        freeSlots_ &= ~(uint64_t{1} << slot);
        // Only the frame's length is copied; the rest of the slot is already zero from its initial
        // state or from the wipe in RemoveAt.
        std::memcpy(slots_[slot], frame, frame[BusFrame::kLength]);
        marks_[slot] = {};
        order_[count_++] = static_cast<uint8_t>(slot);
    }
}

bool CReceivedFrameQueue::Take(uint8_t* out) {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return false;
    const uint8_t slot = order_[0];
    std::memcpy(out, slots_[slot], kReceiveBufferSize);
    // current_ keeps the frame for resend comparison and DistributedAddress.
    std::memcpy(current_, slots_[slot], kReceiveBufferSize);
    currentMark_ = marks_[slot];
    RemoveAt(0);
    distributing_ = true;
    // Each taken frame starts with no withheld reply.
    withheld_ = false;
    return true;
}

void CReceivedFrameQueue::EndDistribution() {
    std::lock_guard lock(mutex_);
    distributing_ = false;
    // A PIN in it goes with the distribution; the mark stays until the next
    // frame is taken.
    std::memset(current_, 0, sizeof current_);
    // The event stays set while frames remain, so the distribution thread comes back for them.
    if (count_ != 0) return;
    FrameReceivedEvent().Reset();
    if (keepHook_) keepHook_(false);
}

void CReceivedFrameQueue::Mark(const uint8_t* bytes, size_t length, bool cut, bool coming) {
    length = std::min(length, kReceiveBufferSize);
    auto mark = [&](LineMark& m, const uint8_t* frame) {
        // A cut frame settles the mark of the frame it was while coming.
        if (m.set && !(cut && m.by.coming)) return;
        // A complete frame with the marked frame's own bytes (its resend) does not mark it; cut
        // and coming frames mark regardless.
        if (!m.set && !cut && !coming && SameBytes(frame, bytes, length)) return;
        m.set = true;
        m.by.cut = cut;
        m.by.coming = coming;
        m.by.length = static_cast<uint8_t>(length);
        std::memset(m.by.bytes, 0, sizeof m.by.bytes);
        std::memcpy(m.by.bytes, bytes, length);
        // Kept for the log line, which shows no PIN: none stays behind here.
        ClearPin(m.by.bytes);
    };
    // The current frame is marked only during its distribution.
    if (distributing_) mark(currentMark_, current_);
    for (size_t i = 0; i < count_; ++i) mark(marks_[order_[i]], slots_[order_[i]]);
}

void CReceivedFrameQueue::SettleComing(const uint8_t* frame) {
    const size_t length = frame[BusFrame::kLength];
    // Only marks from a frame still coming are settled. For example, a two-byte mark from
    // NoteFrameStart becomes a ten-byte complete mark when a different ten-byte frame completes,
    // and it is cleared when the frame turns out to be the marked frame's resend.
    auto settle = [&](LineMark& m, const uint8_t* marked) {
        if (!m.set || !m.by.coming) return;
        if (SameBytes(marked, frame, length)) {
            m = {};  // the marked frame's own module sent it again: the reply answers it
            return;
        }
        m.by.coming = false;
        m.by.length = static_cast<uint8_t>(length);
        std::memcpy(m.by.bytes, frame, length);
        ClearPin(m.by.bytes);
    };
    // A mark the last look already acted on stays as it was read.
    if (distributing_ && !withheld_) settle(currentMark_, current_);
    for (size_t i = 0; i < count_; ++i) settle(marks_[order_[i]], slots_[order_[i]]);
}

void CReceivedFrameQueue::NoteCutFrame(const uint8_t* bytes, size_t length) {
    std::lock_guard lock(mutex_);
    Mark(bytes, length, true);
}

void CReceivedFrameQueue::NoteFrameStart(const uint8_t* bytes) {
    std::lock_guard lock(mutex_);
    // Marks with the first two bytes (the address) as a frame still coming.
    Mark(bytes, 2, false, true);
}

bool CReceivedFrameQueue::LookBeforeReply(LineIntrusion* out) {
    std::lock_guard lock(mutex_);
    if (!currentMark_.set) return false;
    // withheld_ lets Publish accept the asker's resend during this distribution and freezes the
    // current mark.
    withheld_ = true;
    if (out) *out = currentMark_.by;
    return true;
}

bool CReceivedFrameQueue::QuietFor(const std::function<bool()>& rest) const {
    std::lock_guard lock(mutex_);
    // rest runs only when the queue is idle, and it runs under mutex_.
    return count_ == 0 && !distributing_ && rest();
}

uint16_t CReceivedFrameQueue::DistributedAddress() const {
    std::lock_guard lock(mutex_);
    return distributing_ ? BusFrame::Address(current_) : 0;
}

DroppedFrames CReceivedFrameQueue::Dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

bool HoldsValidationRequest(const uint8_t* buffer) {
    return BusFrame::Address(buffer) == ADDRESS_DATABASE &&
           BusFrame::Selector(buffer) == SELECTOR_VALIDATION;
}

void ClearPin(uint8_t* buffer) {
    // Zeroes bytes 7 through 22, the PIN field given in the header.
    if (HoldsValidationRequest(buffer)) std::memset(buffer + 7, 0, 16);
}

}  // namespace engine
