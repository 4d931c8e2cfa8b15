/*
 * Builds cache record ids and keeps them apart: FormatTrid writes the local time and a four-digit
 * millisecond part, and UniqueTrid raises that four-digit tail until the caller's taken check lets
 * the id through.
 */
#include "tools/cachefile/trid.h"

#include <cstdio>

namespace cachefile {

std::string FormatTrid(const std::tm& localTime, int64_t tickMs) {
    char stamp[32];
    const size_t n = std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &localTime);
    char out[48];
    std::snprintf(out, sizeof out, "%.*s%4.4d", static_cast<int>(n), stamp,
                  static_cast<int>(((tickMs % 1000) + 1000) % 1000));
    return out;
}

std::string UniqueTrid(std::string candidate, const std::function<bool(std::string_view)>& taken) {
    if (candidate.size() < 4) return {};
    const size_t tail = candidate.size() - 4;
    int counter = 0;
    for (size_t i = tail; i < candidate.size(); ++i) {
        if (candidate[i] < '0' || candidate[i] > '9') return {};
        counter = counter * 10 + (candidate[i] - '0');
    }
    for (;;) {
        if (!taken(candidate)) return candidate;
        if (++counter > 9999) return {};
        char digits[16];
        std::snprintf(digits, sizeof digits, "%4.4d", counter);
        candidate.replace(tail, 4, digits);
    }
}

}  // namespace cachefile
