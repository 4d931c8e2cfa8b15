#pragma once

#include <string>

namespace cachefile {

// The cache file the module takes when no cache path is set, for the module (a driver
// library, or a program) at modulePath: its real path, every link resolved (the path as
// given where it cannot be resolved), with its last extension replaced by "$$$". The cache
// module asks it for its own file; the programs that load a driver ask it for the library
// they loaded, so that both name one file.
std::string DefaultCachePath(const std::string& modulePath);

}  // namespace cachefile
