// What an LED display shows, decoded from its 16 status bytes: the six
// characters of the main line, the three of the second line and whether the
// mark (a bullet) is lit. The two display families code their lines apart.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/com/engine_interfaces.h"

namespace led {

using StatusBytes = std::array<uint8_t, 16>;

struct LedTexts {
    // Characters as the display forms them: digits, blanks, the separators
    // and, on a tank display, bytes the module sends as they are. Both
    // lines are empty for a display mode the displays do not define.
    std::string main;
    std::string second;
    bool bullet = false;

    bool operator==(const LedTexts&) const = default;
};

// The four status words as bytes b0 to b15: word k gives b(4k) to b(4k+3),
// low byte first.
StatusBytes LedStatusBytes(const platform::ModuleStatusWords& words);

// The LED display (NUM310, NUM311): mode byte b15; in mode 1 a clock when
// b11 is 0xF0, a volume with one decimal and an "F" line when b9 is 0x16.
LedTexts DecodeNum310(const StatusBytes& b);

// The tank LED display (QDSP310, QDSP311): a clock when b11 is 0x20, the
// number formats of an 'F' line (b9 0x46) by b13, the 'S' and 'A' lines
// (b9 0x53, 0x41) with a letter in front, and b14 lighting their mark.
LedTexts DecodeQdsp310(const StatusBytes& b);

}  // namespace led
