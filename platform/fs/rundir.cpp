#include "platform/fs/rundir.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/fs/file_owner.h"
#include "platform/fs/unique_fd.h"
#include "platform/log/log_hook.h"

namespace platform {
namespace {

constexpr const char* kSystemRunDir = "/run/vantor";

std::string EnvOrEmpty(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// Opens the folder itself, never a symbolic link in its place.
UniqueFd OpenFolder(const std::string& path, struct stat& st, std::string& why) {
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Valid()) {
        why = errno == ELOOP || errno == ENOTDIR ? "a symbolic link or not a folder"
                                                 : strerror(errno);
    } else if (fstat(fd.Get(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        why = "not a folder";
        fd.Reset();
    }
    return fd;
}

// A folder shared by the programs of the PC: an absolute path to a real
// directory (not a symbolic link), not world-writable, that we can create files in.
bool UsableSharedDir(const std::string& path, std::string& why) {
    if (path.empty() || path.front() != '/') {
        why = "not an absolute path";
        return false;
    }
    struct stat st {};
    UniqueFd fd = OpenFolder(path, st, why);
    if (!fd.Valid()) return false;
    if (st.st_mode & S_IWOTH) {
        why = "world-writable";
        return false;
    }
    if (faccessat(fd.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        why = strerror(errno);
        return false;
    }
    return true;
}

// The per-user folder: ours alone, mode 0700.
bool UsablePrivateDir(const std::string& path, std::string& why) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        why = strerror(errno);
        return false;
    }
    struct stat st {};
    UniqueFd fd = OpenFolder(path, st, why);
    if (!fd.Valid()) return false;
    if (st.st_uid != geteuid()) {
        why = "owned by another user";
        return false;
    }
    if (st.st_mode & (S_IRWXG | S_IRWXO)) {
        why = "open to other users";
        return false;
    }
    return true;
}

struct Resolution {
    std::string dir;
    std::string report;  // why the shared folders were passed over; "" when the first choice held
};

Resolution Resolve() {
    Resolution r;
    std::string why;
    std::string configured = EnvOrEmpty("VANTOR_RUNDIR");
    if (!configured.empty()) {
        configured = StripTrailingSlashes(configured);
        // A configured folder that does not exist yet is created for the group.
        if (configured.front() == '/' && mkdir(configured.c_str(), 0770) == 0) {
            PlatformLog('.', "Runtime folder %s created", configured.c_str());
        }
        if (UsableSharedDir(configured, why)) {
            r.dir = configured;
            return r;
        }
        r.report = "VANTOR_RUNDIR " + configured + " unusable (" + why + "); ";
    }
    if (UsableSharedDir(kSystemRunDir, why)) {
        r.dir = kSystemRunDir;
        return r;
    }
    r.report += std::string(kSystemRunDir) + " unusable (" + why + ")";
    std::string xdg = StripTrailingSlashes(EnvOrEmpty("XDG_RUNTIME_DIR"));
    if (xdg.empty() || xdg.front() != '/') {
        r.report += "; XDG_RUNTIME_DIR not set";
        return r;
    }
    std::string personal = xdg + "/vantor";
    if (UsablePrivateDir(personal, why)) {
        r.dir = personal;
        return r;
    }
    r.report += "; " + personal + " unusable (" + why + ")";
    return r;
}

}  // namespace

std::string SharedRunDirRefusal() {
    std::string dir = EnvOrEmpty("VANTOR_RUNDIR");
    dir =
        dir.empty() || dir.front() != '/' ? std::string(kSystemRunDir) : StripTrailingSlashes(dir);
    if (faccessat(AT_FDCWD, dir.c_str(), X_OK, AT_EACCESS) == 0) return "";
    if (errno != EACCES && errno != EPERM) return "";
    // Told as for a file in it: the folder on the way that is closed, its owner, group and
    // mode, and why the user lacks its group.
    return "the runtime folder " + dir + " cannot be used: " + WhyCannotOpen(dir + "/.");
}

std::string ResolveRunDir() {
    return Resolve().dir;
}

std::string RunDir() {
    static std::mutex mutex;
    static std::map<std::string, std::string> cache;
    std::string key = EnvOrEmpty("VANTOR_RUNDIR") + '\n' + EnvOrEmpty("XDG_RUNTIME_DIR");
    std::lock_guard guard(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    Resolution r = Resolve();
    if (r.dir.empty()) {
        PlatformLog('E', "No runtime folder: %s", r.report.c_str());
    } else if (!r.report.empty()) {
        PlatformLog('W', "Runtime folder: %s; using %s", r.report.c_str(), r.dir.c_str());
    }
    cache.emplace(key, r.dir);
    return r.dir;
}

std::string RunDirPath(std::string_view name) {
    std::string dir = RunDir();
    if (dir.empty()) return dir;
    dir += '/';
    dir += name;
    return dir;
}

}  // namespace platform
