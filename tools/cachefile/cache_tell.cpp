/*
 * Formats one cache module line and hands it to the linking module's log. A line that log did not
 * write, or a failure where the module keeps no log file, goes to the platform log hook, else to
 * stderr.
 */
#include "tools/cachefile/cache_tell.h"

#include <errno.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/log/log_hook.h"
#include "support/log_writer.h"

namespace cachefile {

void Tell(char category, const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // This first call only measures the length. It uses a copy because a va_list cannot be reused
    // once consumed.
    const int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size > 0) {
        // One extra byte for the terminating null that vsnprintf writes, which is trimmed
        // afterwards.
        text.resize(static_cast<size_t>(size) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<size_t>(size));
    }
    va_end(args);
    const support::LogLineFate fate = support::LogWriteFate(category, text);
    // The course ('c') without a log of the module's own stays unwritten, as it always was.
    const bool elsewhere = fate == support::LogLineFate::kNotWritten ||
                           (fate == support::LogLineFate::kNoFile && category == '*');
    if (!elsewhere) return;
    if (platform::GetLogHook()) {
        platform::PlatformLog(category, "%s", text.c_str());
    } else {
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, text.c_str());
    }
}

}  // namespace cachefile
