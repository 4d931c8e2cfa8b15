/*
 * Reads and writes single INI values through platform::Ini. Reads come back trimmed and with a
 * default per section. A failed write is reported through the error box with access-error code 75.
 */
#include "manager/shell/ini_values.h"

#include <algorithm>

#include "manager/shell/error_box.h"
#include "platform/ini/ini.h"

namespace manager {
namespace {

constexpr size_t kIniBuffer = 200;
// "Path/File access error": what a file the program cannot write gives.
constexpr long kErrFileAccess = 75;

// NULs are removed first, then plain spaces at both ends; tabs stay. "  ab \0" gives "ab", and a
// value of only blanks gives "".
std::string Trimmed(std::string value) {
    value.erase(std::remove(value.begin(), value.end(), '\0'), value.end());
    const size_t first = value.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    const size_t last = value.find_last_not_of(' ');
    return value.substr(first, last - first + 1);
}

}  // namespace

std::string ReadIniValue(std::string_view section, std::string_view key, const std::string& file) {
    // Only section "Language" has a non-empty default.
    const std::string_view def = section == "Language" ? "English" : "";
    return Trimmed(platform::Ini::GetString(section, key, def, file, kIniBuffer));
}

bool WriteIniValue(std::string_view section, std::string_view key, std::string_view value,
                   const std::string& file) {
    // On success, no message is shown.
    if (platform::Ini::WriteString(section, key, value, file)) return true;
    ShowErrorBox(
        {kErrFileAccess, kErrorSource,
         "Could not write [" + std::string(section) + "] " + std::string(key) + " to " + file});
    return false;
}

}  // namespace manager
