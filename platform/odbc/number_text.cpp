#include "platform/odbc/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace platform::odbc {

namespace {

// A plain decimal: optional sign, digits, optional fraction; no exponent.
bool IsPlainDecimal(std::string_view text) {
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    bool digits = false, point = false;
    for (; i < text.size(); ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            digits = true;
        } else if (text[i] == '.' && !point && digits) {
            point = true;
        } else {
            return false;
        }
    }
    return digits;
}

}  // namespace

std::string SqliteNumberText(std::string_view value) {
    if (IsPlainDecimal(value)) {
        // A whole decimal keeps all its digits, as SQLite keeps a whole number exactly.
        std::string_view text = value;
        if (const size_t point = text.find('.'); point != std::string_view::npos) {
            const size_t last = text.find_last_not_of('0');
            if (last == point) text = text.substr(0, point);
        }
        if (text.find('.') == std::string_view::npos) {
            const bool negative = !text.empty() && text[0] == '-';
            size_t start = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
            while (start + 1 < text.size() && text[start] == '0') ++start;
            std::string out(text.substr(start));
            if (out.empty()) out = "0";
            return negative && out != "0" ? "-" + out : out;
        }
    }
    double number = 0;
    const char* first = value.data();
    const char* last = value.data() + value.size();
    if (first != last && *first == '+') ++first;
    const auto [end, error] = std::from_chars(first, last, number);
    if (error != std::errc() || end != last || !std::isfinite(number)) return std::string(value);
    if (number == 0) return "0";
    // Whole values read as integers wherever a 64-bit integer holds them, as SQLite's
    // NUMERIC columns store them.
    constexpr double kIntegerLimit = 9223372036854775808.0;  // 2^63
    if (std::trunc(number) == number && number >= -kIntegerLimit && number < kIntegerLimit) {
        return std::to_string(static_cast<int64_t>(number));
    }
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    // SQLite writes a mantissa with a point ("1.0e-07", not "1e-07").
    if (const size_t e = text.find('e');
        e != std::string::npos && text.find('.') == std::string::npos) {
        text.insert(e, ".0");
    }
    return text;
}

}  // namespace platform::odbc
