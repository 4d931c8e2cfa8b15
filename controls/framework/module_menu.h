// A module's settings as numbered menu entries: single entries read and
// written with one request each (the menu code in place of the selector).
// Failures throw support::MsgError with the system's texts; a link the call
// opened itself is released before it returns or throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engineclient/engine_link.h"
#include "engineclient/request_frame.h"
#include "support/msg_error.h"

namespace controls {

// The request went out and no reply came ("No module response"): a reply
// lost on the line looks the same as a module that stays silent, so it is no
// answer of the module's and never means that the module lacks the entry.
class NoModuleResponse : public support::MsgError {
public:
    NoModuleResponse() : support::MsgError("No module response") {}
};

// The module answered that it has no such entry: the reply carries another
// menu code ("Menu error") or has a size the read does not take ("Unknown
// packet size"). An older module answers so for an entry it lacks.
class NoSuchMenuEntry : public support::MsgError {
public:
    using support::MsgError::MsgError;
};

// Both derive from support::MsgError with the system's texts, so a caller
// that tells them apart from the rest catches them first; an unknown value
// type of a typed read is neither: the entry exists.

// Value types of a typed (57-byte) reply, in the low six bits of byte 7.
enum MenuValueType {
    MENU_TYPE_BYTE = 1,
    MENU_TYPE_WORD = 2,
    MENU_TYPE_HEX_WORD = 4,
    MENU_TYPE_FLOAT = 7,
    MENU_TYPE_BCD = 10,
};

constexpr size_t kMenuReplyShort = 20;  // value bytes from byte 3
constexpr size_t kMenuReplyTyped = 57;  // value bytes from byte 8

// Reads one entry and copies `count` value bytes into the buffer ("No engine",
// "No module response", "Unknown returncode", "Menu error", "Unknown packet size").
void ReadMenuData(IEngineLink* engine, uint32_t address, uint16_t code, void* buffer,
                  unsigned count);
// Writes the first `count` bytes (at most 16) of the buffer as the entry's
// value, then copies `count` value bytes of the module's reply back into it.
void WriteMenuData(IEngineLink* engine, uint32_t address, uint16_t code, void* buffer,
                   unsigned count);
// Reads one entry from a typed reply as text; stores the type when asked.
// Returns 0. Also throws "fcode[%4.4X%4.4X] t[Unknown return type] type[%d]".
int ReadMenuValue(IEngineLink* engine, uint32_t address, uint16_t code, std::string* text,
                  int* type = nullptr);

// A typed entry that some modules lack, read as the reel dialogs read one: a
// read that gets no reply is sent once more, and the entry is taken as
// missing (nothing) only when the repeat gets none either or the read fails
// in any other way.
std::optional<std::string> ReadOptionalMenuValue(IEngineLink* engine, uint32_t address,
                                                 uint16_t code, int* type = nullptr);

// The printf format a float reply carries from byte 12, when it may be used:
// closed by a NUL inside the reply and holding exactly one floating conversion
// (flags, width, precision, an optional 'l', one of e E f F g G) and no other
// '%' than "%%". Width and precision stay below 1000, which no display needs.
std::optional<std::string> MenuFloatFormat(const uint8_t* reply, size_t replyLength);
// The same check on a format text that must be closed within `room` bytes.
std::optional<std::string> MenuFloatFormatIn(const uint8_t* formatText, size_t room);

// A float entry's value bytes as text: the 32-bit float with the format that
// follows it, when that is accepted within the `count` value bytes, else "%g"
// (the reading the PLC and tank settings make of a float item).
std::string MenuFloatText(const uint8_t* value, size_t count);

// The value of a typed reply as text, as ReadMenuValue gives it; nothing for a
// type it does not know (or a float whose format is refused).
std::optional<std::string> MenuValueText(const uint8_t* reply, size_t replyLength);

// Controls that parse a menu reply themselves take its body as the engine
// client's ReplyBodyOf gives it: the 16 bytes from byte 8 of a 57-byte reply,
// else length − 4 bytes from byte 3.
using ::ReplyBodyOf;

}  // namespace controls
