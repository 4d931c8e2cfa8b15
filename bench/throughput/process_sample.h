#pragma once
// What a process uses, read from /proc: resident memory (VmRSS and its peak
// VmHWM), threads, and processor time (user + system) since its start.

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>

namespace engine_bench {

struct ProcessSample {
    double rssKb = 0;
    double hwmKb = 0;
    double threads = 0;
    double cpuSeconds = 0;  // user + system since the start
};

ProcessSample Sample(pid_t pid);

// User + system seconds of each thread, by thread id, with its name.
std::map<std::string, std::pair<std::string, double>> ThreadTimes(pid_t pid);
// "name 123 ms, ..." of the threads that used time between the two samples.
std::string ThreadUse(const std::map<std::string, std::pair<std::string, double>>& before,
                      const std::map<std::string, std::pair<std::string, double>>& after);

}  // namespace engine_bench
