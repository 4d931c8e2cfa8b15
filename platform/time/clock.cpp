#include "platform/time/clock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <list>

#include "platform/sync/event.h"

namespace platform {
namespace {

SteadyClock g_steady;
std::atomic<Clock*> g_clock{&g_steady};

// Waits in progress while a fake clock is installed: AdvanceMs wakes them all,
// and each re-checks its own deadline.
struct FakeWaiter {
    std::mutex* mutex;
    std::condition_variable* cv;
};
std::mutex g_waitersMutex;
std::list<FakeWaiter> g_waiters;

void WakeFakeWaiters() {
    std::lock_guard guard(g_waitersMutex);
    for (const FakeWaiter& w : g_waiters) {
        // Taking the waiter's mutex orders this wake after its deadline check, so
        // a waiter about to sleep cannot miss it.
        { std::lock_guard inner(*w.mutex); }
        w.cv->notify_all();
    }
}

}  // namespace

int64_t SteadyClock::NowMs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

FakeClock::FakeClock(int64_t startMs) : now_(startMs) {}

int64_t FakeClock::NowMs() const {
    return now_.load();
}

void FakeClock::AdvanceMs(int64_t deltaMs) {
    now_.fetch_add(deltaMs);
    WakeFakeWaiters();
}

void FakeClock::SetMs(int64_t nowMs) {
    now_.store(nowMs);
    WakeFakeWaiters();
}

Clock& CurrentClock() {
    return *g_clock.load();
}

int64_t NowMs() {
    return g_clock.load()->NowMs();
}

ScopedClockOverride::ScopedClockOverride(int64_t startMs)
    : clock_(startMs), previous_(g_clock.exchange(&clock_)) {
    WakeFakeWaiters();
}

ScopedClockOverride::~ScopedClockOverride() {
    g_clock.store(previous_);
    WakeFakeWaiters();
}

int64_t DeadlineAfter(int64_t timeoutMs) {
    if (timeoutMs < 0) return kInfinite;
    return NowMs() + timeoutMs;
}

bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int64_t deadlineMs,
               const std::function<bool()>& pred) {
    if (deadlineMs < 0) {
        cv.wait(lock, pred);
        return true;
    }
    Clock& clock = CurrentClock();
    if (!clock.IsFake()) {
        while (!pred()) {
            int64_t left = deadlineMs - clock.NowMs();
            if (left <= 0) return pred();
            cv.wait_for(lock, std::chrono::milliseconds(left));
        }
        return true;
    }
    // Register outside the caller's mutex (lock order: registry, then waiter).
    lock.unlock();
    std::list<FakeWaiter>::iterator it;
    {
        std::lock_guard guard(g_waitersMutex);
        it = g_waiters.insert(g_waiters.end(), FakeWaiter{lock.mutex(), &cv});
    }
    lock.lock();
    bool result = true;
    while (!pred()) {
        if (&CurrentClock() != &clock || clock.NowMs() >= deadlineMs) {
            result = pred();
            break;
        }
        cv.wait(lock);
    }
    lock.unlock();
    {
        std::lock_guard guard(g_waitersMutex);
        g_waiters.erase(it);
    }
    lock.lock();
    return result || pred();
}

bool SleepMs(int64_t ms, Event* stop) {
    if (stop) return !stop->Wait(std::max<int64_t>(ms, 0));
    if (ms <= 0) return true;
    std::mutex m;
    std::condition_variable cv;
    std::unique_lock lock(m);
    WaitUntil(lock, cv, DeadlineAfter(ms), [] { return false; });
    return true;
}

}  // namespace platform
