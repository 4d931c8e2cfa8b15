/*
 * CChildList guards its pid vector with a mutex, so children can be added and reaped from
 * different threads. Each pid gets one non-blocking waitpid per pass. The spawn wrappers destroy
 * their POSIX objects only when the matching init succeeded.
 */
#include "engine/services/child_process.h"

#include <sys/wait.h>

#include <cerrno>

namespace engine {

bool ReapIfEnded(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        // With WNOHANG, waitpid returns 0 while the child still runs. A call cut short by a signal
        // is retried.
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // ECHILD: somebody else reaped it; it has ended all the same.
    return r == pid || (r < 0 && errno == ECHILD);
}

void CChildList::Add(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    pids_.push_back(pid);
}

void CChildList::ReapEnded() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Each listed pid gets one non-blocking wait; the ones that have ended leave the list.
    std::erase_if(pids_, [](pid_t pid) { return ReapIfEnded(pid); });
}

size_t CChildList::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return pids_.size();
}

CSpawnAttributes::CSpawnAttributes(const sigset_t& defaults, short extraFlags) {
    // initialised_ and ok_ are kept apart, so destroy still runs after a successful init even when
    // a later setting fails, while Get then hands out null.
    initialised_ = ::posix_spawnattr_init(&attributes_) == 0;
    if (!initialised_) return;
    sigset_t none;
    sigemptyset(&none);
    const short flags = static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags);
    // The mask is set to empty on purpose, because a spawned child otherwise inherits the caller's
    // blocked signals.
    ok_ = ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
          ::posix_spawnattr_setsigdefault(&attributes_, &defaults) == 0 &&
          ::posix_spawnattr_setflags(&attributes_, flags) == 0;
}

CSpawnAttributes::~CSpawnAttributes() {
    if (initialised_) ::posix_spawnattr_destroy(&attributes_);
}

CSpawnActions::CSpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }

CSpawnActions::~CSpawnActions() {
    if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
}

}  // namespace engine
