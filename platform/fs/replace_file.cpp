/*
 * Replaces a file's content by writing a new file beside it and renaming it over the old one.
 * FileReplacement records the target's real path, owner, group and mode, or a umask-derived mode
 * for a new file, and any refusal to write. ReplaceFileContent writes to a mkostemp file, Adopt
 * gives that file the old mode and ownership, and PutInPlace renames it and syncs the folder. The
 * temporary is unlinked on any failure after it is made.
 */
#include "platform/fs/replace_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "platform/fs/fd_io.h"
#include "platform/fs/paths.h"
#include "platform/fs/unique_fd.h"
#include "platform/log/log_hook.h"

namespace platform {
namespace {

mode_t CurrentUmask() {
    // Reading it back through umask() would race with other threads.
    std::unique_ptr<FILE, decltype(&fclose)> f(fopen("/proc/self/status", "re"), &fclose);
    char line[256];
    while (f && fgets(line, sizeof line, f.get())) {
        unsigned mask = 0;
        if (sscanf(line, "Umask: %o", &mask) == 1) return static_cast<mode_t>(mask);
    }
    // If the status file cannot be read or has no Umask line, 022 is assumed.
    return 022;
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

FileReplacement::FileReplacement(const std::string& path) : path_(RealPath(path)) {
    // A path realpath cannot resolve, such as a file not yet made, is used as given.
    if (path_.empty()) path_ = path;
    struct stat st {};
    existed_ = stat(path_.c_str(), &st) == 0;
    if (!existed_) {
        if (errno != ENOENT) refusal_ = errno;
        // A new file gets 0666 under the umask, as open would give it: umask 027 yields 0640.
        mode_ = 0666 & ~CurrentUmask();
        return;
    }
    owner_ = st.st_uid;
    group_ = st.st_gid;
    mode_ = st.st_mode & 07777;
    // The rename would replace the file whatever its mode.
    if ((st.st_mode & 0222) == 0)
        refusal_ = EACCES;
    else if (faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0)
        refusal_ = errno;
}

int FileReplacement::Adopt(int fd) const {
    if (fchmod(fd, mode_) != 0) return errno;
    if (existed_ && (owner_ != geteuid() || group_ != getegid())) {
        // If the full chown is refused, the group alone is tried and that result is ignored.
        if (fchown(fd, owner_, group_) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), group_);
        if (fchmod(fd, mode_) != 0) return errno;  // a change of owner clears the set-id bits
    }
    return 0;
}

int FileReplacement::PutInPlace(const std::string& made) const {
    if (rename(made.c_str(), path_.c_str()) != 0) return errno;
    const std::string folder = FolderOf(path_);
    UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid() || fsync(dir.Get()) != 0) {
        PlatformLog('W', "%s replaced, but its folder could not be synced: %s", path_.c_str(),
                    strerror(errno));
    }
    return 0;
}

bool ReplaceFileContent(const std::string& path, std::string_view data, std::string* error) {
    const FileReplacement place(path);
    if (place.Refusal() != 0) {
        return Fail(error, place.Existed() ? "the file is read-only" : strerror(place.Refusal()));
    }
    // The temporary sits beside the resolved path so the rename stays within one file system.
    std::string tmp = place.Path() + ".XXXXXX";
    UniqueFd out(mkostemp(tmp.data(), O_CLOEXEC));
    if (out.Get() < 0)
        return Fail(error, std::string("cannot create a temporary file: ") + strerror(errno));
    int failure = place.Adopt(out.Get());
    // Writing and fsync finish before the rename, so the target never names a half-written file.
    if (failure == 0 && !(WriteAll(out.Get(), data) && fsync(out.Get()) == 0)) failure = errno;
    out.Reset();
    if (failure == 0) failure = place.PutInPlace(tmp);
    if (failure == 0) return true;
    unlink(tmp.c_str());
    return Fail(error, strerror(failure));
}

}  // namespace platform
