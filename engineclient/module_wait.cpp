/*
 * Reads [Net] ModuleWait from the given INI file and keeps its text, accepting it only as a whole
 * integer within range; otherwise the default stays, together with a reason. ModuleWaitUsedText
 * turns the result into the start-up log line.
 */
#include "engineclient/module_wait.h"

#include <charconv>

#include "platform/ini/ini.h"

namespace engineclient {

ModuleWaitSetting ReadModuleWait(const std::string& systemIni) {
    ModuleWaitSetting s;
    s.text = platform::Ini::GetString("Net", "ModuleWait", "", systemIni, 256);
    if (s.text.empty()) return s;
    long long value = 0;
    const char* end = s.text.data() + s.text.size();
    // The whole text must parse, so "5000ms" or "+5000" fall through to the text check below.
    const auto [at, error] = std::from_chars(s.text.data(), end, value);
    if (error == std::errc() && at == end && value >= kMinModuleWaitMs && value <= kMaxModuleWaitMs) {
        s.ms = static_cast<int>(value);
        return s;
    }
    // Digits too many for a number are still a number out of range; anything else is text.
    const size_t sign = s.text.front() == '-' ? 1 : 0;
    // For example, "99999999999999999999" overflows from_chars yet is all digits, so it is
    // reported as out of range; a lone "-" counts as text.
    const bool number = s.text.size() > sign && s.text.find_first_not_of("0123456789", sign) == std::string::npos;
    s.rejectedBecause = number ? "not between " + std::to_string(kMinModuleWaitMs) + " and " +
                                     std::to_string(kMaxModuleWaitMs)
                               : "is not a whole number";
    return s;
}

std::string ModuleWaitUsedText(const ModuleWaitSetting& setting) {
    // A rejected value is reported first, since its text is not empty.
    const char* whence = !setting.rejectedBecause.empty() ? "the default: [Net] ModuleWait of the system INI file not taken"
                         : setting.text.empty()           ? "the default: [Net] ModuleWait of the system INI file not set"
                                                          : "from [Net] ModuleWait of the system INI file";
    return "ModuleWait " + std::to_string(setting.ms) + "[ms] used, " + whence;
}

}  // namespace engineclient
