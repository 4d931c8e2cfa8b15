#include "tools/cacheeditor/instance_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ulxgui {

namespace {
constexpr int kTries = 10;
}

CInstanceLock::~CInstanceLock() {
    if (!fd_.Valid()) return;
    ::unlink(path_.c_str());
    fd_.Reset();
}

bool CInstanceLock::TryLock(const std::string& path) {
    if (path.empty()) return false;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        platform::UniqueFd fd(
            ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660));
        // A file another user's editor left may only be readable to us; the lock is the
        // flock, which needs no more, not the file's presence.
        const bool writable = fd.Valid();
        if (!fd.Valid() && errno == EACCES)
            fd.Reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.Valid()) return false;
        struct stat held {};
        if (::fstat(fd.Get(), &held) != 0 || !S_ISREG(held.st_mode)) return false;
        if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) return false;
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || named.st_dev != held.st_dev ||
            named.st_ino != held.st_ino) {
            continue;  // deleted (or replaced) by the editor that held it
        }
        if (writable) {
            // Every desktop user of the group must be able to take it after us, whatever
            // our umask.
            if (held.st_uid == ::geteuid() && (held.st_mode & 07777) != 0660)
                (void)::fchmod(fd.Get(), 0660);
            if (::ftruncate(fd.Get(), 0) != 0) return false;
        }
        path_ = path;
        fd_ = std::move(fd);
        return true;
    }
    return false;
}

}  // namespace ulxgui
