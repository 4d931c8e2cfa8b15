// A printer module's templates in their two forms. The module form is what
// its memory holds: bytes in the printer's code page, 0x0A ending a line, a
// field code as 0xFF and a code byte, a zero ending the template. The text
// form is what the editors show, in Windows-1252: lines end with CR LF, a
// field code is "@" and two hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qa {

// How 0xFF and the byte after it read in the module form: a receipt drops
// the 0xFF before 0x00 and 0xFF; a report field shows every code.
enum class FieldCodes { Receipt, Report };

// The text form into `size` bytes of module form, zero-filled after it. A
// field code takes the value of the hexadecimal digits at the start of the
// two characters after "@" (0x00 when the first is none; a missing character
// counts as none); CR LF becomes 0x0A, a lone CR stays; the twelve letters of
// the table become the module's codes. When the text fills the bytes, the
// last of them is set to 0.
std::vector<uint8_t> TextToModule(std::string_view text, size_t size);

// The module form of `bytes` (at most `size` of them, up to the first zero)
// as text form.
std::string ModuleToText(const uint8_t* bytes, size_t size, FieldCodes codes);

}  // namespace qa
