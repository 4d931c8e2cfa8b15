#include "tools/cachefile/cache_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/fs/append_guard.h"
#include "platform/fs/fd_io.h"
#include "platform/fs/file_owner.h"
#include "platform/fs/folder_access.h"
#include "platform/fs/group_file.h"
#include "platform/fs/paths.h"
#include "platform/sync/named_mutex.h"
#include "support/module_paths.h"
#include "support/msg_error.h"
#include "tools/cachefile/cache_module.h"
#include "tools/cachefile/cache_path.h"
#include "tools/cachefile/cache_test_hooks.h"

namespace cachefile {

namespace {

struct Hooks {
    std::mutex mutex;
    std::function<void(const std::string&)> beforeReplace;
    bool noNewFile = false;
    int tempFileError = 0;
    bool syncFails = false;
};

Hooks& TestHooks() {
    static Hooks hooks;
    return hooks;
}

platform::NamedMutex& CacheMutex() {
    static platform::NamedMutex mutex(kCacheMutexName);
    return mutex;
}

struct PathState {
    std::mutex mutex;
    std::string path;
};

PathState& CachePathState() {
    static PathState state;
    return state;
}

[[noreturn]] void ThrowFileError(const char* what, const std::string& path) {
    throw support::MsgError(std::string(what) + " [" + path + "]: " + std::strerror(errno));
}

void WriteAll(int fd, std::string_view data, const std::string& path) {
    if (!platform::WriteAll(fd, data)) ThrowFileError("Could not write", path);
}

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string content;
    for (const auto& l : lines) {
        content += l;
        content += "\r\n";
    }
    return content;
}

// The folder part of path; "." for a bare file name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// Where the content lives: a cache path that is a symbolic link is replaced at its target.
std::string RealTarget(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
    return path;
}

class TempFile {
public:
    ~TempFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    enum Outcome { kMade, kNotMade, kGroupNotKept };
    // A new file beside target with target's mode and group. kNotMade (errno set) when none
    // can be made, kGroupNotKept when it cannot have target's group.
    Outcome Create(const std::string& target, const struct stat& like) {
        int error;
        {
            std::lock_guard lock(TestHooks().mutex);
            error = TestHooks().tempFileError;
        }
        if (error != 0) {
            errno = error;
            return kNotMade;
        }
        const std::string name(platform::FileNamePart(target));
        std::string pattern = FolderOf(target) + "/." + name + ".XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) return kNotMade;
        path_ = pattern;
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return kNotMade;
        // A file of another group would shut out the other users of the cache.
        if (st.st_gid != like.st_gid && ::fchown(fd_, static_cast<uid_t>(-1), like.st_gid) != 0)
            return kGroupNotKept;
        return ::fchmod(fd_, like.st_mode & 07777) == 0 ? kMade : kNotMade;
    }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    void Committed() { path_.clear(); }

private:
    int fd_ = -1;
    std::string path_;
};

// Whether a new file can be made beside path, which the suites can deny.
bool CanMakeFileBeside(const std::string& path) {
    {
        std::lock_guard lock(TestHooks().mutex);
        if (TestHooks().noNewFile) return false;
    }
    return platform::FolderTakesNewFile(path);
}

// fdatasync, which the suites can make fail.
bool Sync(int fd) {
    {
        std::lock_guard lock(TestHooks().mutex);
        if (TestHooks().syncFails) {
            errno = EIO;
            return false;
        }
    }
    return ::fdatasync(fd) == 0;
}

// A failed append, its line cut from the file again; a cut that failed as well is named too,
// since the file then holds what the caller is told was not written.
[[noreturn]] void ThrowAppendFailure(platform::AppendGuard& append, const std::string& path) {
    const int failure = errno;
    std::string text = "Could not write [" + path + "]: " + std::strerror(failure);
    if (!append.CutBack()) {
        text += "; could not cut it back to " + std::to_string(append.Length()) +
                " bytes: " + std::strerror(errno);
    }
    throw support::MsgError(text);
}

void SyncFolderOf(const std::string& path) {
    const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

void InitCacheMutex() {
    CacheMutex();
}

void SetCachePath(std::string path) {
    auto& state = CachePathState();
    std::lock_guard lock(state.mutex);
    state.path = std::move(path);
}

std::string GetCachePath() {
    auto& state = CachePathState();
    std::lock_guard lock(state.mutex);
    return state.path;
}

namespace test_hooks {

void SetBeforeReplace(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(TestHooks().mutex);
    TestHooks().beforeReplace = std::move(hook);
}

void SetFolderTakesNoNewFile(bool noNewFile) {
    std::lock_guard lock(TestHooks().mutex);
    TestHooks().noNewFile = noNewFile;
}

void SetTempFileError(int error) {
    std::lock_guard lock(TestHooks().mutex);
    TestHooks().tempFileError = error;
}

void SetSyncFails(bool fails) {
    std::lock_guard lock(TestHooks().mutex);
    TestHooks().syncFails = fails;
}

}  // namespace test_hooks

CCacheFile::CCacheFile() : locked_(CacheMutex().Lock(platform::kInfinite)) {}

CCacheFile::~CCacheFile() {
    // Closed before the lock goes, so the next holder never finds the file still taken.
    Close();
    if (locked_) CacheMutex().Unlock();
}

bool CCacheFile::OpenCache() {
    Close();
    if (!locked_) return false;
    path_ = GetCachePath();
    if (path_.empty()) path_ = DefaultCachePath(support::ThisModulePath());
    // The driver in the engine, the emulator and the editor of every desktop user share it.
    const int fd = platform::OpenGroupFile(path_, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        openError_ = errno;
        return false;
    }
    // No share mode on Linux: the exclusive open is an exclusive lock on the open file.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        openError_ = errno;
        ::close(fd);
        return false;
    }
    openError_ = 0;
    fd_ = fd;
    return true;
}

std::string CCacheFile::OpenFault() const {
    if (openError_ == 0) return "";
    return platform::GroupFileFault(
        path_, openError_, openError_ == EWOULDBLOCK ? "held open by another program" : "");
}

void CCacheFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    bufferPos_ = 0;
    eof_ = false;
}

bool CCacheFile::ReadLine(std::string& line) {
    line.clear();
    bool any = false;
    for (;;) {
        if (bufferPos_ == buffer_.size()) {
            if (eof_) break;
            buffer_.resize(64 * 1024);
            bufferPos_ = 0;
            ssize_t n;
            do {
                n = ::read(fd_, buffer_.data(), buffer_.size());
            } while (n < 0 && errno == EINTR);
            if (n < 0) {
                buffer_.clear();
                ThrowFileError("Could not read", path_);
            }
            buffer_.resize(static_cast<size_t>(n));
            if (n == 0) {
                eof_ = true;
                break;
            }
        }
        any = true;
        const size_t lf = buffer_.find('\n', bufferPos_);
        if (lf == std::string::npos) {
            line.append(buffer_, bufferPos_, std::string::npos);
            bufferPos_ = buffer_.size();
            continue;
        }
        line.append(buffer_, bufferPos_, lf - bufferPos_);
        bufferPos_ = lf + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

std::vector<std::string> CCacheFile::ReadAllLines() {
    if (::lseek(fd_, 0, SEEK_SET) < 0) ThrowFileError("Could not read", path_);
    buffer_.clear();
    bufferPos_ = 0;
    eof_ = false;
    std::vector<std::string> lines;
    std::string line;
    while (ReadLine(line)) lines.push_back(line);
    return lines;
}

void CCacheFile::AppendLine(std::string_view line) {
    // Whole and on disk, or not in the file at all: the driver that gets 0 tries again, and
    // half a line would read as a record that can be neither listed nor deleted.
    platform::AppendGuard append(fd_);
    const off_t size = static_cast<off_t>(append.Length());
    if (size < 0) ThrowFileError("Could not write", path_);
    std::string data;
    if (size > 0) {
        char last = '\n';
        if (::pread(fd_, &last, 1, size - 1) != 1) ThrowFileError("Could not read", path_);
        if (last != '\n') data = "\r\n";  // a last line without an end must stay a line
    }
    data.append(line);
    data += "\r\n";
    const bool written = platform::WriteAll(fd_, data) && Sync(fd_);
    if (!written) ThrowAppendFailure(append, path_);
    append.Keep();
}

void CCacheFile::Rewrite(const std::vector<std::string>& lines) {
    const std::string content = JoinLines(lines);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) ThrowFileError("Could not read", path_);
    const std::string target = RealTarget(path_);
    // Only where no file can be made beside it is the file written in place.
    if (!CanMakeFileBeside(target)) {
        RewriteInPlace(content);
        return;
    }
    TempFile temp;
    switch (temp.Create(target, st)) {
        case TempFile::kMade:
            break;
        case TempFile::kGroupNotKept:
            RewriteInPlace(content);
            return;
        case TempFile::kNotMade:
            ThrowFileError("Could not create a file beside", target);
    }
    WriteAll(temp.Fd(), content, temp.Path());
    if (::fsync(temp.Fd()) != 0) ThrowFileError("Could not write", temp.Path());
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard lock(TestHooks().mutex);
        hook = TestHooks().beforeReplace;
    }
    if (hook) hook(temp.Path());
    if (::rename(temp.Path().c_str(), target.c_str()) != 0) {
        ThrowFileError("Could not replace", target);
    }
    temp.Committed();
    SyncFolderOf(target);
    Close();
}

void CCacheFile::RewriteInPlace(const std::string& content) {
    // The new content over the old, and only then the file shortened: a failure or a crash
    // on the way leaves too much rather than nothing.
    if (!platform::WriteAllAt(fd_, content.data(), content.size(), 0) ||
        ::ftruncate(fd_, static_cast<off_t>(content.size())) != 0 || ::fsync(fd_) != 0)
        ThrowFileError("Could not write", path_);
    Close();
}

}  // namespace cachefile
