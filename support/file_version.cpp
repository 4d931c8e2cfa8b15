/*
 * Reads a 16-byte version record from a named ELF section through ElfFile. It checks the
 * eight-byte magic and decodes four 16-bit parts in the file's byte order. Those parts become
 * version text and service display names. A file that cannot be read gives no version, and running
 * out of memory while reading gives "Error".
 */
#include "support/file_version.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "support/elf_file.h"
#include "support/module_paths.h"

namespace support {
namespace {

constexpr std::string_view kSectionName = ".vantor_version";
constexpr std::string_view kMagic = "VNTRVER1";
constexpr size_t kRecordSize = 16;  // magic[8] + uint16 parts[4]

std::optional<FileVersion> ReadVersionRecord(const ElfFile& file) {
    std::optional<std::vector<uint8_t>> record = file.SectionBytes(kSectionName, kRecordSize);
    // A section shorter than 16 bytes cannot hold the magic and four parts.
    if (!record || record->size() < kRecordSize) return std::nullopt;
    if (std::memcmp(record->data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
    ElfByteReader r(*record, file.BigEndian());
    // The parts sit at offsets 8, 10, 12 and 14, right after the magic.
    return FileVersion{r.U16(8), r.U16(10), r.U16(12), r.U16(14)};
}

}  // namespace

std::string FormatFileVersion(const FileVersion& v) {
    char text[64];
    // Parts 2, 3, 4, 0 give "2.34", and with a fourth part of 5 they give "2.34RC5".
    if (v[3] != 0)
        std::snprintf(text, sizeof text, "%d.%d%dRC%d", v[0], v[1], v[2], v[3]);
    else
        std::snprintf(text, sizeof text, "%d.%d%d", v[0], v[1], v[2]);
    return text;
}

std::optional<FileVersion> ReadFileVersion(const std::string& path) {
    ElfFile file(path);
    if (!file.IsElf()) return std::nullopt;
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

std::string ServiceDisplayName(const char* productGroup, std::string_view service) {
    std::string name(productGroup ? productGroup : "");
    name.append(" ").append(service).append(" v[").append(GetFileVersionString(nullptr)).append("]");
    return name;
}

const char* ServiceNameText(const char* productGroup, std::string_view service) noexcept {
    // One static buffer per module: assign reuses its storage when the new text fits.
    static std::string name;
    try {
        // Copied into the same buffer: the text stays where callers saw it.
        const std::string built = ServiceDisplayName(productGroup, service);
        name.assign(built);
    } catch (...) {
        // On any failure the buffer is emptied, so callers get "".
        name.clear();
    }
    return name.c_str();
}

}  // namespace support
