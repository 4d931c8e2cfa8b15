#pragma once
// The new files the reports make (an export's file beside the file it replaces, a print's
// temporary file), each under a name of its own that no other file has, the unnamed files
// they keep pages in, and the reason a system call gave for failing, as the user reads it.

#include <functional>
#include <string>

namespace manager::reports {

// Makes the new file `<stem>.XXXXXX` (random letters and digits, tried again while that
// name is taken) for writing, close-on-exec, with mode 0666 less the umask. The
// descriptor with its name in `made`, or -1 with errno set.
int MakeNewFile(const std::string& stem, std::string& made);

// A file of this process's own in `folder`, for reading and writing, that only its owner
// can read and that has no name (or loses it at once where the file system has no unnamed
// files), so nothing is left of it once it is closed. The descriptor, or -1 with errno set.
int MakeUnnamedFile(const std::string& folder);

// What opens one such new file (open(2) with O_CREAT | O_EXCL). Tests put in one that
// fails as a quota or the descriptor limit makes it fail, or one whose file takes no byte;
// returns the one before. Empty puts back the real one.
using CNewFileOpener = std::function<int(const std::string& path)>;
CNewFileOpener SetNewFileOpener(CNewFileOpener opener);

// The system's text for errno value `error` ("No space left on device").
std::string SystemErrorText(int error);

}  // namespace manager::reports
