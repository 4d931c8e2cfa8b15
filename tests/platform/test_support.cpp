/*
 * Runs the probe program as a child process for the tests and captures log output in the test
 * process. Probe spawns PLATFORM_PROBE with this process's environment changed by NAME=value
 * entries, reads its standard output through a pipe and reaps it; RunProbe wraps a whole run.
 * LogCapture installs a hook that appends each log line to a mutex-guarded list while the capture
 * lives.
 */
#include "test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "platform/fs/fd_io.h"
#include "platform/log/log_hook.h"

extern char** environ;

namespace platform::test {

Probe::Probe(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) envStrings.emplace_back(*e);
    for (const std::string& set : env) {
        // name keeps the '=', so "HOME=" does not also remove "HOMEDIR"; an entry with nothing
        // after the '=', such as "VANTOR_RUNDIR=", only removes the variable.
        std::string name = set.substr(0, set.find('=') + 1);
        std::erase_if(envStrings,
                      [&](const std::string& s) { return s.compare(0, name.size(), name) == 0; });
        if (set.size() > name.size()) envStrings.push_back(set);
    }
    std::vector<std::string> argStrings{PLATFORM_PROBE};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    // argv and envp point into argStrings and envStrings, which must stay alive and unchanged
    // until posix_spawn returns.
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The dup2 gives the child a stdout without close-on-exec, while both original pipe ends close
    // on exec.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end so that reading out_ reaches end of file once the probe
    // exits.
    close(fds[1]);
    out_ = fds[0];
    if (rc != 0) throw std::runtime_error("posix_spawn failed");
}

Probe::~Probe() {
    if (pid_ > 0) {
        // A probe still running, such as one told to hold, is killed and reaped so no child
        // outlives the test.
        Kill();
        Wait();
    }
    if (out_ >= 0) close(out_);
}

std::string Probe::ReadLine() {
    for (;;) {
        size_t nl = buffer_.find('\n');
        if (nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        char buf[256];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // On end of file or a read error the buffered rest is returned even without a newline, and
        // an empty string once nothing is left.
        if (n <= 0) {
            std::string rest;
            rest.swap(buffer_);
            return rest;
        }
        buffer_.append(buf, static_cast<size_t>(n));
    }
}

std::string Probe::ReadAll() {
    std::string all;
    // Starts from what ReadLine buffered, so output read ahead is not lost.
    all.swap(buffer_);
    platform::ReadAll(out_, all);
    return all;
}

int Probe::Wait() {
    if (pid_ <= 0) return -1;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A death by signal comes back negative, -9 after Kill.
    if (WIFSIGNALED(status)) return -WTERMSIG(status);
    return -1;
}

void Probe::Kill() {
    if (pid_ > 0) kill(pid_, SIGKILL);
}

std::string RunProbe(const std::vector<std::string>& args, const std::vector<std::string>& env,
                     int* status) {
    Probe probe(args, env);
    std::string all = probe.ReadAll();
    int s = probe.Wait();
    if (status) *status = s;
    return all;
}

namespace {
std::mutex g_captureMutex;
std::vector<std::pair<char, std::string>> g_captured;
void Capture(char category, const char* text) {
    std::lock_guard guard(g_captureMutex);
    g_captured.emplace_back(category, text);
}
}  // namespace

LogCapture::LogCapture() {
    std::lock_guard guard(g_captureMutex);
    g_captured.clear();
    // Earlier lines are cleared before the hook goes in, so each capture sees only the log written
    // during its own life.
    SetLogHook(&Capture);
}

LogCapture::~LogCapture() {
    SetLogHook(nullptr);
}

std::vector<std::pair<char, std::string>> LogCapture::Lines() const {
    std::lock_guard guard(g_captureMutex);
    return g_captured;
}

bool LogCapture::Contains(const std::string& fragment) const { return Count(fragment) > 0; }

size_t LogCapture::Count(const std::string& fragment) const {
    size_t n = 0;
    for (const auto& [category, text] : Lines()) {
        if (text.find(fragment) != std::string::npos) ++n;
    }
    return n;
}

}  // namespace platform::test
