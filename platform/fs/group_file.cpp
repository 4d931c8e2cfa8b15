#include "platform/fs/group_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int OpenGroupFile(const std::string& path, int flags, bool* made) {
    if (made) *made = false;
    flags &= ~(O_CREAT | O_EXCL | O_TRUNC);
    // Two rounds: a file another process makes between the two opens is opened as theirs.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), flags);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0660);
        if (fd >= 0) {
            // Where modes cannot be set (a foreign file system) the file is used as made.
            (void)::fchmod(fd, 0660);
            if (made) *made = true;
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace platform
