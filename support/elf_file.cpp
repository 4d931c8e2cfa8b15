/*
 * Opens an ELF file read-only and reads it with pread, checking every read against the file size
 * taken at construction. The constructor records that size and parses the header. SectionBytes and
 * ExportedSymbols then walk the section header table through ReadSection, which decodes only the
 * fields they use, in the file's byte order. A read that falls outside the file or comes up short
 * makes the calling query answer nothing.
 */
#include "support/elf_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace support {
namespace {

constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShtDynsym = 11;
constexpr uint16_t kShnUndef = 0;
constexpr uint16_t kShnXindex = 0xFFFF;
constexpr unsigned kStbGlobal = 1;
constexpr unsigned kStbWeak = 2;
constexpr unsigned kStvDefault = 0;
constexpr unsigned kStvProtected = 3;

// The text at `offset` in a string table, never read past its end.
std::string_view StringAt(const std::vector<uint8_t>& table, uint64_t offset) {
    if (offset >= table.size()) return {};
    const char* begin = reinterpret_cast<const char*>(table.data()) + offset;
    return std::string_view(begin, ::strnlen(begin, table.size() - offset));
}

}  // namespace

// A failed open keeps errno and leaves valid_ false, so every query answers nothing.
ElfFile::ElfFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (!fd_.Valid()) {
        openError_ = errno;
        return;
    }
    off_t end = ::lseek(fd_.Get(), 0, SEEK_END);
    // A failed lseek gives size 0, so the 16-byte header read fails and the file counts as not
    // ELF.
    size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    valid_ = ReadHeader();
}

bool ElfFile::Read(uint64_t offset, uint64_t count, std::vector<uint8_t>& out) const {
    // The test is count > size_ - offset rather than offset + count > size_, so the sum cannot
    // wrap.
    if (!fd_.Valid() || offset > size_ || count > size_ - offset) return false;
    out.resize(static_cast<size_t>(count));
    size_t done = 0;
    while (done < out.size()) {
        ssize_t n = ::pread(fd_.Get(), out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        // A return of zero (end of file) or an error fails the whole read, and a partial read
        // loops for the rest.
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool ElfFile::ReadHeader() {
    std::vector<uint8_t> ident;
    if (!Read(0, 16, ident)) return false;
    if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F') return false;
    // ident[4] is the class (1 is 32-bit, 2 is 64-bit) and ident[5] the data encoding (1 is
    // little-endian, 2 is big-endian).
    is64_ = ident[4] == 2;
    if (ident[4] != 1 && !is64_) return false;
    if (ident[5] != 1 && ident[5] != 2) return false;
    big_ = ident[5] == 2;

    std::vector<uint8_t> header;
    if (!Read(0, is64_ ? 64 : 52, header)) return false;
    ElfByteReader h(header, big_);
    // These are the offsets of e_shoff, e_shentsize, e_shnum and e_shstrndx in the 64-bit and the
    // 32-bit header.
    shoff_ = is64_ ? h.U64(40) : h.U32(32);
    shentsize_ = h.U16(is64_ ? 58 : 46);
    shnum_ = h.U16(is64_ ? 60 : 48);
    shstrndx_ = h.U16(is64_ ? 62 : 50);
    const size_t minEntry = is64_ ? 64 : 40;
    // Entries shorter than a full section header are refused, so ReadSection's fixed-offset reads
    // stay inside the bytes it read, and shentsize_ is never 0.
    if (shoff_ == 0 || shentsize_ < minEntry) return false;

    // Files with many sections keep the real counts in section 0.
    if (shnum_ == 0 || shstrndx_ == kShnXindex) {
        Section first;
        if (!ReadSection(0, first)) return false;
        // In entry 0, sh_size holds the section count and sh_link the string table index.
        if (shnum_ == 0) shnum_ = first.size;
        if (shstrndx_ == kShnXindex) shstrndx_ = first.link;
    }
    return true;
}

bool ElfFile::ReadSection(uint64_t index, Section& s) const {
    const size_t minEntry = is64_ ? 64 : 40;
    std::vector<uint8_t> raw;
    // Rejects an index whose entry offset would wrap past UINT64_MAX.
    if (index > (UINT64_MAX - shoff_) / shentsize_) return false;
    if (!Read(shoff_ + index * shentsize_, minEntry, raw)) return false;
    ElfByteReader r(raw, big_);
    s.name = r.U32(0);
    s.type = r.U32(4);
    s.offset = is64_ ? r.U64(24) : r.U32(16);
    s.size = is64_ ? r.U64(32) : r.U32(20);
    s.link = r.U32(is64_ ? 40 : 24);
    s.entrySize = is64_ ? r.U64(56) : r.U32(36);
    return true;
}

std::optional<std::vector<uint8_t>> ElfFile::SectionBytes(std::string_view name, size_t maxBytes) const {
    if (!valid_ || shstrndx_ >= shnum_) return std::nullopt;
    Section strtab;
    // A NOBITS section has no bytes in the file, so its offset cannot be read as names.
    if (!ReadSection(shstrndx_, strtab) || strtab.type == kShtNobits) return std::nullopt;
    std::vector<uint8_t> names;
    if (!Read(strtab.offset, strtab.size, names)) return std::nullopt;

    for (uint64_t i = 0; i < shnum_; ++i) {
        Section s;
        if (!ReadSection(i, s)) return std::nullopt;
        if (StringAt(names, s.name) != name) continue;
        if (s.type == kShtNobits) return std::nullopt;
        std::vector<uint8_t> bytes;
        // The read is capped at maxBytes. A section whose header points outside the file fails the
        // read instead of returning part of it.
        uint64_t count = s.size < maxBytes ? s.size : maxBytes;
        if (!Read(s.offset, count, bytes)) return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

std::optional<std::vector<std::string>> ElfFile::ExportedSymbols() const {
    if (!valid_) return std::nullopt;
    const uint64_t symSize = is64_ ? 24 : 16;
    for (uint64_t i = 0; i < shnum_; ++i) {
        Section dynsym;
        if (!ReadSection(i, dynsym)) return std::nullopt;
        if (dynsym.type != kShtDynsym) continue;
        // Only the first dynamic symbol table is used. An entry size other than 24 or 16 bytes for
        // the class, or a link out of range, gives nothing rather than a misread.
        if (dynsym.entrySize != symSize || dynsym.link >= shnum_) return std::nullopt;
        Section strings;
        if (!ReadSection(dynsym.link, strings) || strings.type == kShtNobits) return std::nullopt;
        std::vector<uint8_t> table;
        std::vector<uint8_t> symbols;
        if (!Read(strings.offset, strings.size, table) || !Read(dynsym.offset, dynsym.size, symbols))
            return std::nullopt;
        ElfByteReader r(symbols, big_);
        std::vector<std::string> names;
        for (uint64_t at = 0; at + symSize <= symbols.size(); at += symSize) {
            const size_t o = static_cast<size_t>(at);
            const uint32_t nameOffset = r.U32(o);
            // In 64-bit symbols st_info and st_other follow the name directly. In 32-bit ones they
            // follow the value and size, hence the different offsets.
            const uint8_t info = r.U8(o + (is64_ ? 4 : 12));
            const uint8_t other = r.U8(o + (is64_ ? 5 : 13));
            const uint16_t shndx = r.U16(o + (is64_ ? 6 : 14));
            // The upper four bits of st_info are the binding, and the lower two bits of st_other
            // are the visibility.
            const unsigned bind = info >> 4;
            const unsigned visibility = other & 0x3;
            if (shndx == kShnUndef) continue;
            if (bind != kStbGlobal && bind != kStbWeak) continue;
            if (visibility != kStvDefault && visibility != kStvProtected) continue;
            std::string_view text = StringAt(table, nameOffset);
            // Entries with no name, such as the null symbol at index 0, are skipped.
            if (!text.empty()) names.emplace_back(text);
        }
        return names;
    }
    // With no dynamic symbol table the answer is nothing, which differs from an empty list.
    return std::nullopt;
}

}  // namespace support
