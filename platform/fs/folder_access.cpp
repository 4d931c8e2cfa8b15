#include "platform/fs/folder_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace platform {

bool FolderTakesNewFile(const std::string& path) {
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) ==
           0;
}

}  // namespace platform
