#pragma once
// Files that every user of the system's group shares (a program's log, the engine's
// fault report, a driver's cache): the group writes them whoever made them first, so a
// file made here is 0660 whatever the maker's umask. Its group comes from the folder's
// set-group-id bit (the system's folders are 2770 of the system's group).

#include <string>

namespace platform {

// Opens path with flags (O_CREAT and O_EXCL are added only to make a missing file);
// a file this call made is given mode 0660. -1 with errno when it cannot be opened.
// *made, when given, tells whether this call made the file.
int OpenGroupFile(const std::string& path, int flags, bool* made = nullptr);

}  // namespace platform
