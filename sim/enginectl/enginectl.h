// enginectl: a support tool that talks to a running engine the way any client
// does (the engine's class through ConnectEngine), for tests, reviewers and
// people commissioning a bus. Parsing and the commands live here so that the
// tests run them against a fake engine in-process.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "engineclient/engine_link.h"

namespace enginectl {

extern const char kUsage[];

enum class Verb { List, Status, Props, Send, Map, Help };

struct Command {
    Verb verb = Verb::Help;
    std::string server;  // ConnectEngine's name: "" this PC, "INIFILE", or a host
    uint16_t address = 0;
    // props: "*" or the address as four hex digits; key may be empty for "*".
    std::string propsTarget;
    std::string propsKey;
    // send: the whole frame (checksum in place); noReply: hand the engine a null
    // reply buffer (the port then finishes on the echo).
    std::vector<uint8_t> frame;
    bool noReply = false;
    // map
    uint32_t flags = 0;
    std::vector<uint8_t> answer;  // empty: print only
    uint32_t delayMs = 0;         // the sink works this long before it answers
};

// The command line after the program name. An error text (for the usage
// message) when the arguments are not a valid command.
struct ParseResult {
    std::optional<Command> command;
    std::string error;
};
ParseResult ParseArguments(const std::vector<std::string>& args);

// Hex bytes ("29 99 0C", "2999" as two bytes, "0x29") into a frame whose length
// byte (the third) is N: N − 1 bytes get the checksum appended, N bytes get it
// recomputed. Empty on any other count or a bad byte; error says why.
std::vector<uint8_t> FrameFromHex(const std::vector<std::string>& words, std::string* error);

// "29 99 0C ..." (upper case, single blanks).
std::string Hex(const uint8_t* bytes, size_t count);

// Runs list, status, props or send against the engine; writes the result to
// out, failures to err. Returns the exit status (0 done, 1 the engine refused
// or did not answer).
int RunQuery(const Command& command, IEngineLink& engine, std::ostream& out, std::ostream& err);

// The sink of `map`: prints "frame <hex>" for every frame, answers request
// frames (kind F0) with the command's answer when one is given, after the
// command's delay, and prints "answer <hex>". Thread-safe; flushes each line.
ComPtr<IEngineSink> MakePrintingSink(const Command& command, std::ostream& out);

// map: maps the address with the sink, prints "mapped <addr> flags <flags>",
// calls wait() (returns on a stop signal), then unmaps. Exit status as above.
int RunMap(const Command& command, IEngineLink& engine, std::ostream& out, std::ostream& err,
           const std::function<void()>& wait);

// The line told when no engine answered: "no engine on this PC" or "no engine [<server>]",
// and where the user's rights are the cause, why: "...: the system INI file <path> cannot
// be read: <why>" (the folder or file closed to the user, its owner, group and mode, and
// whether the user is not in its group or has not logged in again since being added), or,
// for this PC's engine, "...: the runtime folder <folder> cannot be used: <why>".
std::string NoEngineText(const Command& command, const std::string& iniFile);

}  // namespace enginectl
