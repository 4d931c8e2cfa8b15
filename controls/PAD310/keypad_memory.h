// A keypad module's settings as its control reads and writes them: the menu
// entries, the memory areas, and the records found there (fast menu entries,
// the serial port's character filters and prompts). Texts are the module's
// bytes (Latin-1). Every decoder reads nothing past the bytes it is given.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pad {

// Menu entries (typed reads, 32-bit writes with command 3).
constexpr uint16_t kMenuTimeout = 0x0010;
constexpr uint16_t kMenuSphere = 0x0801;
constexpr uint16_t kMenuSpeed = 0x0803;  // baud; 1 means the DallasKey reader

// Memory.
constexpr uint32_t kDefaultPrompt = 4;  // 1 "[Reel:]", 2 "CODE", 3 "Fast Menu"
constexpr uint32_t kCode = 8;           // 32-bit, low byte first
constexpr uint32_t kSpeed2400 = 30;     // 1 at 2400 baud (keypads without 0x0803)
constexpr uint32_t kSerialFlags = 31;   // bits 0-3 Decode, 4-7 CR/LF of prompts 1-4
constexpr uint32_t kSerialArea = 32;    // four filters, then four prompt records
constexpr size_t kSerialAreaSize = 224;
constexpr uint32_t kFastMenu = 0x0800;
constexpr size_t kFastMenuSize = 512;

constexpr int kSerialPrompts = 4;
constexpr size_t kFilterSize = 32;  // 256 bits, one per character code
constexpr size_t kFilterBits = 256;
constexpr size_t kPromptRecordSize = 24;
constexpr size_t kPromptTextSize = 16;
constexpr uint8_t kPromptBlock = 0x01;
constexpr uint8_t kPromptHide = 0x02;
constexpr int kFastMenuEntries = 16;
constexpr size_t kFastMenuEntrySize = 32;

using FastMenuImage = std::array<uint8_t, kFastMenuSize>;
using SerialArea = std::array<uint8_t, kSerialAreaSize>;

// The default prompt a memory byte selects: 1 to 3, any other value 1.
int DefaultPromptOf(uint8_t value);

// The code of the CODE prompt as its edit shows it: "%.4x%.4x", the low 16
// bits first, in lower case.
std::string CodeText(uint32_t code);
// An edit's text read as eight hexadecimal digits: characters 1-4 give the
// low 16 bits, 5-8 the high 16; each group stops at its first character that
// is no hexadecimal digit.
uint32_t CodeValue(const std::string& text);

// One fast menu entry as the list shows it: the code "%4.4X%4.4X" (first and
// second code value), the information text and the PIN.
struct FastMenuItem {
    std::string code;
    std::string info;
    std::string pin;
    bool operator==(const FastMenuItem&) const = default;
};

// The entries in order, up to the first whose first code value is 0, or 16.
std::vector<FastMenuItem> DecodeFastMenu(const FastMenuImage& image);
// The 512 bytes of the first 16 items: code characters 1-4 and 5-8 read as
// hexadecimal into the two code values, the information blank-padded to 16
// characters, a PIN of 4 or more characters cut to 4 and a shorter one
// zero-terminated; the entry after the last keeps its zero first code.
FastMenuImage EncodeFastMenu(const std::vector<FastMenuItem>& items);
// A code an item may carry: up to eight hexadecimal digits whose first four
// are not all 0 (a zero first code value would end the fast menu there).
bool IsFastMenuCode(const std::string& text);

// One prompt of the serial port input.
struct SerialPrompt {
    bool filterEnabled = false;  // a character filter applies
    std::string filter;          // '1' accepts the character of that position
    std::string text;            // at most 16 characters
    bool block = false;
    bool hide = false;
    bool decode = false;
    bool crlf = false;
    bool operator==(const SerialPrompt&) const = default;
};
using SerialPrompts = std::array<SerialPrompt, kSerialPrompts>;

// A filter's 256 bits as '1' and '0' (bit j: byte j / 8, counted from its
// most significant bit), trailing '0' characters removed; empty when every
// bit is set (no filter).
std::string FilterText(const uint8_t* filter32);

// The prompts from the memory at 32-255 and the flag byte 31.
SerialPrompts DecodeSerialPrompts(const SerialArea& area, uint8_t flags);
// The area, zero-filled: an enabled filter gets a bit for each '1' of its
// first 256 characters, a disabled one all bits set; each record the prompt's
// first 16 characters and its flags (1 Block, 2 Hide).
SerialArea EncodeSerialArea(const SerialPrompts& prompts);
uint8_t EncodeSerialFlags(const SerialPrompts& prompts);

}  // namespace pad
