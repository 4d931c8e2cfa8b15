#pragma once
// Values put into an ODBC connection text: braced, with '}' doubled, so that
// a ';' or '=' inside stays part of the value and adds no attribute.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace platform::odbc {

// False for a value no driver carries even braced (control characters).
inline bool CanBraceValue(std::string_view value) {
    for (char c : value) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    return true;
}

inline std::string BracedValue(std::string_view value) {
    std::string out = "{";
    for (char c : value) {
        out += c;
        if (c == '}') out += '}';
    }
    return out + "}";
}

// The value of one attribute of a connection text ("DSN=x;PWD={a;b}"), braces removed
// and doubled '}' made single; the key compares without regard to case. Nothing when the
// text lacks the key. The last of repeated keys wins, as with the drivers.
std::optional<std::string> ConnectionTextValue(std::string_view text, std::string_view key);

// The connection text without the attributes named `keys`, whatever their value; everything
// else stays byte for byte.
std::string WithoutAttributes(std::string_view text, std::initializer_list<std::string_view> keys);

// The connection text without the attributes named `keys` whose value is blank (empty or
// spaces only); everything else stays byte for byte.
std::string WithoutBlankAttributes(std::string_view text,
                                   std::initializer_list<std::string_view> keys);

}  // namespace platform::odbc
