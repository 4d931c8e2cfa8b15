#include "support/log_queue.h"

#include <algorithm>
#include <bit>

namespace support::detail {

namespace {

// A power of two, so that a position finds its slot by a mask; at least two,
// so that a written slot's sequence never reads as a filled one.
size_t Room(size_t capacity) {
    return std::bit_ceil(std::max<size_t>(capacity, 2));
}

}  // namespace

LogQueue::LogQueue(size_t capacity)
    : slots_(std::make_unique<Slot[]>(Room(capacity))), mask_(Room(capacity) - 1) {
    for (size_t i = 0; i <= mask_; ++i) slots_[i].sequence.store(i, std::memory_order_relaxed);
}

bool LogQueue::TryPush(char category, std::string& text) {
    uint64_t pos = tail_.load(std::memory_order_relaxed);
    Slot* slot;
    for (;;) {
        slot = &slots_[pos & mask_];
        const uint64_t sequence = slot->sequence.load(std::memory_order_acquire);
        const auto lead = static_cast<int64_t>(sequence - pos);
        if (lead == 0) {
            if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
        } else if (lead < 0) {
            // The slot still holds a line a round behind: the queue is full.
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            pos = tail_.load(std::memory_order_relaxed);  // another caller took it
        }
    }
    slot->category = category;
    slot->text.swap(text);
    slot->sequence.store(pos + 1, std::memory_order_release);
    return true;
}

bool LogQueue::Front(char& category, std::string_view& text) const {
    const Slot& slot = slots_[head_ & mask_];
    if (slot.sequence.load(std::memory_order_acquire) != head_ + 1) return false;
    category = slot.category;
    text = slot.text;
    return true;
}

void LogQueue::Pop() {
    Slot& slot = slots_[head_ & mask_];
    // The buffer stays with the slot: its next caller takes it back and frees it.
    slot.text.clear();
    slot.sequence.store(head_ + mask_ + 1, std::memory_order_release);
    ++head_;
}

}  // namespace support::detail
