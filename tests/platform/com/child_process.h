// A child program driven through its stdin and stdout, for tests that need a
// second process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// The parent's environment, passed unchanged to the child by posix_spawn.
extern char** environ;

namespace testing_support {

class ChildProcess {
 public:
  // Both pipes are close-on-exec, so only the dup2 copies on the child's fd 0 and 1 survive the
  // exec; args[0] is used as the program path, not searched on PATH. The parent closes the child's
  // ends, so reads see end of file once the child exits. After a failed pipe2 or spawn, Started()
  // is false.
  explicit ChildProcess(std::vector<std::string> argv) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~ChildProcess() {
    if (stdin_ >= 0) ::close(stdin_);
    Kill();
    if (stdout_ >= 0) ::close(stdout_);
  }
  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  void Send(const std::string& line) {
    std::string l = line + "\n";
    [[maybe_unused]] ssize_t n = ::write(stdin_, l.data(), l.size());
  }
  // The next line of output, "" after the time-out or at the end.
  std::string ReadLine(int timeoutMs = 10000) {
    // Lines split across reads wait in buf_ until their newline arrives, and the poll timeout is
    // recomputed from the deadline on each turn. An empty line and a time-out both give "".
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        return line;
      }
      int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) return "";
      pollfd p{stdout_, POLLIN, 0};
      // A poll that timed out or was interrupted loops back to the deadline check.
      if (::poll(&p, 1, left) <= 0) continue;
      char chunk[256];
      ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return "";
      buf_.append(chunk, static_cast<size_t>(n));
    }
  }
  // Sends SIGKILL and reaps the child. pid_ then becomes -1, so a second call or the destructor
  // does nothing.
  void Kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  void CloseStdin() {
    ::close(stdin_);
    stdin_ = -1;
  }
  // Reaps the child, for example after CloseStdin lets it finish. Returns its exit code, or -1
  // when it did not exit normally, such as by a signal.
  int Wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string buf_;
};

}  // namespace testing_support
