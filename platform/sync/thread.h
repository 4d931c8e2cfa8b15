#pragma once
// Named threads and the few scheduling changes the system makes.

#include <exception>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/log/log_hook.h"
#include "platform/sync/exception_report.h"

namespace platform {

// pthread_setname_np (cut to 15 characters) plus the full name kept per thread.
void SetCurrentThreadName(std::string_view name);
// Only the full name the reports use. For the main thread, whose kernel name
// is the process's name (ps, pkill and the like go by it).
void SetCurrentThreadReportName(std::string_view name);
// Full name of the calling thread, "" when unnamed. Safe in a signal handler.
const char* CurrentThreadName();

// SCHED_FIFO for the calling thread where permitted; otherwise logs once per
// process and returns false. Never spin on a thread raised this way.
bool RaiseToRealtime(int priority = 10);
// Lowest ordinary priority (SCHED_OTHER, nice 19) for the calling thread.
void LowerToIdle();

namespace detail {
void ReportThreadException(const char* what);
}

// Starts a named std::jthread; f may take a std::stop_token. The thread has
// its own alternate signal stack for the exception report (which names it).
// An exception that escapes f is logged and ends the thread, never the process.
template <class F>
std::jthread StartThread(std::string name, F&& f) {
    return std::jthread(
        [name = std::move(name), fn = std::forward<F>(f)](std::stop_token st) mutable {
            SetCurrentThreadName(name);
            ExceptionReportThreadScope reportScope;
            try {
                if constexpr (std::is_invocable_v<std::decay_t<F>&, std::stop_token>) {
                    fn(st);
                } else {
                    fn();
                }
            } catch (const std::exception& e) {
                detail::ReportThreadException(e.what());
            } catch (...) {
                detail::ReportThreadException("unknown exception");
            }
        });
}

}  // namespace platform
