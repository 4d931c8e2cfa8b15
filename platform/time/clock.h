#pragma once
// One 64-bit monotonic millisecond clock for every age and timeout. Tests
// install a FakeClock so that minutes of protocol time pass in milliseconds;
// advancing it wakes every platform wait whose deadline has passed.
// Wall-clock time (local time for logs and dates) is not this clock.
// The clock also reads in microseconds, for the serial line's timing, where a
// byte takes half a millisecond; its millisecond reading is the floor of that.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct pollfd;

namespace platform {

class Event;

constexpr int64_t kInfinite = -1;

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t NowUs() const = 0;
    int64_t NowMs() const { return FloorMs(NowUs()); }
    static constexpr int64_t FloorMs(int64_t us) {
        return us >= 0 ? us / 1000 : -((-us + 999) / 1000);
    }
    // True for clocks whose time only moves when a test moves it.
    virtual bool IsFake() const { return false; }
};

// CLOCK_MONOTONIC.
class SteadyClock final : public Clock {
public:
    int64_t NowUs() const override;
};

// Moves in microseconds, only when a test moves it.
class FakeClock final : public Clock {
public:
    explicit FakeClock(int64_t startMs = 0);
    int64_t NowUs() const override;
    bool IsFake() const override { return true; }
    // Moves the time and wakes the timed waits of the process whose deadline passed.
    void AdvanceMs(int64_t deltaMs) { AdvanceUs(deltaMs * 1000); }
    void AdvanceUs(int64_t deltaUs);
    void SetMs(int64_t nowMs) { SetUs(nowMs * 1000); }
    void SetUs(int64_t nowUs);

private:
    std::atomic<int64_t> nowUs_;
};

// The process's current clock (the steady clock unless a test overrides it).
Clock& CurrentClock();
int64_t NowMs();
int64_t NowUs();

// Test helper: installs a FakeClock for the whole process and restores the
// previous clock on destruction. Install it before the threads under test wait.
class ScopedClockOverride {
public:
    explicit ScopedClockOverride(int64_t startMs = 0);
    ~ScopedClockOverride();
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;
    FakeClock& Fake() { return clock_; }
    void AdvanceMs(int64_t deltaMs) { clock_.AdvanceMs(deltaMs); }
    void AdvanceUs(int64_t deltaUs) { clock_.AdvanceUs(deltaUs); }

private:
    FakeClock clock_;
    Clock* previous_;
};

// Deadline for a timeout on the current clock; kInfinite stays kInfinite.
int64_t DeadlineAfter(int64_t timeoutMs);

// Waits on cv (lock held on entry and exit) until pred() is true or the
// deadline (ms on the current clock, kInfinite for none) has passed; returns
// pred(). Use it for any timed condition wait so that a FakeClock can end it.
bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int64_t deadlineMs,
               const std::function<bool()>& pred);

// poll(2) on the descriptors until one is ready or the deadline (ms on the
// current clock, kInfinite for none) has passed. A FakeClock's AdvanceMs and
// SetMs wake it to look at its deadline again, so a socket wait ends on
// protocol time. Returns the number of ready descriptors (revents set), 0 once
// the deadline has passed, -1 on an error (EINTR is retried).
int PollUntil(pollfd* fds, size_t count, int64_t deadlineMs);

// Sleeps ms on the current clock. With a stop event: returns false as soon as
// stop is set, true when the whole time passed.
bool SleepMs(int64_t ms, Event* stop = nullptr);

// A timed wait in progress while a FakeClock is installed: the waiting
// thread's name and its deadline. A test moves the clock only once the thread
// it means is seen waiting: moved earlier, the thread would take its deadline
// from the moved clock and wait longer than the test thinks.
struct FakeClockWait {
    std::string thread;
    int64_t deadlineMs;
    int64_t deadlineUs;  // the same to the microsecond, for waits that keep it
};
// The timed waits in progress (none unless a FakeClock is installed).
std::vector<FakeClockWait> FakeClockWaits();

// Tells FakeClockWaits that the calling thread waits until the deadline, for
// as long as it lives: for a thread that looks at the clock in slices of its
// own instead of through the waits above. Nothing unless a FakeClock is
// installed (WaitUntil and PollUntil tell it themselves).
class FakeClockWaitNotice {
public:
    explicit FakeClockWaitNotice(int64_t deadlineMs);
    // A wait whose deadline is kept in microseconds.
    struct InUs {};
    FakeClockWaitNotice(InUs, int64_t deadlineUs);
    ~FakeClockWaitNotice();
    FakeClockWaitNotice(const FakeClockWaitNotice&) = delete;
    FakeClockWaitNotice& operator=(const FakeClockWaitNotice&) = delete;

private:
    void Register(int64_t deadlineMs, int64_t deadlineUs);

    uint64_t id_ = 0;
};

}  // namespace platform
