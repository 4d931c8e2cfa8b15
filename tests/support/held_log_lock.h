#pragma once

// A line written inside a module's request must not wait for the log writer:
// the call runs on a thread of its own while the test holds the log lock, as
// a writer appending and cutting the file beside a flood of lines holds it.

#include <chrono>
#include <functional>
#include <future>
#include <mutex>

#include "support/log_testing.h"

namespace support_test {

// True when `call` returned while the lock was held. The wait is only a guard
// against a call that blocks for good (the lock is given back then, so the
// test ends); a call that does not wait for the lock returns long before.
inline bool ReturnsWhileLogLockHeld(std::function<void()> call) {
    std::unique_lock<std::mutex> held = support::testing::HoldLogLock();
    std::future<void> done = std::async(std::launch::async, std::move(call));
    const bool returned = done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (held.owns_lock()) held.unlock();
    done.get();
    return returned;
}

}  // namespace support_test
