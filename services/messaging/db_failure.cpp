/*
 * Puts database driver errors onto single, trimmed log lines, under category '*' and the prefix of
 * the failing duty.
 */
#include "services/messaging/db_failure.h"

#include <string>

#include "support/log_writer.h"

namespace notifex {

// Example: "  Error\r\nNext\n " becomes "  Error Next " and is then trimmed to "Error Next". Text
// made only of blanks gives an empty string.
std::string OneLine(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (char c : text) {
        if (c == '\n') continue;
        line += c == '\r' ? ' ' : c;
    }
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = line.find_last_not_of(" \t");
    return line.substr(first, last - first + 1);
}

void LogDbFailure(const char* prefix, const platform::odbc::DbError& error) {
    support::LogPrintf('*', "%s -> e[CDBException] c[%d] t[%s]", prefix, error.ReturnCode(),
                       OneLine(error.Text()).c_str());
}

}  // namespace notifex
