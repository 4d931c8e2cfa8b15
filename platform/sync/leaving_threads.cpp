// Builds with the leak checker only. Qt's threads (its thread pools, its bus
// connection thread) are detached: QThread::wait() returns once the thread says
// it has finished, before the thread's own exit drops the last reference to its
// thread data. A program that ends right after Qt tears such a thread down can
// so have it still leaving when the leak checker runs at exit, and the data the
// thread is about to free is reported as leaked. The checker's own exit handler
// is the first registered, so it runs last; this one, registered as the
// platform library loads (before Qt makes its threads and their teardown), runs
// just before it and lets leaving threads finish first.
#if defined(__SANITIZE_ADDRESS__)

#include <dirent.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

int ThreadCount() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks) return 1;
    int count = 0;
    while (const dirent* entry = ::readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(tasks);
    return count;
}

// A thread that stays (one blocked for good) must not hold every exit up for
// long: the wait ends once the count has not fallen for a while.
void AwaitLeavingThreads() {
    using Clock = std::chrono::steady_clock;
    constexpr auto kStill = std::chrono::milliseconds(150);
    int count = ThreadCount();
    auto lastFall = Clock::now();
    while (count > 1 && Clock::now() - lastFall < kStill) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int now = ThreadCount();
        if (now < count) lastFall = Clock::now();
        count = now;
    }
}

[[gnu::constructor]] void RegisterAwaitLeavingThreads() {
    std::atexit(AwaitLeavingThreads);
}

}  // namespace

#endif
