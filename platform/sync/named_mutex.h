#pragma once
// Mutexes shared by name between the processes of the PC ("MonitoringEngine",
// "Ulx CacheMutex", ...): flock on <rundir>/<name>.lock plus an in-process
// recursive lock, so they are re-entrant for the owning thread and released
// by the kernel when the owning process dies.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/time/clock.h"

namespace platform {

namespace detail {
struct NamedMutexState;
}

class NamedMutex {
public:
    // "Global\" and "Local\" prefixes are ignored; '/' and '\' become '_'.
    explicit NamedMutex(std::string name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    // False on timeout or when the lock file cannot be used (logged).
    bool Lock(int64_t timeoutMs = kInfinite);
    bool TryLock() { return Lock(0); }
    // Only the owning thread unlocks; each Lock needs one Unlock.
    void Unlock();
    const std::string& Name() const { return name_; }
    // Path of the lock file, "" when there is no runtime folder.
    std::string LockFilePath() const;

private:
    std::string name_;
    std::shared_ptr<detail::NamedMutexState> state_;
};

class NamedMutexLock {
public:
    explicit NamedMutexLock(NamedMutex& mutex, int64_t timeoutMs = kInfinite)
        : mutex_(mutex), owns_(mutex.Lock(timeoutMs)) {}
    ~NamedMutexLock() {
        if (owns_) mutex_.Unlock();
    }
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;
    bool OwnsLock() const { return owns_; }
    explicit operator bool() const { return owns_; }

private:
    NamedMutex& mutex_;
    bool owns_;
};

}  // namespace platform
