// The timings the PLC I/O and tank monitor controls read from "Vistra2.ini"
// (section [DIO310] or [VTR310]) and the system INI's [Warning] Sound. Each
// control's construction reads them again; all controls of the library share
// the values last read.
#pragma once

#include <cstdint>
#include <string>

namespace controls {

struct PlcSettings {
    int alUpdateMs = 10000;       // AlUpdateTime: analogue values (timer 0)
    int idUpdateMs = 4000;        // IdUpdateTime: a port's identity (timer 1)
    int daBeepIntervalMs = 2000;  // DaBeepIntervalTime: level sensor beeps (timer 2)
    int aaBeepIntervalMs = 2000;  // AaBeepIntervalTime: analogue beeps (timer 3)
    bool sound = true;            // [Warning] Sound converts to 1
};

// One timing: at most 31 characters of the value, strtoul in base 0, times
// 1000, at least `minimumMs` (and at most what a timer takes).
int TimingMs(const std::string& value, int minimumMs);

// Reads the section's four timings (AlUpdateTime at least alMinimumMs, the
// others at least 2000 ms) and Sound, and makes them the library's values.
PlcSettings ReadPlcSettings(const char* section, int alMinimumMs);
// The values the last construction read.
PlcSettings CurrentPlcSettings();

}  // namespace controls
