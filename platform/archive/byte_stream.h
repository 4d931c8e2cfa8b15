#pragma once
// The byte streams an archive runs on: a file or a block of memory.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class ByteStream {
public:
    virtual ~ByteStream() = default;
    // Reads up to n bytes; fewer only at the end of the data. Throws ArchiveError on an I/O error.
    virtual size_t Read(void* buffer, size_t n) = 0;
    // Writes all n bytes or throws ArchiveError.
    virtual void Write(const void* data, size_t n) = 0;
    virtual uint64_t Position() const = 0;
    virtual void Seek(uint64_t position) = 0;
    virtual uint64_t Length() const = 0;
    virtual void Flush() {}
    // The file path and name ("" for memory).
    virtual std::string FilePath() const { return {}; }
    virtual std::string FileName() const { return {}; }
};

class MemoryStream final : public ByteStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<uint8_t> data) : data_(std::move(data)) {}
    size_t Read(void* buffer, size_t n) override;
    void Write(const void* data, size_t n) override;
    uint64_t Position() const override { return pos_; }
    void Seek(uint64_t position) override;
    uint64_t Length() const override { return data_.size(); }
    const std::vector<uint8_t>& Data() const { return data_; }
    std::vector<uint8_t> TakeData();

private:
    std::vector<uint8_t> data_;
    size_t pos_ = 0;
};

class FileStream final : public ByteStream {
public:
    enum class Mode { Read, Write /* create or truncate */, ReadWrite };
    // nullptr on failure, with errno's text in error when given; errno is
    // left as the failed open set it.
    static std::unique_ptr<FileStream> Open(const std::string& path, Mode mode,
                                            std::string* error = nullptr);
    ~FileStream() override;
    size_t Read(void* buffer, size_t n) override;
    void Write(const void* data, size_t n) override;
    uint64_t Position() const override;
    void Seek(uint64_t position) override;
    uint64_t Length() const override;
    void Flush() override;
    // Flushes and closes; throws ArchiveError when buffered data cannot be written.
    void Close();
    std::string FilePath() const override { return path_; }
    std::string FileName() const override;

private:
    FileStream(std::FILE* file, std::string path) : file_(file), path_(std::move(path)) {}
    std::FILE* file_;
    std::string path_;
};

}  // namespace platform
