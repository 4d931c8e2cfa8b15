/*
 * Reads and writes single values of the service's INI file through the platform INI layer, and
 * records in m_lastLength the length of the last result. PasswordsExposed checks whether a coded
 * password is set in a file that its group or everyone can read.
 */
#include "services/messaging/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/ini/ini.h"
#include "services/messaging/settings_keys.h"

namespace notifex {

std::string SettingsFile::ReadString(const char* section, const char* key) {
    std::string value = platform::Ini::GetString(section, key, "", m_iniPath, kSettingBufferSize);
    m_lastLength = static_cast<int32_t>(value.size());
    return value;
}

bool SettingsFile::WriteString(const char* section, const char* key, const std::string& value) {
    // Made before the first write, so that the rename that follows keeps the mode.
    const int fd = ::open(m_iniPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) ::close(fd);
    const bool written = platform::Ini::WriteString(section, key, value, m_iniPath);
    // A failed write resets m_lastLength to 0.
    m_lastLength = written ? static_cast<int32_t>(value.size()) : 0;
    return written;
}

bool PasswordsExposed(const std::string& iniPath) {
    struct stat st {};
    // A file that cannot be stat'ed counts as not exposed.
    if (::stat(iniPath.c_str(), &st) != 0) return false;
    if ((st.st_mode & (S_IRGRP | S_IROTH)) == 0) return false;
    SettingsFile settings(iniPath);
    for (const char* section : {keys::kMailService, keys::kTankProbe, keys::kTankProbeMssql}) {
        // The first section with a non-empty password is enough.
        if (!settings.ReadString(section, keys::kPassword).empty()) return true;
    }
    return false;
}

}  // namespace notifex
