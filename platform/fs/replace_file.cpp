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
    return 022;
}

bool Fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool ReplaceFileContent(const std::string& pathArg, std::string_view data, std::string* error) {
    // Write through a symbolic link to its target.
    std::string path = RealPath(pathArg);
    if (path.empty()) path = pathArg;
    struct stat st {};
    const bool existed = stat(path.c_str(), &st) == 0;
    if (!existed && errno != ENOENT) return Fail(error, strerror(errno));
    // The rename would replace a file whatever its mode: a file the user may not write,
    // or one without any write bit (the read-only attribute, which binds every user),
    // stays as it is.
    if (existed &&
        ((st.st_mode & 0222) == 0 || faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0))
        return Fail(error, "the file is read-only");

    std::string tmp = path + ".XXXXXX";
    UniqueFd out(mkostemp(tmp.data(), O_CLOEXEC));
    if (out.Get() < 0)
        return Fail(error, std::string("cannot create a temporary file: ") + strerror(errno));
    const mode_t mode = existed ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    bool ok = fchmod(out.Get(), mode) == 0;
    if (ok && existed && (st.st_uid != geteuid() || st.st_gid != getegid())) {
        // Keep owner and group where we may (a group member keeps the group).
        if (fchown(out.Get(), st.st_uid, st.st_gid) != 0)
            (void)!fchown(out.Get(), static_cast<uid_t>(-1), st.st_gid);
        if (fchmod(out.Get(), mode) != 0) ok = false;  // chown clears set-id bits
    }
    ok = ok && WriteAll(out.Get(), data) && fsync(out.Get()) == 0;
    int savedErrno = errno;
    out.Reset();
    if (ok && rename(tmp.c_str(), path.c_str()) == 0) return true;
    if (ok) savedErrno = errno;
    unlink(tmp.c_str());
    return Fail(error, strerror(savedErrno));
}

}  // namespace platform
