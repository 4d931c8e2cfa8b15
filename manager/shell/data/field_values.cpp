/*
 * Reads and writes column values without the process locale. ParseLocaleFreeNumber is the one
 * number reader that binding, typed input, display formatting and IsYes all go through. Stored
 * numbers are kept in CanonicalNumber's point form, and the Format functions turn them into comma
 * or other separator text for display. BindValue turns a stored value into a typed ODBC parameter,
 * and ReadTypedValue turns what a user typed into a stored value.
 */
#include "manager/shell/data/field_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "manager/shell/data/data_error.h"
#include "platform/text/ascii.h"

namespace manager {
namespace {

// Trims blanks and drops one leading '+'. from_chars must then consume the whole text, so "12 "
// after trimming parses, while "12a", "1,0" or an out-of-range value give nothing.
std::optional<int64_t> ParseInteger(std::string_view text) {
    text = platform::TrimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

// Returns nothing for empty text, for any exponent, "nan", "inf" or hex letter, and for more than
// one separator. For example, " -12,5 " becomes "-12.5" and reads as -12.5, while "1e3" is
// refused.
std::optional<double> ParseLocaleFreeNumber(std::string_view text) {
    text = platform::TrimBlanks(text);
    std::string plain(text);
    if (!plain.empty() && plain.front() == '+') plain.erase(0, 1);
    if (plain.empty() || plain.find_first_of("eEnNiIxX") != std::string::npos) return std::nullopt;
    // One decimal separator, comma or point: "1.234,5" is grouping and refused.
    const size_t separators =
        std::count(plain.begin(), plain.end(), ',') + std::count(plain.begin(), plain.end(), '.');
    if (separators > 1) return std::nullopt;
    // from_chars reads only a point, so a comma is turned into one here.
    for (char& c : plain) {
        if (c == ',') c = '.';
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    // The whole text must be consumed, and a result that is not finite is refused as well.
    if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The shortest round-trip form, so 12.5 gives "12.5". An empty string comes back if to_chars
// fails.
std::string CanonicalNumber(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

// NULL binds as an SQL NULL whatever the kind. Text and Date values bind as the stored string
// unchanged.
platform::odbc::Param BindValue(CColumnKind kind, const std::optional<std::string>& value) {
    if (!value) return platform::odbc::Param::Null();
    switch (kind) {
        case CColumnKind::Integer:
        case CColumnKind::YesNo: {
            if (std::optional<int64_t> n = ParseInteger(*value)) return *n;
            // A whole-valued decimal is still accepted for an integer column: "3,0" binds as 3,
            // while "3,5" raises a type mismatch.
            if (std::optional<double> d = ParseLocaleFreeNumber(*value); d && std::trunc(*d) == *d)
                return static_cast<int64_t>(*d);
            throw CDataError::TypeMismatch();
        }
        case CColumnKind::Number: {
            if (std::optional<double> d = ParseLocaleFreeNumber(*value)) return *d;
            throw CDataError::TypeMismatch();
        }
        case CColumnKind::Text:
        case CColumnKind::Date:
            break;
    }
    return *value;
}

// The outer empty optional means the text was refused; an inner empty optional means NULL. Text
// columns keep the typed text as it is, even when blank.
std::optional<std::optional<std::string>> ReadTypedValue(CColumnKind kind, std::string_view typed) {
    if (kind == CColumnKind::Text) return std::optional<std::string>(std::string(typed));
    if (platform::TrimBlanks(typed).empty()) return std::optional<std::string>();
    switch (kind) {
        case CColumnKind::Integer:
        case CColumnKind::YesNo: {
            // Unlike BindValue, no decimal form is taken here: "3,0" is refused for an integer
            // column.
            const std::optional<int64_t> n = ParseInteger(typed);
            if (!n) return std::nullopt;
            return std::optional<std::string>(std::to_string(*n));
        }
        case CColumnKind::Number: {
            const std::optional<double> d = ParseLocaleFreeNumber(typed);
            if (!d) return std::nullopt;
            // Stored in canonical form: "12,50" becomes 12.5 and is stored as "12.5".
            return std::optional<std::string>(CanonicalNumber(*d));
        }
        default:
            // Dates and any other kinds are stored as the trimmed text.
            return std::optional<std::string>(std::string(platform::TrimBlanks(typed)));
    }
}

std::string FormatDecimalComma(std::string_view stored, int decimals) {
    return FormatFixedDecimals(stored, decimals, ",");
}

// Rounds the decimal digits of the text itself, not the binary value. A negative decimals count is
// treated as 0.
std::string FormatFixedDecimals(std::string_view stored, int decimals, std::string_view separator) {
    const std::optional<double> value = ParseLocaleFreeNumber(stored);
    if (!value) return std::string(stored);
    // The shortest text that reads back as the number, rounded as written: half away
    // from zero, so 2.345 shows 2,35 as the user reads it, not as its binary value falls.
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed);
    if (ec != std::errc()) return std::string(stored);
    std::string_view text(buffer, static_cast<size_t>(end - buffer));
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    const size_t point = text.find('.');
    std::string whole(text.substr(0, point));
    std::string fraction(point == std::string_view::npos ? std::string_view()
                                                         : text.substr(point + 1));
    const size_t kept = static_cast<size_t>(std::max(decimals, 0));
    // Only the first dropped digit decides: "2.345" with 2 decimals keeps "34", sees '5', and
    // rounds up to "2,35".
    const bool roundUp = fraction.size() > kept && fraction[kept] >= '5';
    fraction.resize(kept, '0');
    std::string digits = whole + fraction;
    if (roundUp) {
        // The carry runs left over nines. "9.995" gives digits "999", these become "000", a '1' is
        // put in front, and the result is "10,00".
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[i - 1];
        }
    }
    std::string out;
    // A number that rounds to nothing shows without its sign.
    if (negative && digits.find_first_not_of('0') != std::string::npos) out += '-';
    out += digits.substr(0, digits.size() - kept);
    if (kept > 0) {
        out += separator;
        out += digits.substr(digits.size() - kept);
    }
    return out;
}

// Formats the double in fixed form and passes it to the text overload. If that fails, the
// canonical text is used instead.
std::string FormatDecimalComma(double value, int decimals) {
    char buffer[400];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return FormatDecimalComma(CanonicalNumber(value), decimals);
    return FormatDecimalComma(std::string_view(buffer, static_cast<size_t>(end - buffer)),
                              decimals);
}

// Values of 1e18 or more in magnitude show as stored, because llround must fit a long long.
// llround rounds halves away from zero.
std::string FormatGroupedWhole(std::string_view stored) {
    const std::optional<double> value = ParseLocaleFreeNumber(stored);
    if (!value || std::fabs(*value) >= 1e18) return std::string(stored);
    const long long whole = std::llround(*value);
    const std::string digits = std::to_string(whole < 0 ? -whole : whole);
    // The digits before the first '.', then each group of three after one.
    const size_t head = (digits.size() - 1) % 3 + 1;
    std::string grouped = whole < 0 ? "-" : "";
    grouped.append(digits, 0, head);
    for (size_t i = head; i < digits.size(); i += 3) {
        grouped += '.';
        grouped.append(digits, i, 3);
    }
    return grouped;
}

std::string ShortDecimalComma(double value) {
    char buffer[64];
    // Negative zero is mapped to 0.0 so that it never shows as "-0". Because %g is used, very
    // large or very small values come out in exponent form.
    std::snprintf(buffer, sizeof buffer, "%.15g", value == 0 ? 0.0 : value);
    std::string text(buffer);
    for (char& c : text) {
        if (c == '.') c = ',';
    }
    return text;
}

// NULL and text that is no number both mean no. "-1" means yes, while "0" and "0,0" mean no.
bool IsYes(const std::optional<std::string>& value) {
    if (!value) return false;
    const std::optional<double> n = ParseLocaleFreeNumber(*value);
    return n && *n != 0;
}

}  // namespace manager
