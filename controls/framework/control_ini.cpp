/*
 * Keeps two process-wide path overrides behind one mutex, where an empty string means the default.
 * ScopedIniPaths installs overrides and restores whatever was there before, so nested scopes
 * unwind in reverse order.
 */
#include "controls/framework/control_ini.h"

#include <mutex>
#include <utility>

#include "brand/brand.h"

namespace controls {
namespace {

std::mutex g_mutex;
std::string g_system;    // "" = the brand library's
std::string g_settings;  // "" = "Vistra2.ini" in the current folder

}  // namespace

std::string SystemIniPath() {
    {
        std::lock_guard lock(g_mutex);
        // The lock is released before the brand library is asked; a null name from it gives "".
        if (!g_system.empty()) return g_system;
    }
    const char* path = BrandGetINIFileName();
    return path ? path : "";
}

std::string SettingsIniPath() {
    std::lock_guard lock(g_mutex);
    return g_settings.empty() ? "./Vistra2.ini" : g_settings;
}

ScopedIniPaths::ScopedIniPaths(std::string systemIni, std::string settingsIni) {
    std::lock_guard lock(g_mutex);
    previousSystem_ = std::exchange(g_system, std::move(systemIni));
    previousSettings_ = std::exchange(g_settings, std::move(settingsIni));
}

ScopedIniPaths::~ScopedIniPaths() {
    std::lock_guard lock(g_mutex);
    g_system = std::move(previousSystem_);
    g_settings = std::move(previousSettings_);
}

}  // namespace controls
