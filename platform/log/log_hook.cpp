/*
 * Hands formatted platform messages to one process-wide hook. The hook is held in an atomic
 * function pointer, so SetLogHook and PlatformLog may run on different threads.
 */
#include "platform/log/log_hook.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace platform {
namespace {
std::atomic<LogHook> g_hook{nullptr};
}

LogHook SetLogHook(LogHook hook) {
    return g_hook.exchange(hook);
}

LogHook GetLogHook() {
    return g_hook.load();
}

void PlatformLog(char category, const char* fmt, ...) {
    LogHook hook = g_hook.load();
    if (!hook) return;
    va_list args;
    va_start(args, fmt);
    // The first vsnprintf consumes args, so a copy is kept for a second pass when the text does
    // not fit.
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, fmt, args);
    va_end(args);
    if (n < 0) {
        va_end(copy);
        return;
    }
    // n excludes the terminator, so n = 511 still fits. At 512 or more, the text is formatted
    // again into n+1 heap bytes.
    if (static_cast<size_t>(n) < sizeof small) {
        va_end(copy);
        hook(category, small);
        return;
    }
    std::string text(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), fmt, copy);
    va_end(copy);
    text.resize(static_cast<size_t>(n));
    hook(category, text.c_str());
}

}  // namespace platform
