#pragma once
// A text held to a number of bytes for a buffer, a column or a log line.

#include <cstddef>
#include <string>

#include "platform/archive/text_codec.h"

namespace platform {

// The text when it fits, else its first maxBytes bytes. Valid UTF-8 is cut
// before the character that would cross the limit: half a character is no
// text, and a strict peer refuses it. Other bytes are cut at the limit.
inline std::string CutText(std::string text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    size_t length = maxBytes;
    if (detail::IsValidUtf8(text)) {
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    text.resize(length);
    return text;
}

}  // namespace platform
