// The service shares its process with the engine and every other plug-in and
// driver library; any of them may switch the C library's locale, after which
// numbers would print with a decimal comma. Each request puts it back to "C".
#pragma once

#include <string>

namespace hubro {

// The category numbers the guard uses: 0 all, 1 collate, 2 ctype,
// 3 monetary, 4 numeric, 5 time.
constexpr int kLocaleCategoryCount = 6;

// "LC_ALL", "LC_COLLATE", "LC_CTYPE", "LC_MONETARY", "LC_NUMERIC",
// "LC_TIME", "unknown" for any other number.
const char* LocaleCategoryName(int category);

// When the category's locale is not "C": logs it and sets the category to
// "C". False when the category was already "C" (or unknown).
bool CheckLocaleCategory(int category);

// CheckLocaleCategory for 0 to 5 in order; resetting all resets every
// category, so at most one line is logged.
void GuardProcessLocale();

}  // namespace hubro
