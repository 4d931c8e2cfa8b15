// The PC keypad's side of a reel host's keypad dialogue: the screen a key's
// reply carries, what the dialog's two lines show of it, and the entry put
// into the block that goes back with ENTER.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace hose {

// Key codes of the requests.
constexpr uint8_t kKeypadKeyOpen = 0;  // opening, and the end of a timed screen
constexpr uint8_t kKeypadKeyEnter = 3;
constexpr uint8_t kKeypadKeyStop = 20;

// Screen modes (the low seven bits of the reply's mode byte).
constexpr uint32_t kModeNumber = 10;
constexpr uint32_t kModeSecret = 11;
constexpr uint32_t kModeText = 12;
constexpr uint32_t kModeTimed = 20;

constexpr size_t kKeypadReplyLength = 57;
constexpr size_t kKeypadLineLength = 16;

using KeypadBlock = std::array<uint8_t, 16>;

struct KeypadScreen {
    uint32_t selector = 0;     // the page of the next key
    uint32_t mode = 0;         // & 0x7F
    uint32_t nextPage = 0;     // after a timed screen; 0 ends the dialogue
    uint32_t displayTime = 0;  // tenths of a second
    KeypadBlock block{};       // sent back with the next key
    std::string line1, line2;  // at most 16 characters, up to the first NUL
};

// The screen of a reply; nothing unless it is the 57-byte reply.
std::optional<KeypadScreen> ParseKeypadReply(const uint8_t* reply, size_t length);

// What the two statics show of a screen's lines; nothing leaves a static as it is.
struct KeypadDisplay {
    std::optional<std::string> info;
    std::optional<std::string> bottom;
};
KeypadDisplay DisplayOf(const std::string& line1, const std::string& line2);

// A number entry as the first word of the block: "," read as ".", rounded
// to hundredths (trunc((v + 0.001) x 100)), six packed BCD digits, the top
// byte 0. Nothing for a value six digits cannot hold (negative, 10000 or more).
std::optional<uint32_t> KeypadNumberWord(const std::string& text);

// A text entry (secret or plain): its first 16 characters, zero-filled.
KeypadBlock KeypadTextBlock(const std::string& text);

}  // namespace hose
