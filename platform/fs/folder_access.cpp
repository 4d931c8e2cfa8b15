#include "platform/fs/folder_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace platform {

bool FolderTakesNewFile(const std::string& path) {
    std::string folder = std::filesystem::path(path).parent_path().string();
    if (folder.empty()) folder = ".";
    return faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace platform
