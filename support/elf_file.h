#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs/unique_fd.h"

namespace support {

// Reads the parts of an ELF file (program or library, either class and byte
// order) that the system needs without loading it: a named section's bytes
// and the names a file exports through its dynamic symbol table. Every read
// is bounds-checked against the file, so a damaged or hostile file gives no
// answer rather than a crash.
class ElfFile {
public:
    explicit ElfFile(const std::string& path);

    // True when the file opened and carries a readable ELF header.
    bool IsElf() const { return valid_; }
    // errno of the failed open (0 when the file opened).
    int OpenError() const { return openError_; }

    // The first `maxBytes` bytes (or fewer when the section is shorter) of the
    // first section with that name; nothing when there is none.
    std::optional<std::vector<uint8_t>> SectionBytes(std::string_view name, size_t maxBytes) const;

    // Names of the symbols the file defines and exports dynamically (global
    // or weak, default or protected visibility, not undefined); nothing when
    // the file has no readable dynamic symbol table.
    std::optional<std::vector<std::string>> ExportedSymbols() const;

    bool BigEndian() const { return big_; }

private:
    struct Section {
        uint32_t name = 0;
        uint32_t type = 0;
        uint64_t offset = 0;
        uint64_t size = 0;
        uint32_t link = 0;
        uint64_t entrySize = 0;
    };

    bool Read(uint64_t offset, uint64_t count, std::vector<uint8_t>& out) const;
    bool ReadSection(uint64_t index, Section& section) const;
    bool ReadHeader();

    platform::UniqueFd fd_;
    int openError_ = 0;
    uint64_t size_ = 0;
    bool valid_ = false;
    bool is64_ = false;
    bool big_ = false;
    uint64_t shoff_ = 0;
    uint16_t shentsize_ = 0;
    uint64_t shnum_ = 0;
    uint32_t shstrndx_ = 0;
};

// Explicit little- or big-endian reader over a buffer; callers check Has first.
class ElfByteReader {
public:
    ElfByteReader(const std::vector<uint8_t>& data, bool bigEndian) : data_(data), big_(bigEndian) {}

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
    uint8_t U8(size_t offset) const { return data_[offset]; }
    uint16_t U16(size_t offset) const { return static_cast<uint16_t>(Uint(offset, 2)); }
    uint32_t U32(size_t offset) const { return static_cast<uint32_t>(Uint(offset, 4)); }
    uint64_t U64(size_t offset) const { return Uint(offset, 8); }

private:
    const std::vector<uint8_t>& data_;
    bool big_;
};

}  // namespace support
