#pragma once
// The manager's keys of the system INI file: [DBManager] Password, ManagePassword,
// AllowSizing and [Language] PreferedLanguage.

#include <string>
#include <string_view>

namespace manager {

// The value read into a 200-character buffer (so at most 199 characters), blanks at
// both ends removed and every NUL deleted. A missing file, section or key gives the
// default: "" for section "DBManager", "English" for section "Language" (the section
// name compared exactly), "" for any other.
std::string ReadIniValue(std::string_view section, std::string_view key, const std::string& file);

// Writes one value; a missing file or section is created. When the write fails the
// error box reports it and the value is not stored; the caller goes on. Returns whether
// it was stored.
bool WriteIniValue(std::string_view section, std::string_view key, std::string_view value,
                   const std::string& file);

}  // namespace manager
