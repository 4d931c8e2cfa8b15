#pragma once
// What every child program the engine starts shares: how it is spawned
// (signals back at their defaults, descriptors chosen by the caller) and how
// it is reaped without ever waiting for it.

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <vector>

namespace engine {

// True when the child has ended and was reaped by this call.
bool ReapIfEnded(pid_t pid);

// Children started and not reaped yet; each is reaped once it has ended.
class CChildList {
public:
    void Add(pid_t pid);
    // Reaps the children that have ended (never waits).
    void ReapEnded();
    size_t Count() const;

private:
    mutable std::mutex mutex_;
    std::vector<pid_t> pids_;
};

// Spawn attributes: the child starts with no signal blocked and the signals
// in `defaults` at their default action, whatever the engine blocks or
// ignores for itself; `extraFlags` are added to the spawn flags.
class CSpawnAttributes {
public:
    CSpawnAttributes(const sigset_t& defaults, short extraFlags);
    ~CSpawnAttributes();
    CSpawnAttributes(const CSpawnAttributes&) = delete;
    CSpawnAttributes& operator=(const CSpawnAttributes&) = delete;
    // Null when the attributes could not be set up.
    const posix_spawnattr_t* Get() const { return ok_ ? &attributes_ : nullptr; }

private:
    posix_spawnattr_t attributes_{};
    bool initialised_ = false;
    bool ok_ = false;
};

class CSpawnActions {
public:
    CSpawnActions();
    ~CSpawnActions();
    CSpawnActions(const CSpawnActions&) = delete;
    CSpawnActions& operator=(const CSpawnActions&) = delete;
    // Null when the actions could not be set up.
    posix_spawn_file_actions_t* Get() { return ok_ ? &actions_ : nullptr; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace engine
