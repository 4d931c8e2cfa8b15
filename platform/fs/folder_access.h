#pragma once
// Whether a file can be replaced by a new one made beside it, or only rewritten in place.

#include <string>

namespace platform {

// Whether the folder holding path lets this process make a new file in it (write and
// search rights for the effective ids). Where it does not, a file there can only be
// rewritten in place.
bool FolderTakesNewFile(const std::string& path);

}  // namespace platform
