#pragma once
// Whether a file can be replaced by a new one made beside it, or only rewritten in place.

#include <string>

namespace platform {

// Whether the folder holding path lets this process make a new file in it (write and
// search rights for the effective ids). Where it does not, a file there can only be
// rewritten in place.
bool FolderTakesNewFile(const std::string& path);

// Where a Save or Export dialog starts. `suggested` is the file it offers: a full path, a
// bare name (placed in `folder`), or "" for the folder alone. Where this process may make
// a file in that place's folder (a build's program folder, a layout the user saved
// before) the dialog starts there, as it always did; else, an installed program folder
// being read-only, in the user's home folder ($HOME, else the password database's), with
// the same file name. Without a home folder the place stays as it was.
std::string SaveStartPath(const std::string& suggested, const std::string& folder);

}  // namespace platform
