/*
 * Decodes the reel host's keypad reply and encodes what ENTER sends, with no state of its own. A
 * reply holds the selector as a 16-bit little-endian value at byte 5 and the mode in the low seven
 * bits of byte 7. Its block starts at byte 8, with the next page at 8-9 and the display time at
 * 10-11. Two nul-padded lines start at bytes 24 and 40. DisplayOf turns the lines into label text
 * and reformats a reel summary. KeypadNumberWord and KeypadTextBlock build the block that ENTER
 * carries.
 */
#include "controls/HOSE310/pc_keypad_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engineclient/bcd_volume.h"
#include "platform/bytes/little_endian.h"

namespace hose {
namespace {

constexpr size_t kSelector = 5;
constexpr size_t kMode = 7;
constexpr size_t kBlock = 8;  // next page in 8-9, display time in 10-11
constexpr size_t kLine1 = 24;
constexpr size_t kLine2 = 40;
// Six BCD digits of hundredths.
constexpr double kNumberLimit = 1000000;

std::string Line(const uint8_t* p) {
    const auto* text = reinterpret_cast<const char*>(p);
    // The text stops at the first nul, or after kKeypadLineLength bytes when there is none, so a
    // full line never runs into the next field.
    return std::string(text, strnlen(text, kKeypadLineLength));
}

// Characters `first` to `last` of a line, counted from 0; what lies beyond
// its end is empty.
std::string Part(const std::string& line, size_t first, size_t last) {
    // Part("R=12", 2, 4) gives "12": it takes min(5, 4) − 2 = 2 characters from position 2.
    if (first >= line.size()) return "";
    return line.substr(first, std::min(last + 1, line.size()) - first);
}

}  // namespace

std::optional<KeypadScreen> ParseKeypadReply(const uint8_t* reply, size_t length) {
    // Byte 2 carries the reply's own length and must equal the expected length as well.
    if (!reply || length != kKeypadReplyLength || reply[2] != kKeypadReplyLength)
        return std::nullopt;
    KeypadScreen s;
    s.selector = platform::ReadLe16(reply + kSelector);
    s.mode = reply[kMode] & 0x7F;
    s.nextPage = platform::ReadLe16(reply + kBlock);
    s.displayTime = platform::ReadLe16(reply + kBlock + 2);
    // The block is copied raw, so it also holds the next page and display time decoded above. The
    // host gets those bytes back on the next key.
    std::memcpy(s.block.data(), reply + kBlock, s.block.size());
    s.line1 = Line(reply + kLine1);
    s.line2 = Line(reply + kLine2);
    return s;
}

KeypadDisplay DisplayOf(const std::string& line1, const std::string& line2) {
    KeypadDisplay d;
    // A colon counts only from position 1 on. Without one, info stays empty and the label keeps
    // its text.
    if (line1.find(':', 1) != std::string::npos) d.info = line1;
    if (line1.rfind("R=", 0) != 0) {
        d.bottom = line2;
        return d;
    }
    // A reel summary: reel and dispensed volume in line 1, the valve and the
    // remaining volume or the stop code in line 2.
    d.info = "Info";
    const char* valve = Part(line2, 4, 4) == "1" ? "Open" : "Closed";
    const std::string reel = Part(line1, 2, 4);
    const std::string dispensed = Part(line1, 8, 14);
    char text[128];
    // With "Stopcode" at 6-13, characters 6-15 are shown: the word and the two characters after
    // it. Otherwise characters 8-14 give the remaining volume.
    if (Part(line2, 6, 13) == "Stopcode")
        std::snprintf(text, sizeof text, "Reel  %12s  DispVol = %7s\nValve %6s   %10s",
                      reel.c_str(), dispensed.c_str(), valve, Part(line2, 6, 15).c_str());
    else
        std::snprintf(text, sizeof text, "Reel  %12s  DispVol = %7s\nValve %6s   RemVol = %7s",
                      reel.c_str(), dispensed.c_str(), valve, Part(line2, 8, 14).c_str());
    d.bottom = text;
    return d;
}

std::optional<uint32_t> KeypadNumberWord(const std::string& text) {
    std::string number = text;
    // A comma is taken as the decimal point. strtod ignores any trailing text, and empty text
    // reads as 0.
    std::replace(number.begin(), number.end(), ',', '.');
    const double value = std::strtod(number.c_str(), nullptr);
    // The value in hundredths, plus 0.001 and truncated, must stay below 1000000: 9999.99 gives
    // 999999 and passes, while 10000 gives 1000000 and fails.
    if (!std::isfinite(value) || value < 0 || std::trunc((value + 0.001) * 100) >= kNumberLimit)
        return std::nullopt;
    // The mask keeps the low 24 bits, the six BCD digits.
    return DoubleToBcdVolume(value, BcdRounding::AddToValue) & 0x00FFFFFF;
}

KeypadBlock KeypadTextBlock(const std::string& text) {
    KeypadBlock block{};
    // Text longer than the block is cut, and shorter text leaves the remaining bytes zero.
    std::memcpy(block.data(), text.data(), std::min(block.size(), text.size()));
    return block;
}

}  // namespace hose
