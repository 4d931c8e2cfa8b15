/*
 * Reads and writes the [DB] keys of the tool's INI file through platform::Ini, with a fixed buffer
 * size for each read: 32 for numbers, 256 for texts. Numbers are parsed with strtoul, so text that
 * is not a number gives 0.
 */
#include "tools/download/download_settings.h"

#include <algorithm>
#include <cstdlib>

#include "platform/ini/ini.h"

namespace download {

namespace {

constexpr size_t kNumberSize = 32;
constexpr size_t kTextSize = 256;

std::string Get(const std::string& ini, const char* key, const char* def, size_t size) {
    return platform::Ini::GetString(kDbSection, key, def, ini, size);
}

}  // namespace

uint16_t ReadModuleAddress(const std::string& ini) {
    // Base 16: "1A" and "0x1A" both give 0x001A, and the cast keeps only the low 16 bits.
    return static_cast<uint16_t>(
        std::strtoul(Get(ini, "Address", "", kNumberSize).c_str(), nullptr, 16));
}

uint32_t ReadTimeMinutes(const std::string& ini) {
    const unsigned long minutes =
        std::strtoul(Get(ini, "Time", "", kNumberSize).c_str(), nullptr, 0);
    // Example: Time=99999 gives 35791, and Time=0x10 gives 16.
    return static_cast<uint32_t>(std::min<unsigned long>(minutes, kMaxTimeMinutes));
}

std::string ReadFileName(const std::string& ini) {
    return Get(ini, "FileName", "", kTextSize);
}

std::string ReadFormat(const std::string& ini) {
    return Get(ini, "Format", kDefaultFormat, kTextSize);
}

uint32_t ReadLastRecord(const std::string& ini) {
    return static_cast<uint32_t>(
        std::strtoul(Get(ini, "LastRecord", "", kNumberSize).c_str(), nullptr, 0));
}

bool WriteLastRecord(const std::string& ini, uint32_t n) {
    return platform::Ini::WriteString(kDbSection, "LastRecord", std::to_string(static_cast<int>(n)),
                                      ini);
}

}  // namespace download
