/*
 * Reads a process's use from /proc/<pid>/status and /proc/<pid>/stat, and the same per thread from
 * each entry of its task folder. Status text gets a leading newline so that the "\nName:" search
 * also matches the first line. Processor seconds are utime plus stime ticks divided by the
 * clock-tick rate. ThreadUse compares two ThreadTimes snapshots by thread id.
 */
#include "bench/throughput/process_sample.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "tests/fixtures/test_files.h"

namespace engine_bench {
namespace {

// The +2 skips the newline and the colon; strtod skips the tab and stops at a unit such as " kB".
// A missing field, or an empty read from a process that is gone, gives 0.
double StatusField(const std::string& status, const std::string& name) {
    const size_t at = status.find("\n" + name + ":");
    if (at == std::string::npos) return 0;
    return std::strtod(status.c_str() + at + name.size() + 2, nullptr);
}

// User + system seconds of a /proc/.../stat file.
double CpuSeconds(const std::string& statFile) {
    // After the command name in parentheses: state is field 3, utime 14, stime 15.
    const std::string stat = support_test::ReadFile(statFile);
    // The last ')' is used because the command name may itself contain ')' or spaces; field 3 is
    // the first one after it.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    double ticks = 0;
    // A stat with fewer fields sums only what was read.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
        if (n >= 14) ticks += std::strtod(field.c_str(), nullptr);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

}  // namespace

ProcessSample Sample(pid_t pid) {
    ProcessSample s;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string status(1, '\n');
    status += support_test::ReadFile(proc + "/status");
    s.rssKb = StatusField(status, "VmRSS");
    s.hwmKb = StatusField(status, "VmHWM");
    s.threads = StatusField(status, "Threads");
    s.cpuSeconds = CpuSeconds(proc + "/stat");
    return s;
}

std::map<std::string, ThreadSample> ThreadTimes(pid_t pid) {
    std::map<std::string, ThreadSample> times;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    // The error_code overload means a vanished process yields an empty map instead of an
    // exception.
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
        std::string name = support_test::ReadFile(task.path().string() + "/comm");
        if (!name.empty() && name.back() == '\n') name.pop_back();
        std::string status(1, '\n');
        status += support_test::ReadFile(task.path().string() + "/status");
        times[task.path().filename().string()] = {name, CpuSeconds(task.path().string() + "/stat"),
                                                  StatusField(status, "voluntary_ctxt_switches")};
    }
    return times;
}

std::string ThreadUse(const std::map<std::string, ThreadSample>& before,
                      const std::map<std::string, ThreadSample>& after) {
    std::string text;
    for (const auto& [tid, now] : after) {
        const auto was = before.find(tid);
        // A thread missing from `before` counts from zero; threads found only in `before` are not
        // reported.
        const double used = now.cpuSeconds - (was == before.end() ? 0.0 : was->second.cpuSeconds);
        const double wakes = now.wakes - (was == before.end() ? 0.0 : was->second.wakes);
        if (used <= 0 && wakes < 1) continue;
        char b[128];
        // Each entry is cut at 128 bytes, which a long thread name can reach.
        std::snprintf(b, sizeof b, "%s%s %.0f ms / %.0f wakes", text.empty() ? "" : ", ", now.name.c_str(),
                      used * 1000, wakes);
        text += b;
    }
    return text.empty() ? "none" : text;
}

}  // namespace engine_bench
