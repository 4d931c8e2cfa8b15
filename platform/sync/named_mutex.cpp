#include "platform/sync/named_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/fs/file_owner.h"
#include "platform/fs/group_file.h"
#include "platform/fs/rundir.h"
#include "platform/log/log_hook.h"
#include "platform/text/ascii.h"

namespace platform {
namespace detail {

// One per name and process: every NamedMutex of that name shares it, so the
// in-process part behaves like one Windows mutex object.
struct NamedMutexState {
    explicit NamedMutexState(std::string n) : fileName(std::move(n)) {}
    ~NamedMutexState() {
        if (fd >= 0) close(fd);
    }
    const std::string fileName;
    std::mutex mutex;
    std::condition_variable cv;
    std::thread::id owner;
    unsigned count = 0;
    // Used only by the owning thread while it takes or drops the file lock.
    int fd = -1;
    std::string path;
};

}  // namespace detail

namespace {

using detail::NamedMutexState;

std::string FileNameFor(std::string name) {
    for (std::string_view prefix : {"Global\\", "Local\\"}) {
        if (StartsWithNoCase(name, prefix)) {
            name.erase(0, prefix.size());
            break;
        }
    }
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    if (name.empty() || name.front() == '.') name.insert(name.begin(), '_');
    return name;
}

std::shared_ptr<NamedMutexState> StateFor(const std::string& fileName) {
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<NamedMutexState>> states;
    std::lock_guard guard(mutex);
    std::weak_ptr<NamedMutexState>& slot = states[fileName];
    std::shared_ptr<NamedMutexState> state = slot.lock();
    if (!state) {
        state = std::make_shared<NamedMutexState>(fileName);
        slot = state;
    }
    return state;
}

bool OpenLockFile(NamedMutexState& s) {
    if (s.fd >= 0) return true;
    s.path = RunDirPath(s.fileName + ".lock");
    if (s.path.empty()) {
        PlatformLog('E', "Named mutex %s: no runtime folder", s.fileName.c_str());
        return false;
    }
    // Made 0660 whatever the maker's umask: a desktop user's program may take the mutex
    // first, and a lock file closed to the group would shut the engine out of it.
    int fd = OpenGroupFile(s.path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    // A lock file another user created may only be readable to us; flock needs no more.
    if (fd < 0 && errno == EACCES) fd = open(s.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Whose file shuts this program out (a lock an earlier version made of a desktop
        // user's umask outlives an upgrade until the next boot) and what to do about it.
        const std::string fault = GroupFileFault(s.path, errno);
        PlatformLog('E', "Named mutex %s: cannot open %s", s.fileName.c_str(), fault.c_str());
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        PlatformLog('E', "Named mutex %s: %s is not a regular file", s.fileName.c_str(),
                    s.path.c_str());
        close(fd);
        return false;
    }
    s.fd = fd;
    return true;
}

bool TakeFileLock(NamedMutexState& s, int64_t deadline) {
    if (!OpenLockFile(s)) return false;
    if (deadline < 0) {
        while (flock(s.fd, LOCK_EX) != 0) {
            if (errno != EINTR) return false;
        }
        return true;
    }
    // flock has no timeout: try, then look again after a short real pause.
    int pauseUs = 500;
    for (;;) {
        if (flock(s.fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) {
            PlatformLog('E', "Named mutex %s: flock failed: %s", s.fileName.c_str(),
                        strerror(errno));
            return false;
        }
        if (NowMs() >= deadline) return false;
        usleep(static_cast<useconds_t>(pauseUs));
        pauseUs = std::min(pauseUs * 2, 10000);
    }
}

}  // namespace

NamedMutex::NamedMutex(std::string name)
    : name_(std::move(name)), state_(StateFor(FileNameFor(name_))) {}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::Lock(int64_t timeoutMs) {
    NamedMutexState& s = *state_;
    const int64_t deadline = DeadlineAfter(timeoutMs);
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(s.mutex);
    if (s.owner == self) {
        ++s.count;
        return true;
    }
    if (!WaitUntil(lock, s.cv, deadline, [&] { return s.count == 0; })) return false;
    s.owner = self;
    s.count = 1;
    lock.unlock();
    bool ok = TakeFileLock(s, timeoutMs == 0 ? NowMs() : deadline);
    lock.lock();
    if (!ok) {
        s.owner = std::thread::id();
        s.count = 0;
        s.cv.notify_one();
    }
    return ok;
}

void NamedMutex::Unlock() {
    NamedMutexState& s = *state_;
    std::lock_guard guard(s.mutex);
    if (s.owner != std::this_thread::get_id() || s.count == 0) {
        PlatformLog('E', "Named mutex %s released by a thread that does not own it", name_.c_str());
        return;
    }
    if (--s.count > 0) return;
    flock(s.fd, LOCK_UN);
    s.owner = std::thread::id();
    s.cv.notify_one();
}

std::string NamedMutex::LockFilePath() const {
    return RunDirPath(state_->fileName + ".lock");
}

}  // namespace platform
