/*
 * Loads the settings shared by all tank controls of the process from two INI files into one global
 * TankSettings that a mutex guards. ReadTankSettings builds a complete copy first and takes the
 * lock only to swap it in. CurrentTankSettings hands out a copy under the same lock, so a reader
 * sees either the old or the new settings and never a mix. PeriodsOf and SoundOn turn the raw
 * texts into timer periods and the sound switch.
 */
#include "controls/Levlo/tank_settings.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "controls/framework/control_ini.h"
#include "platform/ini/ini.h"

namespace levlo {
namespace {

// The buffers the settings were read into.
constexpr size_t kSoundRoom = 256;
constexpr size_t kPeriodRoom = 32;
// Used only through integer division: 992 / 1000 is 0, so only a whole-second value of 0 or less
// falls to the short period.
constexpr int64_t kShortestKeptMs = 992;
constexpr int kShortPeriodMs = 1000;
constexpr int kEqualPeriodsGapMs = 500;

std::mutex g_mutex;
TankSettings g_settings;

// Texts that are not numbers read as 0 and so give 1000 ms, as do "0" and "-5".
int PeriodMs(const std::string& seconds) {
    // strtoll saturates; the product saturates too, so nothing overflows.
    const long long value = std::strtoll(seconds.c_str(), nullptr, 0);
    if (value <= kShortestKeptMs / 1000) return kShortPeriodMs;
    // The cap leaves room for the 500 ms that PeriodsOf may add. With INT_MAX 2147483647 the cap
    // is 2147483147, and any value above 2147483 seconds returns it.
    if (value > (INT_MAX - kEqualPeriodsGapMs) / 1000) return INT_MAX - kEqualPeriodsGapMs;
    return static_cast<int>(value * 1000);
}

}  // namespace

TimerPeriods PeriodsOf(const std::string& updateSeconds, const std::string& warningSeconds) {
    TimerPeriods p{PeriodMs(updateSeconds), PeriodMs(warningSeconds)};
    // With both texts "1", each period is 1000 and the update period becomes 1500, the same as the
    // TankSettings default.
    if (p.updateMs == p.warningMs) p.updateMs += kEqualPeriodsGapMs;
    return p;
}

bool SoundOn(const std::string& sound) {
    // atoi skips leading blanks and stops at the first non-digit, so " 1", "01" and "1x" also
    // switch the sound on.
    return std::atoi(sound.c_str()) == 1;
}

void ReadTankSettings() {
    TankSettings s;
    s.sound =
        platform::Ini::GetString("Warning", "Sound", "1", controls::SystemIniPath(), kSoundRoom);
    const std::string settings = controls::SettingsIniPath();
    const TimerPeriods p = PeriodsOf(
        platform::Ini::GetString("Levlo", "TsUpdateTime", "1", settings, kPeriodRoom),
        platform::Ini::GetString("Levlo", "TaBeepIntervalTime", "1", settings, kPeriodRoom));
    s.updateMs = p.updateMs;
    s.warningMs = p.warningMs;
    // The files are read before the lock is taken, so a slow read never blocks
    // CurrentTankSettings.
    std::lock_guard lock(g_mutex);
    g_settings = s;
}

TankSettings CurrentTankSettings() {
    std::lock_guard lock(g_mutex);
    return g_settings;
}

}  // namespace levlo
