/*
 * Starts external programs by absolute path with posix_spawn in a new session, with descriptors
 * from 3 upward closed. Each pid goes into a file-local child list that ReapStartedPrograms polls,
 * and every start reaps ended children first. Helpers look up an executable on PATH, skipping
 * relative entries. They also read the Exec line of a desktop entry file into an argument list,
 * dropping field codes.
 */
#include "engine/ui/program_launcher.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "engine/services/child_process.h"
#include "support/log_writer.h"

extern char** environ;

namespace engine {
namespace {

// Pids started by StartProgram; only the start, reap and count functions below touch it.
CChildList started;

bool IsExecutableFile(const std::string& path) {
    struct stat st {};
    // The path must be a regular file that access() reports as executable; directories and
    // dangling links fail.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    // A line of blanks only trims to "".
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<pid_t> StartProgram(const std::string& path, const std::vector<std::string>& arguments) {
    ReapStartedPrograms();
    if (path.empty() || path.front() != '/') {
        support::LogPrintf('*', "Start program [%s] t[Not an absolute path]", path.c_str());
        return std::nullopt;
    }
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // The pointers borrow argv's buffers, so argv must outlive the posix_spawn call. The path
    // itself is argv[0].
    for (std::string& argument : argv) pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    // The child starts with no signal blocked or ignored, and with only the
    // standard descriptors, whatever the engine holds open.
    sigset_t all;
    sigfillset(&all);
    // SIGKILL and SIGSTOP are taken out because they can be neither caught nor ignored.
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    CSpawnAttributes attributes(all, POSIX_SPAWN_SETSID);
    CSpawnActions actions;
    // If either spawn object is missing, the start is reported as ENOMEM. Otherwise the child is
    // set to close every descriptor from 3 upward.
    int error = !attributes.Get() || !actions.Get() ? ENOMEM
                                                    : ::posix_spawn_file_actions_addclosefrom_np(actions.Get(), 3);
    pid_t pid = -1;
    if (error == 0)
        error = ::posix_spawn(&pid, path.c_str(), actions.Get(), attributes.Get(), pointers.data(), environ);
    // Setup and spawn failures are logged alike with strerror, and no pid is recorded.
    if (error != 0) {
        support::LogPrintf('*', "Start program [%s] t[%s]", path.c_str(), std::strerror(error));
        return std::nullopt;
    }
    started.Add(pid);
    return pid;
}

void ReapStartedPrograms() { started.ReapEnded(); }

size_t StartedProgramCount() { return started.Count(); }

std::string ResolveExecutable(const std::string& name) {
    if (name.empty()) return "";
    // A relative path such as "bin/tool" yields "", while "/usr/bin/tool" is returned without any
    // check.
    if (name.find('/') != std::string::npos) return name.front() == '/' ? name : "";
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string list = path;
    size_t start = 0;
    // The <= makes a trailing ':' produce one last empty entry, which is skipped. Example: PATH
    // "/bin:" visits "/bin" and then "", and the loop ends once start passes the size.
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        const std::string folder = list.substr(start, end - start);
        // Relative entries (the current folder among them) are never searched.
        if (!folder.empty() && folder.front() == '/') {
            const std::string candidate = folder + "/" + name;
            // The first folder in PATH order that holds an executable wins.
            if (IsExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return "";
}

std::vector<std::string> SplitDesktopExec(const std::string& exec) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false;
    bool quoted = false;
    bool dropped = false;  // the argument consisted of a field code only
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // Inside quotes, blanks and '%' are literal; only '"' ends the quote, and a backslash
        // takes the next character as it is.
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()) {
                current += exec[++i];
            } else {
                current += c;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            // An argument made of a field code alone is dropped, but "--file=%f" keeps "--file=".
            // Example: app %U --x gives {"app", "--x"}.
            if (inArgument && !(dropped && current.empty())) arguments.push_back(current);
            current.clear();
            inArgument = dropped = false;
            continue;
        }
        inArgument = true;
        if (c == '"') {
            quoted = true;
        } else if (c == '%' && i + 1 < exec.size()) {
            const char code = exec[++i];
            if (code == '%') {
                current += '%';
            } else {
                dropped = true;
            }
        } else {
            current += c;
        }
    }
    if (inArgument && !(dropped && current.empty())) arguments.push_back(current);
    return arguments;
}

std::vector<std::string> ReadDesktopExec(const std::string& desktopFile) {
    std::ifstream in(desktopFile);
    std::string line;
    bool inEntry = false;
    while (std::getline(in, line)) {
        line = Trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header ends the Desktop Entry group, and keys before the first
            // header are ignored.
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const size_t equals = line.find('=');
        // The key is trimmed, so "Exec =" matches, while "Exec[de]" does not. The first matching
        // line is the only one used.
        if (equals == std::string::npos || Trim(line.substr(0, equals)) != "Exec") continue;
        return SplitDesktopExec(Trim(line.substr(equals + 1)));
    }
    // An unreadable file or one with no Exec line gives an empty list.
    return {};
}

}  // namespace engine
