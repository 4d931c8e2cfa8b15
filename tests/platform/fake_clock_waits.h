// Which threads wait on the test clock, and until when: a test moves the
// clock only once the thread it means is seen waiting on the deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/time/clock.h"

namespace platform::test {

// Waits (in real time, up to timeoutMs) until the named thread waits on the
// test clock for a deadline that `accepts` takes; returns that deadline, or
// -1 when none came.
inline int64_t WaitingUntil(const std::string& thread, const std::function<bool(int64_t deadline)>& accepts,
                            int64_t timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        for (const FakeClockWait& w : FakeClockWaits()) {
            if (w.thread == thread && accepts(w.deadlineMs)) return w.deadlineMs;
        }
        if (std::chrono::steady_clock::now() > end) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
inline int64_t WaitingUntil(const std::string& thread) {
    return WaitingUntil(thread, [](int64_t) { return true; });
}

}  // namespace platform::test
