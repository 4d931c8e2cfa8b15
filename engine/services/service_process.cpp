#include "engine/services/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "engine/services/child_process.h"
#include "engine/services/svr_protocol.h"
#include "platform/time/clock.h"

extern char** environ;

namespace engine {
namespace {

// Service programs that outlived their record, reaped once they end.
CChildList orphans;

// The child starts with these signals at their default action, whatever the
// engine ignores for itself.
sigset_t SignalsToDefault() {
    sigset_t reset;
    sigemptyset(&reset);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGUSR1, SIGUSR2}) sigaddset(&reset, sig);
    return reset;
}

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

    CSpawnActions actions;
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

    CSpawnAttributes attributes(SignalsToDefault(), 0);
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
    if (!ended_ && !ReapIfEnded(pid_)) orphans.Add(pid_);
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

void ReapEndedServiceProcesses() { orphans.ReapEnded(); }

}  // namespace engine
