#pragma once
// How the manager shows and reads the values of its columns, whatever the process's
// locale: numbers in "0,00" and "0,000" show 2 or 3 decimals after a decimal comma with no
// grouping; a typed number takes a decimal comma or point (no grouping) and reaches the
// database as a bound number; yes/no columns are -1 and 0.

#include <optional>
#include <string>
#include <string_view>

#include "platform/odbc/param.h"

namespace manager {

// What a column holds, and so how its values are bound.
enum class CColumnKind { Text, Integer, Number, YesNo, Date };

// A stored value (NULL is nothing) as a bound parameter of the column's kind. A value
// that is not a number of a numeric column raises CDataError 13.
platform::odbc::Param BindValue(CColumnKind kind, const std::optional<std::string>& value);

// A typed text as the stored value of the column: "" is NULL for a non-text column; a
// number in canonical form ("12.5"). Nothing when it is no number of a numeric column.
std::optional<std::optional<std::string>> ReadTypedValue(CColumnKind kind, std::string_view typed);

// The stored number with `decimals` decimals after a comma ("12.5" with 2 -> "12,50");
// a stored text that is no number shows as it is.
std::string FormatDecimalComma(std::string_view stored, int decimals);
// The same with another decimal separator (the reports print the user's), and no
// separator at all for 0 decimals.
std::string FormatFixedDecimals(std::string_view stored, int decimals, std::string_view separator);
std::string FormatDecimalComma(double value, int decimals);

// "#.##0": the stored number rounded to a whole number, grouped by "." in thousands
// ("1234.6" -> "1.235"); a stored text that is no number shows as it is.
std::string FormatGroupedWhole(std::string_view stored);

// A number as the manager shows a computed value: up to 15 significant digits, only the
// decimals it needs, after a decimal comma ("700", "450,5", "-0,25").
std::string ShortDecimalComma(double value);

// A number written with a decimal comma or point, blanks around it, an optional sign, no
// grouping; nothing otherwise.
std::optional<double> ParseLocaleFreeNumber(std::string_view text);
// The shortest text that reads back as the same number, with a decimal point.
std::string CanonicalNumber(double value);

// Whether a stored yes/no value means yes (any number but 0).
bool IsYes(const std::optional<std::string>& value);

}  // namespace manager
