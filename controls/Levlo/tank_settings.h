// The settings every tank control reads as it is built, shared by all tank
// controls of the process: [Warning] Sound of the system INI file, and
// [Levlo] TsUpdateTime and TaBeepIntervalTime (seconds) of "Vistra2.ini".
#pragma once

#include <string>

namespace levlo {

struct TankSettings {
    std::string sound = "1";  // warning sounds only when it reads as 1
    int updateMs = 1500;      // the update timer's period
    int warningMs = 1000;     // the warning timer's period
};

// Reads the files again; every tank control sees the result.
void ReadTankSettings();
TankSettings CurrentTankSettings();

// The two periods from their texts: base 0 (decimal, 0x hexadecimal, 0
// octal) times 1000; 992 ms or less becomes 1000 and more than a timer
// holds becomes the longest it holds; equal periods give the update period
// 500 ms more.
struct TimerPeriods {
    int updateMs;
    int warningMs;
};
TimerPeriods PeriodsOf(const std::string& updateSeconds, const std::string& warningSeconds);

// True when the Sound text reads as the decimal number 1.
bool SoundOn(const std::string& sound);

}  // namespace levlo
