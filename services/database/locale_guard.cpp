/*
 * Checks the six C locale categories and sets any that is not "C" back to "C", logging the value
 * it replaced. The guard's numbers 0 to 5 index kCategories, which pairs each name with the C
 * library's own category id.
 */
#include "services/database/locale_guard.h"

#include <clocale>
#include <cstring>

#include "support/log_writer.h"

namespace hubro {

namespace {

struct Category {
    const char* name;
    int id;  // the C library's own number
};

// The entries must stay in the order of the guard's numbers, because LocaleCategoryName and
// CheckLocaleCategory index this table directly.
constexpr Category kCategories[kLocaleCategoryCount] = {
    {"LC_ALL", LC_ALL},           {"LC_COLLATE", LC_COLLATE}, {"LC_CTYPE", LC_CTYPE},
    {"LC_MONETARY", LC_MONETARY}, {"LC_NUMERIC", LC_NUMERIC}, {"LC_TIME", LC_TIME},
};

}  // namespace

const char* LocaleCategoryName(int category) {
    if (category < 0 || category >= kLocaleCategoryCount) return "unknown";
    return kCategories[category].name;
}

bool CheckLocaleCategory(int category) {
    if (category < 0 || category >= kLocaleCategoryCount) return false;
    const Category& c = kCategories[category];
    const char* current = std::setlocale(c.id, nullptr);
    // A null answer from setlocale is not "C": it is logged with an empty "was" value and the
    // category is set.
    if (current != nullptr && std::strcmp(current, "C") == 0) return false;
    // Inside the frame callback: handed over, never written while the module waits.
    support::LogPrintfAsync('*', "HubroS: error[Setting locale to default[C]] category[%s] was[\"%s\"]",
                            c.name, current ? current : "");
    std::setlocale(c.id, "C");
    return true;
}

void GuardProcessLocale() {
    // LC_ALL is checked first; when it is reset, every later category already reads "C" and logs
    // nothing.
    for (int category = 0; category < kLocaleCategoryCount; ++category)
        CheckLocaleCategory(category);
}

}  // namespace hubro
