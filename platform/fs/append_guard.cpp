/*
 * Notes the file length at construction, and unless Keep is called first, truncates back to it in
 * the destructor or in an explicit CutBack. Either call sets done_, so the destructor cuts only
 * once.
 */
#include "platform/fs/append_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

AppendGuard::AppendGuard(int fd) : fd_(fd), length_(::lseek(fd, 0, SEEK_END)) {}

AppendGuard::~AppendGuard() {
    if (!done_) CutBack();
}

void AppendGuard::Keep() {
    done_ = true;
}

bool AppendGuard::CutBack() {
    done_ = true;
    if (length_ < 0) return true;
    // The caller's errno is saved so that a cut that works leaves the original failure to be
    // reported.
    const int failure = errno;
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = failure;
        return true;
    }
    if (::ftruncate(fd_, static_cast<off_t>(length_)) != 0 ||
        ::lseek(fd_, static_cast<off_t>(length_), SEEK_SET) != static_cast<off_t>(length_))
        return false;
    errno = failure;
    return true;
}

}  // namespace platform
