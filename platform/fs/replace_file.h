#pragma once
// Writing a whole file so that readers see the old content or the new one,
// never a part of either, and a failure leaves the old file as it was.

#include <string>
#include <string_view>

namespace platform {

// Writes data to a temporary file beside path (synced) and renames it into
// place; a symbolic link is written through to its target. A file that exists
// keeps its mode and, where the process may, its owner and group; a new one
// gets 0666 less the umask. A file the user may not write, or one without any
// write bit, is left alone. False with the reason in *error.
bool ReplaceFileContent(const std::string& path, std::string_view data,
                        std::string* error = nullptr);

}  // namespace platform
