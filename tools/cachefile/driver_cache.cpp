#include "tools/cachefile/driver_cache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "platform/fs/file_owner.h"
#include "platform/fs/group_file.h"
#include "platform/sync/named_mutex.h"
#include "tools/cachefile/cache_file.h"
#include "tools/cachefile/cache_path.h"
#include "tools/cachefile/cache_tell.h"

namespace cachefile {

namespace {

// How long the removal of an empty cache waits for the cache lock; without it the empty file
// stays, which harms no one.
constexpr int64_t kDropLockWaitMs = 1000;

}  // namespace

CDriverCache CDriverCache::MakeFor(const std::string& libraryPath) {
    CDriverCache cache;
    cache.path_ = DefaultCachePath(libraryPath);
    if (cache.path_.empty()) return cache;
    bool made = false;
    const int fd = platform::OpenGroupFile(cache.path_, O_RDONLY | O_CLOEXEC, &made);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        // One that exists is the cache module's to open, and to tell when it cannot.
        if (::lstat(cache.path_.c_str(), &st) != 0) {
            Tell('*', "Cache: %s", platform::GroupFileFault(cache.path_, error).c_str());
        }
        return cache;
    }
    struct stat st {};
    if (made && ::fstat(fd, &st) == 0) {
        cache.made_ = true;
        cache.device_ = st.st_dev;
        cache.inode_ = st.st_ino;
    }
    ::close(fd);
    return cache;
}

void CDriverCache::DropAfterRefusal() {
    if (!made_) return;
    made_ = false;
    // Under the cache lock and the file's own exclusive lock, as every cache operation takes
    // them: no record can arrive between the look and the removal. Without a runtime folder
    // for the lock no cache operation can run at all, and the file's lock is enough.
    platform::NamedMutex mutex(kCacheMutexName);
    std::optional<platform::NamedMutexLock> locked;
    if (!mutex.LockFilePath().empty()) {
        locked.emplace(mutex, kDropLockWaitMs);
        if (!*locked) return;
    }
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    struct stat st {};
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_size == 0 &&
        st.st_dev == device_ && st.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
    ::close(fd);
}

}  // namespace cachefile
