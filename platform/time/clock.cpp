#include "platform/time/clock.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <list>
#include <optional>
#include <vector>

#include "platform/sync/event.h"
#include "platform/sync/thread.h"

namespace platform {
namespace {

// Constant-initialised and never destroyed: a thread still waiting while the
// process exits (a connection's reader, a detached worker) reads it.
template <class T>
union NoDestroy {
    T value;
    constexpr NoDestroy() : value() {}
    ~NoDestroy() {}
};
constinit NoDestroy<SteadyClock> g_steady;
std::atomic<Clock*> g_clock{&g_steady.value};

// Waits in progress while a fake clock is installed: AdvanceMs wakes them all,
// and each re-checks its own deadline.
struct FakeWaiter {
    std::mutex* mutex;
    std::condition_variable* cv;
};
std::mutex g_waitersMutex;
std::list<FakeWaiter> g_waiters;
// Descriptor waits in progress under a fake clock: each polls an eventfd of
// its own beside its descriptors, which a wake makes readable.
std::list<int> g_fdWaiters;

// The timed waits in progress under a fake clock, by notice, for tests.
std::mutex g_noticesMutex;
std::list<std::pair<uint64_t, FakeClockWait>> g_notices;
uint64_t g_nextNotice = 1;

void WakeFakeWaiters() {
    std::lock_guard guard(g_waitersMutex);
    for (const FakeWaiter& w : g_waiters) {
        // Taking the waiter's mutex orders this wake after its deadline check, so
        // a waiter about to sleep cannot miss it.
        { std::lock_guard inner(*w.mutex); }
        w.cv->notify_all();
    }
    const uint64_t one = 1;
    for (int fd : g_fdWaiters) {
        [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
    }
}

int PollRetrying(pollfd* fds, size_t count, int timeoutMs) {
    for (;;) {
        const int r = poll(fds, count, timeoutMs);
        if (r >= 0 || errno != EINTR) return r;
    }
}

// The eventfd a descriptor wait polls while the clock is fake; registered
// from the first fake-clock round of the wait to its end.
class FakeClockWakeFd {
public:
    FakeClockWakeFd() = default;
    ~FakeClockWakeFd() {
        if (fd_ < 0) return;
        {
            std::lock_guard guard(g_waitersMutex);
            g_fdWaiters.erase(it_);
        }
        close(fd_);
    }
    FakeClockWakeFd(const FakeClockWakeFd&) = delete;
    FakeClockWakeFd& operator=(const FakeClockWakeFd&) = delete;

    // False when no eventfd can be had (the caller then looks again often).
    bool Register() {
        if (fd_ >= 0) return true;
        fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd_ < 0) return false;
        std::lock_guard guard(g_waitersMutex);
        it_ = g_fdWaiters.insert(g_fdWaiters.end(), fd_);
        return true;
    }
    int Fd() const { return fd_; }
    void Drain() const {
        uint64_t value = 0;
        [[maybe_unused]] ssize_t n = read(fd_, &value, sizeof value);
    }

private:
    int fd_ = -1;
    std::list<int>::iterator it_;
};

}  // namespace

FakeClockWaitNotice::FakeClockWaitNotice(int64_t deadlineMs) {
    Register(deadlineMs, deadlineMs * 1000);
}

FakeClockWaitNotice::FakeClockWaitNotice(InUs, int64_t deadlineUs) {
    // The wait ends in the millisecond that holds its deadline.
    Register(deadlineUs < 0 ? deadlineUs : (deadlineUs + 999) / 1000, deadlineUs);
}

void FakeClockWaitNotice::Register(int64_t deadlineMs, int64_t deadlineUs) {
    if (deadlineMs < 0 || !CurrentClock().IsFake()) return;
    const char* name = CurrentThreadName();
    std::lock_guard guard(g_noticesMutex);
    id_ = g_nextNotice++;
    g_notices.emplace_back(id_, FakeClockWait{name ? name : "", deadlineMs, deadlineUs});
}

FakeClockWaitNotice::~FakeClockWaitNotice() {
    if (id_ == 0) return;
    std::lock_guard guard(g_noticesMutex);
    std::erase_if(g_notices, [this](const auto& n) { return n.first == id_; });
}

std::vector<FakeClockWait> FakeClockWaits() {
    std::lock_guard guard(g_noticesMutex);
    std::vector<FakeClockWait> waits;
    for (const auto& n : g_notices) waits.push_back(n.second);
    return waits;
}

int64_t SteadyClock::NowUs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

FakeClock::FakeClock(int64_t startMs) : nowUs_(startMs * 1000) {}

int64_t FakeClock::NowUs() const {
    return nowUs_.load();
}

void FakeClock::AdvanceUs(int64_t deltaUs) {
    nowUs_.fetch_add(deltaUs);
    WakeFakeWaiters();
}

void FakeClock::SetUs(int64_t nowUs) {
    nowUs_.store(nowUs);
    WakeFakeWaiters();
}

Clock& CurrentClock() {
    return *g_clock.load();
}

int64_t NowMs() {
    return g_clock.load()->NowMs();
}

int64_t NowUs() {
    return g_clock.load()->NowUs();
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
    // Seen waiting only once a move of the clock wakes it.
    std::optional<FakeClockWaitNotice> notice(std::in_place, deadlineMs);
    lock.lock();
    bool result = true;
    while (!pred()) {
        if (&CurrentClock() != &clock || clock.NowMs() >= deadlineMs) {
            result = pred();
            break;
        }
        cv.wait(lock);
    }
    notice.reset();
    lock.unlock();
    {
        std::lock_guard guard(g_waitersMutex);
        g_waiters.erase(it);
    }
    lock.lock();
    return result || pred();
}

int PollUntil(pollfd* fds, size_t count, int64_t deadlineMs) {
    if (deadlineMs < 0) return PollRetrying(fds, count, -1);
    FakeClockWakeFd wake;
    std::vector<pollfd> withWake;
    std::optional<FakeClockWaitNotice> notice;
    for (;;) {
        Clock& clock = CurrentClock();
        const int64_t left = deadlineMs - clock.NowMs();
        if (left <= 0) return PollRetrying(fds, count, 0);
        if (!clock.IsFake()) {
            const int r = PollRetrying(fds, count, static_cast<int>(std::min<int64_t>(left, INT_MAX)));
            if (r != 0) return r;
            continue;
        }
        if (!wake.Register()) {
            // No eventfd to be woken through: look again every few real milliseconds.
            const int r = PollRetrying(fds, count, 2);
            if (r != 0) return r;
            continue;
        }
        if (withWake.empty()) {
            // Registered now: the deadline is looked at again before sleeping,
            // and every later move of the clock makes the eventfd readable.
            withWake.assign(fds, fds + count);
            withWake.push_back(pollfd{wake.Fd(), POLLIN, 0});
            notice.emplace(deadlineMs);
            continue;
        }
        int r = PollRetrying(withWake.data(), withWake.size(), -1);
        if (r < 0) return r;
        if (withWake.back().revents != 0) {
            wake.Drain();
            withWake.back().revents = 0;
            --r;
        }
        for (size_t i = 0; i < count; ++i) fds[i].revents = withWake[i].revents;
        if (r > 0) return r;
    }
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
