/*
 * Reads the PLC controls' timings and sound flag from INI files. The last values read are kept in
 * one mutex-guarded global, so every control sees what the latest ReadPlcSettings stored. TimingMs
 * turns a seconds string into a bounded millisecond count.
 */
#include "controls/plcbase/plc_settings.h"

#include <climits>
#include <cstdlib>
#include <mutex>

#include "controls/framework/control_ini.h"
#include "platform/ini/ini.h"

namespace controls {
namespace {

constexpr size_t kTimingRoom = 32;  // 31 characters and the terminator
constexpr size_t kSoundRoom = 256;
constexpr int kMinimumMs = 2000;

std::mutex g_mutex;
PlcSettings g_settings;

}  // namespace

int TimingMs(const std::string& value, int minimumMs) {
    // Base 0 accepts decimal, 0x hex and leading-0 octal. Text that is not a number reads as 0,
    // which the minimum then replaces.
    const unsigned long seconds =
        std::strtoul(value.substr(0, kTimingRoom - 1).c_str(), nullptr, 0);
    // A value too large for a timer waits as long as a timer can.
    const unsigned long long ms =
        seconds > INT_MAX / 1000 ? INT_MAX : static_cast<unsigned long long>(seconds) * 1000;
    // For example, "10" gives 10000, "1" with a 2000 minimum gives 2000, and 3000000 exceeds
    // INT_MAX / 1000 and gives INT_MAX.
    return ms < static_cast<unsigned long long>(minimumMs) ? minimumMs : static_cast<int>(ms);
}

PlcSettings ReadPlcSettings(const char* section, int alMinimumMs) {
    const std::string file = SettingsIniPath();
    auto timing = [&](const char* key, const char* def, int minimum) {
        return TimingMs(platform::Ini::GetString(section, key, def, file, kTimingRoom), minimum);
    };
    PlcSettings s;
    s.alUpdateMs = timing("AlUpdateTime", "10", alMinimumMs);
    s.idUpdateMs = timing("IdUpdateTime", "4", kMinimumMs);
    s.daBeepIntervalMs = timing("DaBeepIntervalTime", "2", kMinimumMs);
    s.aaBeepIntervalMs = timing("AaBeepIntervalTime", "2", kMinimumMs);
    // Sound is on only when the value converts to exactly 1; "0", "2" or text turn it off.
    s.sound =
        std::strtoul(
            platform::Ini::GetString("Warning", "Sound", "1", SystemIniPath(), kSoundRoom).c_str(),
            nullptr, 0) == 1;
    // Only the store into the global is locked; the file reads above run without the lock.
    std::lock_guard lock(g_mutex);
    g_settings = s;
    return s;
}

PlcSettings CurrentPlcSettings() {
    std::lock_guard lock(g_mutex);
    return g_settings;
}

}  // namespace controls
