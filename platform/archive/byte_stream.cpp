/*
 * Implements the two stream backends: MemoryStream is a growable byte vector with a cursor, and
 * FileStream wraps a stdio FILE obtained from Open. FileStream turns each stdio failure into an
 * ArchiveError carrying errno and the path, while a short read without a stdio error simply means
 * the end of the data.
 */
#include "platform/archive/byte_stream.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/archive/archive.h"
#include "platform/fs/paths.h"

namespace platform {
namespace {

[[noreturn]] void ThrowIoError(const char* what, const std::string& path) {
    // errno is copied before the message is built, since strerror and the string allocations may
    // change it.
    int err = errno;
    throw ArchiveError(ArchiveError::Cause::Generic,
                       std::string(what) + " error on " + path + ": " + strerror(err), err);
}

}  // namespace

size_t MemoryStream::Read(void* buffer, size_t n) {
    size_t avail = pos_ < data_.size() ? data_.size() - pos_ : 0;
    size_t take = std::min(n, avail);
    if (take) std::memcpy(buffer, data_.data() + pos_, take);
    pos_ += take;
    return take;
}

void MemoryStream::Write(const void* data, size_t n) {
    if (n == 0) return;
    // Writing past the end grows the vector, and resize fills any gap left by seeking beyond the
    // size with zero bytes.
    if (data_.size() < pos_ + n) data_.resize(pos_ + n);
    std::memcpy(data_.data() + pos_, data, n);
    pos_ += n;
}

void MemoryStream::Seek(uint64_t position) {
    pos_ = static_cast<size_t>(position);
}

std::vector<uint8_t> MemoryStream::TakeData() {
    pos_ = 0;
    return std::move(data_);
}

std::unique_ptr<FileStream> FileStream::Open(const std::string& path, Mode mode,
                                             std::string* error) {
    // The trailing e is the glibc close-on-exec flag; ReadWrite uses r+, which needs the file to
    // exist already.
    const char* how = mode == Mode::Read ? "rbe" : mode == Mode::Write ? "wbe" : "r+be";
    std::FILE* f = std::fopen(path.c_str(), how);
    if (!f) {
        if (error) *error = strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<FileStream>(new FileStream(f, path));
}

FileStream::~FileStream() {
    if (file_) std::fclose(file_);
}

size_t FileStream::Read(void* buffer, size_t n) {
    size_t got = std::fread(buffer, 1, n, file_);
    // A short count alone is the end of file; only ferror marks a failure, and clearerr lets the
    // stream be used again after the throw.
    if (got < n && std::ferror(file_)) {
        std::clearerr(file_);
        ThrowIoError("read", path_);
    }
    return got;
}

void FileStream::Write(const void* data, size_t n) {
    if (n && std::fwrite(data, 1, n, file_) != n) {
        std::clearerr(file_);
        ThrowIoError("write", path_);
    }
}

uint64_t FileStream::Position() const {
    off_t pos = ftello(file_);
    return pos < 0 ? 0 : static_cast<uint64_t>(pos);
}

void FileStream::Seek(uint64_t position) {
    if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) ThrowIoError("seek", path_);
}

uint64_t FileStream::Length() const {
    // Buffered writes are pushed out first so that fstat counts them in the size.
    std::fflush(file_);
    struct stat st {};
    if (fstat(fileno(file_), &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}

void FileStream::Flush() {
    if (std::fflush(file_) != 0) ThrowIoError("write", path_);
}

void FileStream::Close() {
    if (!file_) return;
    std::FILE* f = file_;
    // file_ is cleared before fclose, so the destructor never closes it a second time, even when
    // this throws.
    file_ = nullptr;
    if (std::fclose(f) != 0) ThrowIoError("write", path_);
}

std::string FileStream::FileName() const {
    return std::string(FileNamePart(path_));
}

}  // namespace platform
