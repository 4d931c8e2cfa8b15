#pragma once
// Starting the graphic monitor and the user's shortcuts: by absolute path,
// without a shell, with only descriptors 0-2 inherited, and reaped later.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace engine {

// Starts the program (an absolute path) with the arguments (argv[1..]);
// the process id, or nothing (logged) when it did not start.
std::optional<pid_t> StartProgram(const std::string& path, const std::vector<std::string>& arguments);

// Reaps the programs started here that have ended (never waits).
void ReapStartedPrograms();
// The number of started programs not reaped yet.
size_t StartedProgramCount();

// A name without a '/' looked up in PATH (executable regular files only);
// "" when there is none. A name with a '/' is returned as it is when absolute.
std::string ResolveExecutable(const std::string& name);

// The Exec value of a desktop entry file's [Desktop Entry] group split into
// arguments: double quotes group, a backslash escapes inside quotes, field
// codes (%f, %U, ...) are dropped and "%%" is a '%'. Empty when the file has
// no Exec line.
std::vector<std::string> ReadDesktopExec(const std::string& desktopFile);
std::vector<std::string> SplitDesktopExec(const std::string& exec);

}  // namespace engine
