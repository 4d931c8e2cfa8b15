/*
 * FolderTakesNewFile tests write and search rights on a path's parent folder for the effective
 * ids. SaveStartPath uses it on the place a new file would go and, when that folder refuses, moves
 * the start to the home folder, keeping the file name.
 */
#include "platform/fs/folder_access.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace platform {

bool FolderTakesNewFile(const std::string& path) {
    // A bare name has an empty parent, which stands for the working folder.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) ==
           0;
}

namespace {

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return "";
}

}  // namespace

std::string SaveStartPath(const std::string& suggested, const std::string& folder) {
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // Trailing slashes were stripped except from a lone "/", and an empty folder means ".".
    if (base.empty()) base = ".";
    std::string name;
    std::string place;  // a path inside the folder a new file would be made in
    if (suggested.empty()) {
        // With no suggestion, a placeholder name inside base makes the test look at base itself.
        place = base + "/x";
    } else if (suggested.front() == '/') {
        place = suggested;
        name = std::filesystem::path(suggested).filename().string();
    } else {
        place = base + "/" + suggested;
        name = std::filesystem::path(suggested).filename().string();
    }
    const std::string start = suggested.empty() ? base : place;
    if (FolderTakesNewFile(place)) return start;
    const std::string home = HomeFolder();
    if (home.empty()) return start;
    // For example, suggested "out.csv" with an unwritable "/opt/app" and HOME "/home/u" gives
    // "/home/u/out.csv".
    return name.empty() ? home : home + "/" + name;
}

}  // namespace platform
