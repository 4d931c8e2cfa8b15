/*
 * Keeps rendered pages in an unnamed temporary file as records behind an 8-byte mark. Each record
 * is a 4-byte little-endian length followed by its bytes, and Append always writes it at end_.
 * Pages record their offsets in offsets_, while values return theirs to the caller. PatchPage
 * overwrites bytes inside a page already written. Reads use pread at stored offsets, so no file
 * position is shared. A failed write raises CDataError, and a read outside the written bytes
 * returns empty.
 */
#include "manager/reports/page_spool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstring>

#include "manager/reports/display_list.h"
#include "manager/reports/new_file.h"
#include "manager/shell/data/data_error.h"

namespace manager::reports {
namespace {

// The system's numbers for a file that cannot be made and a disk that is full.
constexpr long kErrFileAccess = 75;
constexpr long kErrDiskFull = 61;
// The mark is written first, so no record starts below offset 8. That is why AppendValue never
// returns 0 and ReadRecord rejects smaller offsets.
constexpr char kMagic[8] = {'V', 'N', 'T', 'R', 'S', 'P', 'L', '1'};
// A record: its length (4 bytes, little-endian), then its bytes.
constexpr size_t kLengthBytes = 4;

}  // namespace

CPageSpool::CPageSpool(const std::string& folder)
    : folder_(folder.empty() ? QDir::tempPath().toStdString() : folder) {
    fd_.Reset(MakeUnnamedFile(folder_));
    if (!fd_.Valid()) {
        throw CDataError(
            {kErrFileAccess, kErrorSource,
             "The report's pages cannot be kept in " + folder_ + ": " + std::strerror(errno)});
    }
    WriteAt(0, kMagic, sizeof kMagic);
    end_ = sizeof kMagic;
}

void CPageSpool::WriteAt(uint64_t offset, const void* data, size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // pwrite may take fewer bytes than asked, so the loop resumes where it stopped and retries
        // on EINTR. A write of 0 bytes is reported as ENOSPC.
        const ssize_t n = ::pwrite(fd_.Get(), bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            throw CDataError({kErrDiskFull, kErrorSource,
                              "The report's pages cannot be written to " + folder_ + ": " +
                                  std::strerror(n < 0 ? errno : ENOSPC)});
        }
        bytes += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
}

uint64_t CPageSpool::Append(const QByteArray& record) {
    const uint64_t at = end_;
    const auto length = static_cast<uint32_t>(record.size());
    unsigned char prefix[kLengthBytes];
    for (size_t i = 0; i < kLengthBytes; ++i)
        prefix[i] = static_cast<unsigned char>(length >> (8 * i));
    WriteAt(at, prefix, sizeof prefix);
    WriteAt(at + kLengthBytes, record.constData(), static_cast<size_t>(record.size()));
    // end_ moves only after both writes succeed. After a throw it keeps its old value, so the next
    // Append writes over the partial record.
    end_ = at + kLengthBytes + static_cast<uint64_t>(record.size());
    return at;
}

void CPageSpool::AppendPage(const QByteArray& page) {
    offsets_.push_back(Append(page));
}

uint64_t CPageSpool::AppendValue(const QString& text) {
    return Append(text.toUtf8());
}

void CPageSpool::PatchPage(int page, uint64_t positionInPage, uint64_t value) {
    unsigned char bytes[8];
    EncodeLateValue(value, bytes);
    // The value lands after the page's length prefix. For a page stored at offset 8, position 100
    // is written at file offset 8 + 4 + 100 = 112.
    WriteAt(offsets_.at(static_cast<size_t>(page)) + kLengthBytes + positionInPage, bytes,
            sizeof bytes);
}

QByteArray CPageSpool::ReadRecord(uint64_t offset) const {
    unsigned char prefix[kLengthBytes] = {};
    if (offset < sizeof kMagic || offset + kLengthBytes > end_ ||
        ::pread(fd_.Get(), prefix, sizeof prefix, static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(sizeof prefix)) {
        return {};
    }
    uint32_t length = 0;
    for (size_t i = 0; i < kLengthBytes; ++i) length |= static_cast<uint32_t>(prefix[i]) << (8 * i);
    // An offset that does not start a record can decode any length. One that reaches past end_
    // returns empty instead of reading bytes that were never written.
    if (offset + kLengthBytes + length > end_) return {};
    QByteArray record(static_cast<qsizetype>(length), Qt::Uninitialized);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd_.Get(), record.data() + done, length - done,
                                  static_cast<off_t>(offset + kLengthBytes + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {};
        done += static_cast<size_t>(n);
    }
    return record;
}

QByteArray CPageSpool::ReadPage(int page) const {
    if (page < 0 || page >= PageCount()) return {};
    return ReadRecord(offsets_[static_cast<size_t>(page)]);
}

QString CPageSpool::ReadValue(uint64_t offset) const {
    return QString::fromUtf8(ReadRecord(offset));
}

}  // namespace manager::reports
