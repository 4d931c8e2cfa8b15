/*
 * Converts between byte sequences and the two text forms scenario files use: hex digit pairs and
 * backslash-escaped strings. ParseHexBytes and UnescapeText reject bad input as a whole with
 * nullopt and never return partial output. HexText and EscapeText write the forms those two
 * parsers read.
 */
#include "sim/hex_text.h"

#include <cstdio>

#include "platform/text/ascii.h"

namespace sim {

std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<uint8_t> out;
    // high holds the first digit of a pending pair, or -1 when none is pending. Blanks are skipped
    // even between the two digits of a pair, so "0 A" gives 0x0A.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t') continue;
        const int v = platform::HexDigitValue(c);
        if (v < 0) return std::nullopt;
        if (high < 0) {
            high = v;
        } else {
            // For example, '0' then 'A' gives 0 << 4 | 10 = 0x0A.
            out.push_back(static_cast<uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    // An odd digit count, such as "012", leaves a lone digit, and the whole parse fails.
    if (high >= 0) return std::nullopt;
    return out;
}

std::string HexText(const uint8_t* bytes, size_t count) {
    std::string text;
    char b[4];
    for (size_t i = 0; i < count; ++i) {
        // b needs at most four bytes: one blank, two digits and the terminator.
        std::snprintf(b, sizeof b, "%s%02X", i ? " " : "", bytes[i]);
        text += b;
    }
    return text;
}

std::optional<std::string> UnescapeText(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end is a cut escape.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case 'r':
                out += '\r';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case '\\':
                out += '\\';
                break;
            case 'x': {
                // \x needs two more characters; when i + 2 reaches the size, the second digit is
                // missing.
                if (i + 2 >= text.size()) return std::nullopt;
                const int high = platform::HexDigitValue(text[i + 1]);
                const int low = platform::HexDigitValue(text[i + 2]);
                if (high < 0 || low < 0) return std::nullopt;
                out += static_cast<char>(high << 4 | low);
                // This skips both digits; the loop's ++i then steps past the last one.
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

std::string EscapeText(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // b is the unsigned byte, so bytes 0x80 and up compare above 0x7E instead of as negative
        // chars.
        const auto b = static_cast<unsigned char>(c);
        if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (b < 0x20 || b > 0x7E) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace sim
