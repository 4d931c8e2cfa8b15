#pragma once
// The runtime folder for lock files and local sockets, resolved the same way by
// every program on the PC: $VANTOR_RUNDIR, else /run/vantor, else (logged)
// $XDG_RUNTIME_DIR/vantor created 0700. Never a world-writable folder, never
// through a symbolic link.

#include <string>
#include <string_view>

namespace platform {

// The folder without a trailing '/', or "" (logged) when none can be used.
// Resolved once per distinct environment and cached.
std::string RunDir();

// RunDir() + "/" + name, or "" when there is no runtime folder.
std::string RunDirPath(std::string_view name);

// Resolves without the cache (and without logging the fallback); for tests
// and diagnostics.
std::string ResolveRunDir();

// The runtime folder the programs of the PC share ($VANTOR_RUNDIR, else /run/vantor),
// where the engine's socket is, when this process is refused it: "the runtime folder
// /run/vantor cannot be used: folder /run/vantor (owner root, group vantor, mode
// drwxrws---) is closed to user alice: user alice is not in group vantor". "" when it may
// pass it, or the folder is missing (no refusal of the user's).
std::string SharedRunDirRefusal();

}  // namespace platform
