/*
 * Implements the stop request with the self-pipe pattern: the handler sets a lasting flag and
 * writes one byte to a non-blocking pipe whose read end an event loop can poll, and RequestStop
 * takes the same path.
 */
#include "engine/app/stop_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace engine {
namespace {

int pipeFds[2] = {-1, -1};
std::atomic<bool> requested{false};

void OnStopSignal(int) {
    // write may change errno inside the handler, so it is saved and restored for the interrupted
    // code.
    const int saved = errno;
    requested.store(true);
    const char byte = 1;
    if (pipeFds[1] >= 0) {
        [[maybe_unused]] ssize_t n = ::write(pipeFds[1], &byte, 1);
    }
    errno = saved;
}

}  // namespace

bool InstallStopSignalHandlers() {
    // A second call finds the pipe made and installs nothing again.
    if (pipeFds[0] >= 0) return true;
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    return true;
}

int StopSignalFd() { return pipeFds[0]; }

bool StopRequested() { return requested.load(); }

void RequestStop() { OnStopSignal(0); }

}  // namespace engine
