#pragma once
// How long a module on the bus waits for the PC's answer before it sends the
// same frame again: one setting of the installation, [Net] ModuleWait in the
// system INI file, read by the engine (which keeps a withheld reply for that
// resend) and by the database service (which tells a module's repeat of a
// record from a second dispense by it).

#include <string>

namespace engineclient {

inline constexpr int kDefaultModuleWaitMs = 3000;
inline constexpr int kMinModuleWaitMs = 500;
inline constexpr int kMaxModuleWaitMs = 60000;

struct ModuleWaitSetting {
    int ms = kDefaultModuleWaitMs;
    // The value as written and why it was not taken; empty when it was (or
    // when there is none).
    std::string text;
    std::string rejectedBecause;
};

// [Net] ModuleWait of the system INI file: a whole number of milliseconds from
// 500 to 60000; anything else gives the default, with the reason.
ModuleWaitSetting ReadModuleWait(const std::string& systemIni);

// The value used and whence, as both programs log it at start:
// "ModuleWait 5000[ms] used, from [Net] ModuleWait of the system INI file".
std::string ModuleWaitUsedText(const ModuleWaitSetting& setting);

}  // namespace engineclient
