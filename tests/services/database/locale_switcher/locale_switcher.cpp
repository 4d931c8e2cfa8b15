// A test plug-in that does what a careless driver library or plug-in does:
// switches the whole process to a locale with a decimal comma, from a thread
// of its own.

#include <clocale>
#include <cstring>
#include <thread>

#include "platform/export.h"

namespace {

bool TrySet(const char* name) {
    if (!std::setlocale(LC_ALL, name)) return false;
    const std::lconv* conv = std::localeconv();
    if (conv && std::strcmp(conv->decimal_point, ",") == 0) return true;
    std::setlocale(LC_ALL, "C");
    return false;
}

}  // namespace

// Tries the names (null-terminated list) on a thread of its own; true when
// the process now uses one of them.
VANTOR_EXPORT bool SwitchToDecimalCommaLocale(const char* const* names) {
    bool switched = false;
    std::thread worker([&] {
        for (const char* const* name = names; *name && !switched; ++name) switched = TrySet(*name);
    });
    worker.join();
    return switched;
}
