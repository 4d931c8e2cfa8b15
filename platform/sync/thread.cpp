#include "platform/sync/thread.h"

#include <pthread.h>
#include <sched.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace platform {
namespace {

// initial-exec keeps the read free of allocation, so a signal handler may use it.
constexpr size_t kNameSize = 64;
__attribute__((tls_model("initial-exec"))) thread_local char t_name[kNameSize];

std::atomic<bool> g_realtimeRefusalLogged{false};

}  // namespace

void SetCurrentThreadReportName(std::string_view name) {
    size_t n = std::min(name.size(), kNameSize - 1);
    memcpy(t_name, name.data(), n);
    t_name[n] = '\0';
}

void SetCurrentThreadName(std::string_view name) {
    SetCurrentThreadReportName(name);
    char shortName[16];
    const size_t s = std::min<size_t>(name.size(), 15);
    memcpy(shortName, name.data(), s);
    shortName[s] = '\0';
    pthread_setname_np(pthread_self(), shortName);
}

const char* CurrentThreadName() {
    return t_name;
}

bool RaiseToRealtime(int priority) {
    // The range is fixed for the life of the system; a bus allocation raises
    // its thread every time, so it is asked once.
    static const int lo = sched_get_priority_min(SCHED_FIFO);
    static const int hi = sched_get_priority_max(SCHED_FIFO);
    sched_param param{};
    param.sched_priority = std::clamp(priority, lo, hi);
    int err = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (err == 0) return true;
    if (!g_realtimeRefusalLogged.exchange(true)) {
        PlatformLog('W', "Real-time scheduling not permitted (%s); thread %s keeps normal priority",
                    strerror(err), t_name[0] ? t_name : "(unnamed)");
    }
    return false;
}

void LowerToIdle() {
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    // On Linux the nice value belongs to the thread named by its id.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
}

namespace detail {
void ReportThreadException(const char* what) {
    PlatformLog('E', "Thread %s ended by an exception: %s", t_name[0] ? t_name : "(unnamed)", what);
}
}  // namespace detail

}  // namespace platform
