/*
 * Builds user-facing texts about file ownership and refused access. Name lookups use the reentrant
 * passwd and group calls through WithEntryBuffer and fall back to numbers. WhyCannotOpen tries the
 * open, then follows links and walks the folders of the path for the first one without search
 * right. GroupPart adds why the user lacks a group whose bits would admit them, and GroupFileFault
 * words the same facts in the bracketed fault-line form.
 */
#include "platform/fs/file_owner.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform {

namespace {

// Calls lookup(buffer) with a growing buffer while the entry does not fit.
template <class Lookup>
bool WithEntryBuffer(Lookup&& lookup) {
    // The sizes tried are 16384, 65536, 262144 and 1048576 bytes. Only ERANGE moves on to a larger
    // buffer, and true means the lookup returned 0.
    for (size_t size = 16384; size <= (1u << 20); size *= 4) {
        std::vector<char> buffer(size);
        const int rc = lookup(buffer);
        if (rc != ERANGE) return rc == 0;
    }
    return false;
}

// Whether the group database lists the user in the group: as its primary group or
// among the group's members.
bool ListedInGroup(uid_t uid, const std::string& user, gid_t gid) {
    bool listed = false;
    WithEntryBuffer([&](std::vector<char>& buffer) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == 0 && found && found->pw_gid == gid) listed = true;
        return rc;
    });
    // The group's member list is read only when the passwd entry did not already give the group as
    // primary.
    if (listed) return true;
    WithEntryBuffer([&](std::vector<char>& buffer) {
        group entry{};
        group* found = nullptr;
        const int rc = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == 0 && found && found->gr_mem) {
            for (char** member = found->gr_mem; *member; ++member) {
                if (user == *member) listed = true;
            }
        }
        return rc;
    });
    return listed;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with the symbolic links of its last part followed as far as this process
// may look, made absolute.
std::string FollowedPath(std::string path) {
    // A relative path is made absolute from the working directory; if getcwd fails it stays
    // relative.
    if (path.empty() || path.front() != '/') {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) path = std::string(cwd) + "/" + path;
    }
    // At most eight links are followed, so a loop of links ends. A relative target joins the
    // folder of its link, so /a/b pointing to ../c becomes /a/../c.
    for (int hop = 0; hop < 8; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        char link[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
        if (n <= 0) break;
        const std::string to(link, static_cast<size_t>(n));
        path = to.front() == '/' ? to : FolderOf(path) + "/" + to;
    }
    return path;
}

// ": <why the user lacks the group>" when the group's rights `bits` would let this
// process in and it lacks the group; else "".
std::string GroupPart(const struct stat& st, mode_t bits) {
    // Nothing is added for the file's owner, nor when the group bits lack any asked right. For
    // example, bits 060 on mode 0640 gives "".
    if (st.st_uid == ::geteuid() || (st.st_mode & bits) != bits) return "";
    const std::string absence = GroupAbsence(st.st_gid);
    return absence.empty() ? "" : ": " + absence;
}

}  // namespace

std::string UserName(uid_t uid) {
    std::string name;
    WithEntryBuffer([&](std::vector<char>& buffer) {
        passwd entry{};
        passwd* found = nullptr;
        const int rc = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == 0 && found && found->pw_name) name = found->pw_name;
        return rc;
    });
    return name.empty() ? std::to_string(uid) : name;
}

std::string GroupName(gid_t gid) {
    std::string name;
    WithEntryBuffer([&](std::vector<char>& buffer) {
        group entry{};
        group* found = nullptr;
        const int rc = ::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found);
        if (rc == 0 && found && found->gr_name) name = found->gr_name;
        return rc;
    });
    return name.empty() ? std::to_string(gid) : name;
}

std::string ThisUserName() {
    return UserName(::geteuid());
}

std::string ModeText(mode_t mode) {
    std::string text = S_ISDIR(mode) ? "d" : S_ISLNK(mode) ? "l" : S_ISREG(mode) ? "-" : "?";
    const char* rwx = "rwx";
    for (int who = 0; who < 3; ++who) {
        for (int bit = 0; bit < 3; ++bit) {
            // The mask walks down from 0400 one bit at a time. For example, who 1 and bit 2 give
            // 0400>>5 = 010, group execute.
            const mode_t mask = static_cast<mode_t>(0400 >> (who * 3 + bit));
            text += (mode & mask) ? rwx[bit] : '-';
        }
    }
    // Set-id and sticky bits replace the execute letters at 3, 6 and 9: lower case when execute is
    // set, upper case otherwise, so 04644 reads -rwSr--r--.
    const auto special = [&](size_t at, mode_t bit, char on, char onWithoutX) {
        if (mode & bit) text[at] = text[at] == 'x' ? on : onWithoutX;
    };
    special(3, S_ISUID, 's', 'S');
    special(6, S_ISGID, 's', 'S');
    special(9, S_ISVTX, 't', 'T');
    return text;
}

std::string OwnershipText(const struct stat& st) {
    return "owner " + UserName(st.st_uid) + ", group " + GroupName(st.st_gid) + ", mode " +
           ModeText(st.st_mode);
}

bool InGroup(gid_t gid) {
    if (gid == ::getegid()) return true;
    // The first call only counts the groups. The second fills the vector, and only its first got
    // entries are searched in case the list shrank.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

std::string GroupAbsence(gid_t gid) {
    if (InGroup(gid)) return "";
    const uid_t uid = ::geteuid();
    const std::string user = UserName(uid);
    const std::string name = GroupName(gid);
    // A user the database lists while the process lacks the group means the session's group list
    // predates that entry.
    if (ListedInGroup(uid, user, gid))
        return "user " + user + " was added to group " + name +
               " and has not logged in again since";
    return "user " + user + " is not in group " + name;
}

std::string WhyCannotOpen(const std::string& path, bool forWriting) {
    // O_NONBLOCK and O_NOCTTY keep the probe from blocking on a FIFO or taking a terminal; a
    // successful open means there is nothing to explain.
    const int fd =
        ::open(path.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    const int error = errno;
    // Only a refusal is traced further; any other errno is reported as the system's text.
    if (error != EACCES && error != EPERM) return std::strerror(error);
    const std::string target = FollowedPath(path);
    // The first folder on the way this user may not pass.
    for (size_t slash = target.find('/', 1); slash != std::string::npos;
         slash = target.find('/', slash + 1)) {
        // Each prefix up to a slash is a folder on the way, so /srv/a/f tests /srv then /srv/a.
        // The first one without search right for the effective ids is reported with group bit 010.
        const std::string folder = target.substr(0, slash);
        if (::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0) continue;
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0) break;
        return "folder " + folder + " (" + OwnershipText(st) + ") is closed to user " +
               ThisUserName() + GroupPart(st, 010);
    }
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return std::strerror(error);
    return "file " + target + " (" + OwnershipText(st) + ") cannot be " +
           (forWriting ? "written" : "read") + " by user " + ThisUserName() +
           GroupPart(st, forWriting ? 060 : 040);
}

namespace {

// "owner[alice] group[vantor] mode[-rw-r--r--]".
std::string Ownership(const struct stat& st) {
    return "owner[" + UserName(st.st_uid) + "] group[" + GroupName(st.st_gid) + "] mode[" +
           ModeText(st.st_mode) + "]";
}

}  // namespace

// A remedy is offered only for a refusal of an existing regular file, and it names the group of
// that file's folder.
std::string GroupFileRemedy(const std::string& path, int error) {
    if (error != EACCES && error != EPERM) return "";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
    struct stat folder {};
    if (::stat(FolderOf(path).c_str(), &folder) != 0) return "";
    return "make it group " + GroupName(folder.st_gid) + ", mode 0660";
}

std::string GroupFileFault(const std::string& path, int error, std::string_view cause) {
    const std::string why = cause.empty() ? std::string(std::strerror(error)) : std::string(cause);
    const std::string user = "user[" + ThisUserName() + "]";
    struct stat st {};
    // The text takes one of three forms by what exists: the file with its ownership and remedy,
    // else a missing file with its folder's ownership, else just the path, user and cause.
    if (::stat(path.c_str(), &st) == 0) {
        const std::string remedy = GroupFileRemedy(path, error);
        return "File[" + path + "] " + Ownership(st) + " " + user + " -> " + why +
               (remedy.empty() ? "" : " -> " + remedy);
    }
    const std::string folder = FolderOf(path);
    if (::stat(folder.c_str(), &st) == 0) {
        return "File[" + path + "] missing, folder[" + folder + "] " + Ownership(st) + " " + user +
               " -> " + why;
    }
    return "File[" + path + "] " + user + " -> " + why;
}

}  // namespace platform
