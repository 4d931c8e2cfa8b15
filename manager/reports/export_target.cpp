#include "manager/reports/export_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "manager/reports/new_file.h"
#include "manager/shell/data/data_error.h"
#include "platform/fs/folder_access.h"

namespace manager::reports {
namespace {

constexpr long kErrFileAccess = 75;
constexpr long kErrDiskFull = 61;

}  // namespace

qint64 CCheckedFile::writeData(const char* data, qint64 size) {
    qint64 done = 0;
    while (done < size && error_ == 0) {
        const ssize_t written = ::write(fd_, data + done, static_cast<size_t>(size - done));
        if (written > 0) {
            done += written;
        } else if (written < 0 && errno != EINTR) {
            error_ = errno;
        } else if (written == 0) {
            error_ = EIO;  // a file that takes nothing and says nothing
        }
    }
    return error_ != 0 ? -1 : size;
}

CExportTarget::CExportTarget(const std::string& path) : path_(path), target_(path) {
    struct stat info {};
    earlier_ = ::stat(path.c_str(), &info) == 0;
    if (earlier_ && !S_ISREG(info.st_mode)) {
        way_ = CWay::Through;
        fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    } else {
        if (earlier_) {
            mode_ = info.st_mode & 07777;
            // A symbolic link stays one: the file it leads to is replaced.
            std::error_code ec;
            const auto resolved = std::filesystem::canonical(path, ec);
            if (!ec) target_ = resolved.string();
        }
        if (earlier_ && !platform::FolderTakesNewFile(target_)) {
            way_ = CWay::InPlace;
            fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        } else {
            fd_ = MakeNewFile(target_, beside_);
        }
    }
    if (fd_ < 0) Fail(kErrFileAccess, " cannot be written: ", errno);
    device_.SetDescriptor(fd_);
}

CExportTarget::~CExportTarget() {
    Discard();
}

void CExportTarget::Fail(long number, const std::string& what, int error) {
    throw CDataError(
        {number, kErrorSource, "The PDF file " + path_ + what + SystemErrorText(error)});
}

void CExportTarget::Discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!beside_.empty()) ::unlink(beside_.c_str());
    beside_.clear();
}

void CExportTarget::Commit() {
    int error = device_.Error();
    // A file system may tell a full disk only as the data reaches it.
    if (error == 0 && way_ != CWay::Through && ::fsync(fd_) != 0) error = errno;
    if (error == 0 && way_ == CWay::Beside && earlier_ && ::fchmod(fd_, mode_) != 0) error = errno;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) {
        Discard();
        Fail(kErrDiskFull, " could not be written whole: ", error);
    }
    if (way_ == CWay::Beside) {
        if (::rename(beside_.c_str(), target_.c_str()) != 0) {
            error = errno;
            Discard();
            Fail(kErrFileAccess, " cannot be written: ", error);
        }
        beside_.clear();
    }
}

}  // namespace manager::reports
