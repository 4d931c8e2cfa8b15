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

// One thread's use since its start: processor time, and how often it went to
// sleep and was woken (its voluntary context switches), which is what an idle
// thread's cost follows and does not move with the machine's load.
struct ThreadSample {
    std::string name;
    double cpuSeconds = 0;
    double wakes = 0;
};
// Each thread of the process, by thread id.
std::map<std::string, ThreadSample> ThreadTimes(pid_t pid);
// "name 123 ms / 456 wakes, ..." of the threads that used time between the two samples.
std::string ThreadUse(const std::map<std::string, ThreadSample>& before,
                      const std::map<std::string, ThreadSample>& after);

}  // namespace engine_bench
