#pragma once
// Windows-style events: manual or auto reset, waits on several at once, and an
// eventfd form for threads that also poll a descriptor. A pulse that finds no
// waiter is lost, as on Windows. Timeouts run on platform::CurrentClock().

#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <span>
#include <vector>

#include "platform/time/clock.h"

namespace platform {

constexpr int kWaitTimeout = -1;

namespace detail {
struct WaitNode;
}

class Event {
public:
    explicit Event(bool manualReset, bool initiallySet = false);
    ~Event();
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Manual reset: releases every waiter and stays set until Reset.
    // Auto reset: releases one waiter, or stays set until one comes.
    void Set();
    void Reset();
    // Releases the current waiters (all, or one for auto reset) and leaves the
    // event reset; lost when nobody waits.
    void Pulse();
    // True when signalled within the timeout (an auto-reset event is consumed).
    bool Wait(int64_t timeoutMs = kInfinite);
    bool IsSet() const;
    bool IsManualReset() const { return manual_; }
    // Threads currently waiting on this event (for diagnostics and tests).
    size_t WaitingCount() const;

private:
    friend int WaitAnyUntil(std::span<Event* const> events, int64_t deadlineMs);
    struct Entry {
        detail::WaitNode* node;
        int index;
    };
    bool Release(bool keepSignalled);

    mutable std::mutex mutex_;
    const bool manual_;
    bool signalled_;
    std::vector<Entry> waiters_;  // in arrival order
};

// Index of the first event that released the caller (the lowest index when
// several were already set), or kWaitTimeout.
int WaitAny(std::span<Event* const> events, int64_t timeoutMs = kInfinite);
int WaitAny(std::initializer_list<Event*> events, int64_t timeoutMs = kInfinite);
// The same until a deadline (ms on the current clock, kInfinite for none): a
// caller that computed its deadline itself waits for exactly that one, even
// when the clock moves before the wait begins.
int WaitAnyUntil(std::span<Event* const> events, int64_t deadlineMs);
int WaitAnyUntil(std::initializer_list<Event*> events, int64_t deadlineMs);

// A manual-reset event on an eventfd: readable (POLLIN) while set.
class FdEvent {
public:
    explicit FdEvent(bool initiallySet = false);
    ~FdEvent();
    FdEvent(const FdEvent&) = delete;
    FdEvent& operator=(const FdEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet() const;
    bool Wait(int64_t timeoutMs = kInfinite) const;
    int Fd() const { return fd_; }

private:
    int fd_;
};

}  // namespace platform
