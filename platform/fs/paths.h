#pragma once
// Paths of the running program and its modules, and the Windows-path mapping.

#include <string>
#include <string_view>

namespace platform {

// Absolute path of the running program (/proc/self/exe).
std::string ExecutablePath();
// The program folder, with a trailing '/'.
std::string ExecutableDir();
// Path of the shared library or program that contains the address (the
// program's own path for code of the executable), "" when unknown.
std::string ModulePathOf(const void* addressInModule);

// The path with every symbolic link and "."/".." resolved, "" when it cannot
// be resolved (it does not exist, or a folder on the way cannot be read).
std::string RealPath(const std::string& path);

// Replaces the extension of the file-name part only; a name without one gets
// ".ext" appended ("dir/vantor-2.1/engine" -> "dir/vantor-2.1/engine.ini").
// ext may be given with or without its dot; "" removes the extension.
std::string ReplaceExtension(std::string_view path, std::string_view ext);

// '\' -> '/' (settings may still hold Windows paths).
std::string FromWindowsPath(std::string_view path);

// The file-name part (after the last '/').
std::string_view FileNamePart(std::string_view path);

}  // namespace platform
