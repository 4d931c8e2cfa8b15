#pragma once

// Internal: the queue between the threads that hand over asynchronous log
// lines and the one thread that writes them.
//
// Handing over never waits, whatever the writer does: the writer runs at the
// lowest priority and may be kept off the processor for seconds, so it shares
// no lock with the callers, only atomics. The queue holds a fixed number of
// lines; a line that finds it full is dropped and counted. A line's place is
// fixed when its caller claims a slot, so the writer takes them in the order
// of the calls.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace support::detail {

class LogQueue {
public:
    // Room for at least `capacity` lines (rounded up to a power of two).
    explicit LogQueue(size_t capacity);
    LogQueue(const LogQueue&) = delete;
    LogQueue& operator=(const LogQueue&) = delete;

    size_t Capacity() const { return mask_ + 1; }

    // Any thread. Takes the text (handing back the slot's old buffer, so that
    // the caller frees it and the writer never frees a caller's memory);
    // false when the queue is full, and then the line is counted as dropped.
    bool TryPush(char category, std::string& text);

    // Lines handed over so far (a line being filled in counts already).
    uint64_t Pushed() const { return tail_.load(std::memory_order_acquire); }

    // The writer only: the next line in the order of the calls, false while
    // it is not there yet (none handed over, or its caller is still filling it in).
    bool Front(char& category, std::string_view& text) const;
    // The writer only: the front line is written; its slot is free again.
    void Pop();
    // The writer only: lines taken so far.
    uint64_t Popped() const { return head_; }

    // Lines dropped since the last call.
    uint64_t TakeDropped() { return dropped_.exchange(0, std::memory_order_acq_rel); }

private:
    struct Slot {
        // pos: free for the line at pos; pos + 1: holds it; pos + capacity: written.
        std::atomic<uint64_t> sequence{0};
        char category = 0;
        std::string text;
    };

    std::unique_ptr<Slot[]> slots_;
    size_t mask_;
    alignas(64) std::atomic<uint64_t> tail_{0};
    alignas(64) uint64_t head_ = 0;
    std::atomic<uint64_t> dropped_{0};
};

}  // namespace support::detail
