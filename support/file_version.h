#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace support {

// The four 16-bit parts of a file version: major, minor, third, fourth.
using FileVersion = std::array<uint16_t, 4>;

// "%d.%d%dRC%d" when the fourth part is not 0, else "%d.%d%d"
// (1.1.0.2 reads "1.10RC2", 1.1.1.0 reads "1.11").
std::string FormatFileVersion(const FileVersion& version);

// Reads the version record that vantor_file_version() stamps into the ELF
// section ".vantor_version" of a program or library. Empty when the file
// cannot be read, is not ELF, or carries no such record.
std::optional<FileVersion> ReadFileVersion(const std::string& path);

// The version text of a file; a null path means the module (program or
// plug-in) that contains the calling code. A file without a version record,
// or one that cannot be read, gives the empty text; "Error" when no memory
// could be had while reading it.
std::string GetFileVersionString(const char* path = nullptr);

// A service plug-in's display name: "<product group> <service> v[<version of
// the calling module>]", as the engine shows it.
std::string ServiceDisplayName(const char* productGroup, std::string_view service);

// What a service plug-in's GetServiceName hands the engine: the display name
// built again at each call into one buffer of the calling module's own, so
// the text stays valid until the next call or the unload, and the same content
// keeps the same storage. A failure gives "".
const char* ServiceNameText(const char* productGroup, std::string_view service) noexcept;

}  // namespace support
