/*
 * WriteAll and WriteAllAt share one loop that repeats write or pwrite until every byte is taken,
 * going on after EINTR. ReadAll reads into a stack buffer until end of file.
 */
#include "platform/fs/fd_io.h"

#include <errno.h>
#include <unistd.h>

namespace platform {

namespace {

// offset < 0: write at the file offset.
bool Write(int fd, const void* data, size_t size, long long offset) {
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        // With an offset, each pwrite starts at offset plus what is done, so a short write resumes
        // where it stopped: 10 bytes at 100 with 4 taken next writes 6 at 104.
        const ssize_t n = offset < 0 ? ::write(fd, p + done, size - done)
                                     : ::pwrite(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {  // nothing taken: it would never end
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) { return Write(fd, data, size, -1); }

bool WriteAllAt(int fd, const void* data, size_t size, long long offset) {
    // A negative offset is clamped to 0 so it never selects the plain write path in Write.
    return Write(fd, data, size, offset < 0 ? 0 : offset);
}

bool ReadAll(int fd, std::string& out) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        out.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace platform
