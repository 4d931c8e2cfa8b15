#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

// Each program and each plug-in links its own copy of this library, so "this
// module" is the program or plug-in whose copy runs the call.

// Full path of the module that contains this copy (the plug-in's .so or the program).
std::string ThisModulePath();

// The folder of that module, without a final '/' ("." when unknown): where a
// plug-in finds the files that lie beside it.
std::string ThisModuleFolder();

// Load address of that module (its module handle, for the loaded line).
uintptr_t ThisModuleBase();

// The module's own path with the extension of its file name replaced by `ext`
// (given without the dot); a file name without an extension gets ".ext"
// appended, so the program "…/vantor-2.1/engine" gives "…/vantor-2.1/engine.ini".
std::string GetModulePathWithExt(std::string_view ext);

// The module's own INI file, next to it and named after it.
std::string GetModuleIniPath();

}  // namespace support
