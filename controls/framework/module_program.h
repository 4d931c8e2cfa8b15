// The logic program ("PLC code") that PLC I/O, tank monitor and reel host
// modules run, kept by the module as text and moved in one frame each way:
// selector 0x0810 with command 0x0A loads it, 0x0B saves it. On the bus its
// lines end in CR LF and the text is NUL-terminated; an edit shows it with
// plain line breaks, byte for byte otherwise (Latin-1), so that a load and a
// save change nothing.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engineclient/engine_link.h"

namespace controls {

constexpr uint16_t SELECTOR_PROGRAM = 0x0810;
constexpr uint8_t CMD_PROGRAM_LOAD = 0x0A;
constexpr uint8_t CMD_PROGRAM_SAVE = 0x0B;
// The frame's length byte carries the text's length + 9 (the NUL included).
constexpr size_t kProgramMaxBytes = 246;

// The 12-byte load request (value 0); returns 12.
size_t BuildProgramLoadRequest(uint8_t* frame, uint16_t address);
// The save request: the text and its NUL after the command, n + 9 bytes in
// all; 0 (nothing written) for a text longer than kProgramMaxBytes.
size_t BuildProgramSaveRequest(uint8_t* frame, uint16_t address, std::string_view text);

// The program a load reply carries (reply[2] is its length): the body up to
// its first NUL, the body being 16 bytes from byte 8 of a 57-byte reply and
// length - 4 bytes from byte 3 of any other. A 57-byte reply whose bytes 3 to
// 54 are all text (printable, CR, LF, tab) and whose byte 55 is NUL is the
// plain reply of a program of exactly 52 characters, taken whole: a reply in
// the menu layout carries the selector in bytes 5-6 and never looks so.
std::string ProgramTextOfReply(const uint8_t* reply);

// The module's program through the caller's link; nothing when the call
// fails or no reply comes.
std::optional<std::string> LoadProgram(IEngineLink* engine, uint16_t address);
// Sends the program; true when a reply came (its content is the module's).
// False without sending for a text longer than kProgramMaxBytes.
bool SaveProgram(IEngineLink* engine, uint16_t address, std::string_view text);

// The module's text as an edit shows it (CR LF and lone CRs as line breaks),
// and the edit's text as the module keeps it (line breaks as CR LF; a
// character outside Latin-1 becomes '?').
QString ProgramEditText(std::string_view moduleText);
std::string ProgramModuleText(const QString& editText);

}  // namespace controls
