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

std::optional<int64_t> ParseInteger(std::string_view text) {
    text = platform::TrimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<double> ParseLocaleFreeNumber(std::string_view text) {
    text = platform::TrimBlanks(text);
    std::string plain(text);
    if (!plain.empty() && plain.front() == '+') plain.erase(0, 1);
    if (plain.empty() || plain.find_first_of("eEnNiIxX") != std::string::npos) return std::nullopt;
    // One decimal separator, comma or point: "1.234,5" is grouping and refused.
    const size_t separators =
        std::count(plain.begin(), plain.end(), ',') + std::count(plain.begin(), plain.end(), '.');
    if (separators > 1) return std::nullopt;
    for (char& c : plain) {
        if (c == ',') c = '.';
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (ec != std::errc() || end != plain.data() + plain.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string CanonicalNumber(double value) {
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return ec == std::errc() ? std::string(buffer, end) : std::string();
}

platform::odbc::Param BindValue(CColumnKind kind, const std::optional<std::string>& value) {
    if (!value) return platform::odbc::Param::Null();
    switch (kind) {
        case CColumnKind::Integer:
        case CColumnKind::YesNo: {
            if (std::optional<int64_t> n = ParseInteger(*value)) return *n;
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

std::optional<std::optional<std::string>> ReadTypedValue(CColumnKind kind, std::string_view typed) {
    if (kind == CColumnKind::Text) return std::optional<std::string>(std::string(typed));
    if (platform::TrimBlanks(typed).empty()) return std::optional<std::string>();
    switch (kind) {
        case CColumnKind::Integer:
        case CColumnKind::YesNo: {
            const std::optional<int64_t> n = ParseInteger(typed);
            if (!n) return std::nullopt;
            return std::optional<std::string>(std::to_string(*n));
        }
        case CColumnKind::Number: {
            const std::optional<double> d = ParseLocaleFreeNumber(typed);
            if (!d) return std::nullopt;
            return std::optional<std::string>(CanonicalNumber(*d));
        }
        default:
            return std::optional<std::string>(std::string(platform::TrimBlanks(typed)));
    }
}

std::string FormatDecimalComma(std::string_view stored, int decimals) {
    const std::optional<double> value = ParseLocaleFreeNumber(stored);
    if (!value) return std::string(stored);
    char buffer[64];
    const auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) return std::string(stored);
    std::string text(buffer, end);
    for (char& c : text) {
        if (c == '.') c = ',';
    }
    if (text.rfind("-0,", 0) == 0 && text.find_first_not_of("-0,") == std::string::npos)
        text.erase(0, 1);
    return text;
}

std::string FormatGroupedWhole(std::string_view stored) {
    const std::optional<double> value = ParseLocaleFreeNumber(stored);
    if (!value || std::fabs(*value) >= 1e18) return std::string(stored);
    const long long whole = std::llround(*value);
    std::string digits = std::to_string(whole < 0 ? -whole : whole);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(static_cast<size_t>(i), ".");
    return (whole < 0 ? "-" : "") + digits;
}

std::string ShortDecimalComma(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", value == 0 ? 0.0 : value);
    std::string text(buffer);
    for (char& c : text) {
        if (c == '.') c = ',';
    }
    return text;
}

bool IsYes(const std::optional<std::string>& value) {
    if (!value) return false;
    const std::optional<double> n = ParseLocaleFreeNumber(*value);
    return n && *n != 0;
}

}  // namespace manager
