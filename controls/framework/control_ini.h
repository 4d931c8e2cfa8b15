// Where the controls find their settings: the system INI file (the brand
// library's, shared with the engine) and "Vistra2.ini" in the current folder,
// which the host makes the program folder. Tests point both elsewhere.
#pragma once

#include <string>

namespace controls {

std::string SystemIniPath();
std::string SettingsIniPath();

// Points the two paths at other files while it lives (tests).
class ScopedIniPaths {
public:
    ScopedIniPaths(std::string systemIni, std::string settingsIni);
    ~ScopedIniPaths();
    ScopedIniPaths(const ScopedIniPaths&) = delete;
    ScopedIniPaths& operator=(const ScopedIniPaths&) = delete;

private:
    std::string previousSystem_;
    std::string previousSettings_;
};

}  // namespace controls
