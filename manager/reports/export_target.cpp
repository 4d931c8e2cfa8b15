/*
 * Opens the export's target in one of three ways and commits it. An existing file that is not
 * regular is truncated and written straight through. For anything else a FileReplacement checks
 * the target. If the folder takes no new file, the pages go to an unnamed temporary file and are
 * copied over the earlier file at Commit. Otherwise they go to a new file beside the target, and
 * PutInPlace moves it over the target. CCheckedFile passes every write to the descriptor and keeps
 * the first errno, and Commit reports that errno, or the first later step that fails, as
 * CDataError.
 */
#include "manager/reports/export_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <algorithm>
#include <cerrno>

#include "manager/reports/new_file.h"
#include "manager/shell/data/data_error.h"
#include "platform/fs/fd_io.h"
#include "platform/fs/folder_access.h"

namespace manager::reports {
namespace {

constexpr long kErrFileAccess = 75;
constexpr long kErrDiskFull = 61;

}  // namespace

qint64 CCheckedFile::writeData(const char* data, qint64 size) {
    qint64 done = 0;
    // The loop covers partial writes, and an EINTR with nothing written tries again. Once error_
    // is set, every later write returns -1 at once.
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
    // On success the whole size is reported, even when it took several writes.
    return error_ != 0 ? -1 : size;
}

CExportTarget::CExportTarget(const std::string& path) : path_(path) {
    struct stat info {};
    // A path that stat cannot read, or a regular file, goes the replacement way. Only an existing
    // file that is not regular is written through.
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        way_ = CWay::Through;
        file_.Reset(::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
        if (!file_.Valid()) Fail(kErrFileAccess, " cannot be written: ", errno);
    } else {
        place_.emplace(path);
        if (place_->Refusal() != 0) Fail(kErrFileAccess, " cannot be written: ", place_->Refusal());
        const std::string& target = place_->Path();
        // way_ stays Beside for a target that did not exist, or whose folder takes a new file.
        if (place_->Existed() && !platform::FolderTakesNewFile(target)) {
            way_ = CWay::Copied;
            earlier_.Reset(::open(target.c_str(), O_WRONLY | O_CLOEXEC));
            if (!earlier_.Valid()) Fail(kErrFileAccess, " cannot be written: ", errno);
            const std::string folder = QDir::tempPath().toStdString();
            file_.Reset(MakeUnnamedFile(folder));
            if (!file_.Valid()) {
                Fail(kErrFileAccess, " cannot be written: no temporary file in " + folder + ": ",
                     errno);
            }
        } else {
            // beside_ is passed to MakeNewFile. Discard unlinks whatever name it holds.
            file_.Reset(MakeNewFile(target, beside_));
            if (!file_.Valid()) Fail(kErrFileAccess, " cannot be written: ", errno);
        }
    }
    // Every way ends here with file_ as the device's descriptor; each Fail above throws before
    // this line.
    device_.SetDescriptor(file_.Get());
}

CExportTarget::~CExportTarget() {
    Discard();
}

void CExportTarget::Fail(long number, const std::string& what, int error) {
    throw CDataError(
        {number, kErrorSource, "The PDF file " + path_ + what + SystemErrorText(error)});
}

// Closes both descriptors and unlinks any beside name. The destructor calls it, so after a
// successful Commit there is nothing left for it to undo.
void CExportTarget::Discard() {
    file_.Reset();
    earlier_.Reset();
    if (!beside_.empty()) ::unlink(beside_.c_str());
    beside_.clear();
}

int CExportTarget::CopyOverEarlier() {
    // The end offset gives the new file's size. pread reads at explicit offsets, so the
    // descriptor's position does not matter.
    const off_t size = ::lseek(file_.Get(), 0, SEEK_END);
    if (size < 0) return errno;
    const int fd = earlier_.Get();
    // Room for all of it first, where the file system can promise it: a disk too full for
    // the new file then leaves the earlier one as it was.
    if (size > 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        return errno;
    }
    static constexpr size_t kChunk = 64 * 1024;
    std::string chunk(kChunk, '\0');
    for (off_t at = 0; at < size;) {
        const ssize_t got = ::pread(file_.Get(), chunk.data(),
                                    static_cast<size_t>(std::min<off_t>(size - at, kChunk)), at);
        // An interrupted read tries again. A read of 0 before the size is reached is reported as
        // EIO.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return got < 0 ? errno : EIO;
        if (!platform::WriteAllAt(fd, chunk.data(), static_cast<size_t>(got), at)) return errno;
        at += got;
    }
    // ftruncate drops whatever part of a longer earlier file lies beyond the new size. fsync gets
    // the copy to the disk before success is returned.
    if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0) return errno;
    return 0;
}

void CExportTarget::Commit() {
    int error = device_.Error();
    // The steps stop at the first errno: the device's write error, then the copy or the adoption,
    // then fsync, then close.
    if (error == 0 && way_ == CWay::Copied) error = CopyOverEarlier();
    if (error == 0 && way_ == CWay::Beside) error = place_->Adopt(file_.Get());
    // A file system may tell a full disk only as the data reaches it.
    if (error == 0 && way_ == CWay::Beside && ::fsync(file_.Get()) != 0) error = errno;
    if (error == 0 && way_ == CWay::Copied && ::close(earlier_.Release()) != 0 && errno != EINTR)
        error = errno;
    // On the Copied way file_ is still open here, and the Reset below closes it.
    if (error == 0 && way_ != CWay::Copied && ::close(file_.Release()) != 0 && errno != EINTR)
        error = errno;
    if (error != 0) {
        // Discard runs before Fail throws, so no descriptor or beside file outlives the failure.
        Discard();
        Fail(kErrDiskFull, " could not be written whole: ", error);
    }
    file_.Reset();
    if (way_ == CWay::Beside) {
        // Only the Beside way renames, and only once the new file is whole and closed. A Through
        // or Copied target is already in place.
        error = place_->PutInPlace(beside_);
        if (error != 0) {
            Discard();
            Fail(kErrFileAccess, " cannot be written: ", error);
        }
        beside_.clear();
    }
}

}  // namespace manager::reports
