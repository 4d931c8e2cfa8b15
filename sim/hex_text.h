// Hexadecimal byte texts as scenario files and bussim's commands write them:
// "01 02 0A", "01020A" or a mix, blanks anywhere between pairs of digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Nothing when a digit is not hexadecimal or a byte lacks its second digit.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text);

// "01 02 0A": upper case, one blank between bytes.
std::string HexText(const uint8_t* bytes, size_t count);

// Texts with line ends on one line: \r, \n, \t, \\ and \xHH stand for their
// bytes. Unescape gives nothing for any other escape or a cut one; Escape
// writes every byte outside 0x20-0x7E (and the backslash) that way.
std::optional<std::string> UnescapeText(std::string_view text);
std::string EscapeText(std::string_view text);

}  // namespace sim
