#pragma once
// Text conversions for archived strings: UTF-8 in memory, Windows-1252 or
// UTF-16LE in the archive.

#include <optional>
#include <string>
#include <string_view>

namespace platform::detail {

bool IsValidUtf8(std::string_view s);
// Every byte maps to one character (the five undefined bytes to U+0081...).
std::string Cp1252ToUtf8(std::string_view bytes);
// nullopt when the text is not valid UTF-8 or has a character outside Windows-1252.
std::optional<std::string> Utf8ToCp1252(std::string_view utf8);
// As an ANSI program receives a text: '?' for each character outside
// Windows-1252 and for each byte of an invalid sequence.
std::string Utf8ToCp1252Lossy(std::string_view utf8);
// Invalid sequences become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace platform::detail
