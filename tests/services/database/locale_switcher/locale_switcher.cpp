// A test plug-in that does what a careless driver library or plug-in does:
// switches the whole process to a locale with a decimal comma, from a thread
// of its own, and leaves it so until told to restore it.

#include <memory>
#include <string>
#include <thread>

#include "platform/export.h"
#include "tests/fixtures/odbcdb/decimal_comma_locale.h"

namespace {

std::unique_ptr<vantor::testing::ScopedDecimalCommaLocale> g_locale;
std::string g_text;

}  // namespace

// The locale's name, or "" when the machine has none (DecimalCommaReason says why).
VANTOR_EXPORT const char* SwitchToDecimalCommaLocale() {
    std::thread worker([] { g_locale = std::make_unique<vantor::testing::ScopedDecimalCommaLocale>(); });
    worker.join();
    g_text = g_locale->Active() ? g_locale->Name() : "";
    return g_text.c_str();
}

VANTOR_EXPORT const char* DecimalCommaReason() {
    g_text = g_locale ? g_locale->Reason() : "";
    return g_text.c_str();
}

VANTOR_EXPORT void RestoreLocale() {
    g_locale.reset();
}
