#pragma once
// UlxRun: hands one event with its parameters to the outside script server and
// tells on the console, in its log and by its exit code whether the server was
// reached and whether it accepted the event.

#include <cstdio>
#include <string>
#include <vector>

namespace ulxrun {

inline constexpr int kExitReached = 1;
inline constexpr int kExitNotReached = 0;

// What the command line asks for. Arguments beginning with "-m" name the
// server and with "-e" the event (case-sensitive; a later one replaces an
// earlier one); every other argument is a parameter, each followed by "\n".
struct ScriptRequest {
    std::string server;
    std::string event;
    std::string parameters;
};

// Reads the arguments (without the program's name), echoing each one on the
// console and in the log.
ScriptRequest ReadArguments(const std::vector<std::string>& arguments, std::FILE* console);

// The whole run after the log is set up: arguments, connection, one call.
// Returns the exit code.
int RunScriptClient(const std::vector<std::string>& arguments, std::FILE* console);

}  // namespace ulxrun
