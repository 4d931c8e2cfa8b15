#include "engine/services/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <vector>

#include "engine/services/svr_protocol.h"
#include "platform/time/clock.h"

extern char** environ;

namespace engine {
namespace {

std::mutex orphanMutex;
std::vector<pid_t> orphans;

// True when the child has ended and was reaped by this call.
bool ReapIfEnded(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // ECHILD: somebody else reaped it; it has ended all the same.
    return r == pid || (r < 0 && errno == ECHILD);
}

// The child starts with every signal unblocked and at its default action,
// whatever the engine blocks or ignores for itself.
class SpawnAttributes {
public:
    SpawnAttributes() {
        ok_ = ::posix_spawnattr_init(&attributes_) == 0;
        if (!ok_) return;
        sigset_t none;
        sigset_t reset;
        sigemptyset(&none);
        sigemptyset(&reset);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&reset, sig);
        ok_ = ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
              ::posix_spawnattr_setsigdefault(&attributes_, &reset) == 0 &&
              ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* Get() const { return ok_ ? &attributes_ : nullptr; }

private:
    posix_spawnattr_t attributes_{};
    bool ok_ = false;
};

class SpawnActions {
public:
    SpawnActions() { ok_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* Get() { return ok_ ? &actions_ : nullptr; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

std::unique_ptr<CServiceProcess> CServiceProcess::Start(const std::string& path) {
    ReapEndedServiceProcesses();
    // A socket pair rather than a pipe: writing to a child that has gone must
    // fail with EPIPE, never raise SIGPIPE in the engine.
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return nullptr;
    platform::UniqueFd ours(fds[0]);
    platform::UniqueFd theirs(fds[1]);
    ::shutdown(theirs.Get(), SHUT_WR);
    ::shutdown(ours.Get(), SHUT_RD);

    SpawnActions actions;
    if (!actions.Get()) return nullptr;
    // dup2 onto 3 clears close-on-exec for that one descriptor; everything
    // above it is closed, whatever a library may have left open.
    if (theirs.Get() == kSvrControlFd) {
        int moved = ::fcntl(theirs.Get(), F_DUPFD_CLOEXEC, kSvrControlFd + 1);
        if (moved < 0) return nullptr;
        theirs.Reset(moved);
    }
    if (::posix_spawn_file_actions_adddup2(actions.Get(), theirs.Get(), kSvrControlFd) != 0 ||
        ::posix_spawn_file_actions_addclosefrom_np(actions.Get(), kSvrControlFd + 1) != 0)
        return nullptr;

    SpawnAttributes attributes;
    if (!attributes.Get()) return nullptr;
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawn(&pid, path.c_str(), actions.Get(), attributes.Get(), argv, environ);
    if (rc != 0) {
        errno = rc;
        return nullptr;
    }
    return std::unique_ptr<CServiceProcess>(new CServiceProcess(pid, std::move(ours)));
}

CServiceProcess::~CServiceProcess() {
    channel_.Reset();
    if (!ended_ && !ReapIfEnded(pid_)) {
        std::lock_guard<std::mutex> lock(orphanMutex);
        orphans.push_back(pid_);
    }
}

bool CServiceProcess::IsRunning() {
    if (!ended_ && ReapIfEnded(pid_)) ended_ = true;
    return !ended_;
}

bool CServiceProcess::Send(uint8_t message) {
    if (!channel_.Valid()) return false;
    ssize_t n;
    do {
        n = ::send(channel_.Get(), &message, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

void CServiceProcess::CloseChannel() { channel_.Reset(); }

bool CServiceProcess::WaitForEnd(int64_t timeoutMs) {
    const int64_t deadline = platform::NowMs() + timeoutMs;
    while (IsRunning()) {
        if (platform::NowMs() >= deadline) return false;
        ::usleep(5000);
    }
    return true;
}

void ReapEndedServiceProcesses() {
    std::lock_guard<std::mutex> lock(orphanMutex);
    std::erase_if(orphans, [](pid_t pid) { return ReapIfEnded(pid); });
}

}  // namespace engine
