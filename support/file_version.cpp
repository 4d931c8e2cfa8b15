#include "support/file_version.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "support/module_paths.h"

namespace support {
namespace {

constexpr std::string_view kSectionName = ".vantor_version";
constexpr std::string_view kMagic = "VNTRVER1";
constexpr size_t kRecordSize = 16;  // magic[8] + uint16 parts[4]

// Owns a read-only descriptor; reads are bounds-checked against the file size.
class ElfFile {
public:
    explicit ElfFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            off_t end = ::lseek(fd_, 0, SEEK_END);
            size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
    }
    ~ElfFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ElfFile(const ElfFile&) = delete;
    ElfFile& operator=(const ElfFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    // Reads exactly `count` bytes at `offset`, or fails without reading past the end.
    bool Read(uint64_t offset, uint64_t count, std::vector<uint8_t>& out) const {
        if (offset > size_ || count > size_ - offset) return false;
        out.resize(static_cast<size_t>(count));
        size_t done = 0;
        while (done < out.size()) {
            ssize_t n = ::pread(fd_, out.data() + done, out.size() - done,
                                static_cast<off_t>(offset + done));
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_ = 0;
};

// Explicit little- or big-endian reader over a bounds-checked buffer.
class ByteReader {
public:
    ByteReader(const std::vector<uint8_t>& data, bool bigEndian) : data_(data), big_(bigEndian) {}

    bool Has(size_t offset, size_t count) const {
        return offset <= data_.size() && count <= data_.size() - offset;
    }
    uint64_t Uint(size_t offset, size_t width) const {
        uint64_t v = 0;
        for (size_t i = 0; i < width; ++i) {
            size_t idx = big_ ? offset + i : offset + width - 1 - i;
            v = (v << 8) | data_[idx];
        }
        return v;
    }
    uint16_t U16(size_t offset) const { return static_cast<uint16_t>(Uint(offset, 2)); }
    uint32_t U32(size_t offset) const { return static_cast<uint32_t>(Uint(offset, 4)); }
    uint64_t U64(size_t offset) const { return Uint(offset, 8); }

private:
    const std::vector<uint8_t>& data_;
    bool big_;
};

struct Section {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

constexpr uint32_t kShtNobits = 8;
constexpr uint16_t kShnXindex = 0xFFFF;

std::optional<FileVersion> ReadVersionRecord(const ElfFile& file) {
    std::vector<uint8_t> ident;
    if (!file.Read(0, 16, ident)) return std::nullopt;
    if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') return std::nullopt;
    const bool is64 = ident[4] == 2;
    if (ident[4] != 1 && !is64) return std::nullopt;
    if (ident[5] != 1 && ident[5] != 2) return std::nullopt;
    const bool big = ident[5] == 2;

    std::vector<uint8_t> header;
    if (!file.Read(0, is64 ? 64 : 52, header)) return std::nullopt;
    ByteReader h(header, big);
    const uint64_t shoff = is64 ? h.U64(40) : h.U32(32);
    const uint16_t shentsize = h.U16(is64 ? 58 : 46);
    uint64_t shnum = h.U16(is64 ? 60 : 48);
    uint32_t shstrndx = h.U16(is64 ? 62 : 50);
    const size_t minEntry = is64 ? 64 : 40;
    if (shoff == 0 || shentsize < minEntry) return std::nullopt;

    auto readSection = [&](uint64_t index, Section& s) {
        std::vector<uint8_t> raw;
        if (index > (UINT64_MAX - shoff) / shentsize) return false;
        if (!file.Read(shoff + index * shentsize, minEntry, raw)) return false;
        ByteReader r(raw, big);
        s.name = r.U32(0);
        s.type = r.U32(4);
        s.offset = is64 ? r.U64(24) : r.U32(16);
        s.size = is64 ? r.U64(32) : r.U32(20);
        s.link = r.U32(is64 ? 40 : 24);
        return true;
    };

    // Files with many sections keep the real counts in section 0.
    if (shnum == 0 || shstrndx == kShnXindex) {
        Section first;
        if (!readSection(0, first)) return std::nullopt;
        if (shnum == 0) shnum = first.size;
        if (shstrndx == kShnXindex) shstrndx = first.link;
    }
    if (shstrndx >= shnum) return std::nullopt;

    Section strtab;
    if (!readSection(shstrndx, strtab) || strtab.type == kShtNobits) return std::nullopt;
    std::vector<uint8_t> names;
    if (!file.Read(strtab.offset, strtab.size, names)) return std::nullopt;

    for (uint64_t i = 0; i < shnum; ++i) {
        Section s;
        if (!readSection(i, s)) return std::nullopt;
        if (s.name >= names.size()) continue;
        const char* begin = reinterpret_cast<const char*>(names.data()) + s.name;
        size_t len = ::strnlen(begin, names.size() - s.name);
        if (std::string_view(begin, len) != kSectionName) continue;
        if (s.type == kShtNobits || s.size < kRecordSize) return std::nullopt;
        std::vector<uint8_t> record;
        if (!file.Read(s.offset, kRecordSize, record)) return std::nullopt;
        if (std::memcmp(record.data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
        ByteReader r(record, big);
        return FileVersion{r.U16(8), r.U16(10), r.U16(12), r.U16(14)};
    }
    return std::nullopt;
}

}  // namespace

std::string FormatFileVersion(const FileVersion& v) {
    char text[64];
    if (v[3] != 0)
        std::snprintf(text, sizeof text, "%d.%d%dRC%d", v[0], v[1], v[2], v[3]);
    else
        std::snprintf(text, sizeof text, "%d.%d%d", v[0], v[1], v[2]);
    return text;
}

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
    ElfFile file(path);
    if (!file.IsOpen()) return std::nullopt;
    return ReadVersionRecord(file);
}

std::string GetFileVersionString(const char* path) {
    try {
        std::optional<FileVersion> v = ReadFileVersion(path ? std::string(path) : ThisModulePath());
        return v ? FormatFileVersion(*v) : std::string();
    } catch (const std::bad_alloc&) {
        return "Error";
    }
}

}  // namespace support
