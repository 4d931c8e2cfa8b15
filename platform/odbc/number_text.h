#pragma once
// Numbers read from a server as SQLite's driver gives them, so that mails, log lines,
// forms and reports show the same text on either database.

#include <string>
#include <string_view>

namespace platform::odbc {

// The text of a floating-point or decimal column value as SQLite gives it: whole values
// without a fraction ("100.00" -> "100"), fractions at 15 significant digits with no
// trailing zeros ("999.6999999999999" -> "999.7"). Whole decimal values keep every
// digit. Text that is not a number is returned as it stands.
std::string SqliteNumberText(std::string_view value);

}  // namespace platform::odbc
