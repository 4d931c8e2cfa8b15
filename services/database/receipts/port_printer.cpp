/*
 * Writes a receipt to a serial or parallel device. The port name is mapped to a device path, the
 * device is opened non-blocking and a tty's output processing is turned off. The text is then cut
 * at its first zero byte, each LF gets a CR before it, and WriteAll pushes it out while watching
 * the stop event. Errors come back as the cause numbers of FileErrorCause, whose texts
 * FileErrorCauseText gives.
 */
#include "services/database/receipts/port_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "platform/fs/unique_fd.h"
#include "platform/serial/port_map.h"
#include "platform/sync/event.h"

namespace receipts {
namespace {

// How long a blocked write waits before it looks at the stop event again.
constexpr int kStopPollMs = 50;

// Loops until every byte is written, since write may take only part. EINTR retries at once, a zero
// return or EAGAIN checks the stop event and then polls up to kStopPollMs for room, and any other
// errno is handed back in err.
bool WriteAll(int fd, std::string_view data, platform::Event* stop, int* err) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) {
            *err = errno;
            return false;
        }
        if (stop && stop->IsSet()) {
            *err = EIO;
            return false;
        }
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, kStopPollMs);
    }
    return true;
}

}  // namespace

// The index is the cause number FileErrorCause gives; anything outside 0..13 gets the unknown
// text.
const char* FileErrorCauseText(int cause) {
    static const char* const kTexts[] = {
        "No error",
        "Unspecified error",
        "The file could not be located",
        "All or part of the path is invalid.",
        "The permitted number of open files was exceeded.",
        "The file could not be accessed.",
        "There was an attempt to use an invalid file handle.",
        "The current working directory cannot be removed.",
        "There are no more directory entries.",
        "There was an error trying to set the file pointer.",
        "There was a hardware error.",
        "Sharing violation.",
        "There was an attempt to lock a region that was already locked.",
        "Printer is offline, out of paper, not connected or similar",
    };
    if (cause < 0 || cause >= static_cast<int>(std::size(kTexts))) return "Unknown error occurred.";
    return kTexts[cause];
}

// Maps errno values onto the table's indexes; 7, 8 and 12 are never returned, and any unlisted
// errno gives 1. Example: EPIPE gives 13, whose text is the printer-offline line.
int FileErrorCause(int err) {
    switch (err) {
        case 0: return 0;
        case ENOENT: return 2;
        case ENOTDIR:
        case ENAMETOOLONG: return 3;
        case EMFILE:
        case ENFILE: return 4;
        case EACCES:
        case EPERM:
        case EROFS: return 5;
        case EBADF: return 6;
        case ESPIPE: return 9;
        case EIO:
        case ENXIO:
        case ENODEV: return 10;
        case EBUSY: return 11;
        case ENOSPC:
        case EPIPE: return 13;
        default: return 1;
    }
}

PortWriteResult WriteReceiptToPort(const std::string& port, std::string_view text, const std::string& systemIni,
                                   platform::Event* stop) {
    const auto device = platform::ResolvePortDevice(port, systemIni);
    if (!device) return {PortWriteResult::kNotFound, 0};
    // O_NONBLOCK keeps a stalled device from hanging write, so WriteAll gets EAGAIN and can look
    // at the stop event. Early returns from here on close the descriptor through UniqueFd.
    platform::UniqueFd fd(::open(device->device.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) return {PortWriteResult::kNotFound, 0};
    termios tio{};
    if (::isatty(fd.Get()) && ::tcgetattr(fd.Get(), &tio) == 0) {
        // The line ends are ours to write; the tty must not add to them.
        tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ::tcsetattr(fd.Get(), TCSANOW, &tio);
    }
    const size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Example: "A\nB" becomes "A\r\nB"; a CR already in the text is kept, so "\r\n" becomes
    // "\r\r\n".
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    int err = 0;
    if (!WriteAll(fd.Get(), out, stop, &err)) return {PortWriteResult::kFileError, FileErrorCause(err)};
    // Release hands the descriptor over so UniqueFd does not close it again. A failed close is
    // reported, except EINTR, which counts as done.
    if (::close(fd.Release()) != 0 && errno != EINTR) return {PortWriteResult::kFileError, FileErrorCause(errno)};
    return {};
}

}  // namespace receipts
