// The reader of the messaging service's own INI file that every part of the
// service embeds. Values are read into a buffer of 255 characters, so a
// longer value comes back cut to 254; a missing key reads as "".
#pragma once

#include <cstdint>
#include <string>

namespace notifex {

class SettingsFile {
public:
    SettingsFile() = default;
    explicit SettingsFile(std::string iniPath) : m_iniPath(std::move(iniPath)) {}

    std::string ReadString(const char* section, const char* key);
    // Writes one value; false when the file could not be written. A file the
    // service creates is readable by its owner only, since it holds coded
    // passwords.
    bool WriteString(const char* section, const char* key, const std::string& value);

    int32_t m_lastLength = 0;  // characters the last read returned
    std::string m_iniPath;
};

inline constexpr size_t kSettingBufferSize = 255;

// True when the file is readable by its group or by everyone while one of the
// three coded passwords is set in it.
bool PasswordsExposed(const std::string& iniPath);

}  // namespace notifex
