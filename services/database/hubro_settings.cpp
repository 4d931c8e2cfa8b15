/*
 * Reads the service's INI settings into a CHubroSettings and turns that struct into start-up log
 * lines. ReadHubroSettings reads every key through Read and normalises several values: the
 * validation type, the paired print codes and the retry counts. StoreTimeLimit is checked against
 * its bounds by BoundedNumber. The module wait comes from the system INI file through the engine
 * client. Each value that is not taken, or that is set under a key no longer used, becomes a line
 * in rejected. SettingsLogLines reads no file and only formats what ReadHubroSettings stored, so
 * it must run on a struct that ReadHubroSettings filled.
 */
#include "services/database/hubro_settings.h"

#include <charconv>
#include <climits>
#include <cstdlib>
#include <optional>

#include "platform/ini/ini.h"

namespace hubro {

namespace {

// Every key is read with this one buffer size, so no setting can be longer than the buffer allows,
// whatever its section.
constexpr size_t kSettingBufferSize = 256;

// Callers that pass "" as the default treat an empty result as "not set": BoundedNumber falls back
// silently, and the obsolete-key checks log nothing.
std::string Read(const std::string& file, const char* section, const char* key, const char* def) {
    return platform::Ini::GetString(section, key, def, file, kSettingBufferSize);
}

// "     HubroS: <before>[<value>]<after> -> ACTIVE" (or NOT_ACTIVE).
std::string Switch(const char* before, const std::string& value, const char* after, bool active) {
    // For example, Switch("Check PartNo/LineNo on IJV ", "1", "", true) gives "     HubroS: Check
    // PartNo/LineNo on IJV [1] -> ACTIVE".
    return std::string("     HubroS: ") + before + "[" + value + "]" + after +
           (active ? " -> ACTIVE" : " -> NOT_ACTIVE");
}

// A whole decimal number and nothing else; nothing for any other text.
std::optional<long long> WholeNumber(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    // from_chars takes an optional leading '-' but no '+' or spaces, and it reports a value beyond
    // long long as result_out_of_range.
    const auto [at, error] = std::from_chars(text.data(), end, value);
    // Requiring the parse to end at the text's end rejects a trailing unit or space: "1500ms" and
    // "1500 " both give nothing.
    if (error != std::errc() || at != end) return std::nullopt;
    return value;
}

// [ForwardTransaction] `key` within [low, high], else the default and a line for the log.
int BoundedNumber(const std::string& file, const char* key, int def, long long low, long long high,
                  const char* unit, std::vector<std::string>& rejected) {
    // A missing or empty key returns the default without a log line, so only a value that was set
    // and refused is reported.
    const std::string text = Read(file, "ForwardTransaction", key, "");
    if (text.empty()) return def;
    const std::optional<long long> value = WholeNumber(text);
    // The bounds are checked on the long long before the cast, so the int conversion only sees
    // values inside [low, high].
    if (value && *value >= low && *value <= high) return static_cast<int>(*value);
    // Digits too many for a number are still a number out of range; anything else is text.
    const size_t digits = text.front() == '-' ? 1 : 0;
    const bool number =
        text.size() > digits && text.find_first_not_of("0123456789", digits) == std::string::npos;
    // For example, "100" gives "not between 500 and 60000", and "1.5" or "abc" gives "is not a
    // whole number".
    const std::string why =
        number ? "not between " + std::to_string(low) + " and " + std::to_string(high)
               : "is not a whole number";
    // For example, StoreTimeLimit "100" logs "HubroS: ForwardTransaction StoreTimeLimit[100] not
    // between 500 and 60000 -> 1500[ms] used".
    rejected.push_back("HubroS: ForwardTransaction " + std::string(key) + "[" + text + "] " + why +
                       " -> " + std::to_string(def) + "[" + unit + "] used");
    return def;
}

}  // namespace

CHubroSettings ReadHubroSettings(const std::string& iniFile, const std::string& systemIni) {
    CHubroSettings s;
    s.splitChar = Read(iniFile, "Service", "SplitChar", "");
    // ValidationType is reduced on the next line to exactly "1" or "2": any text other than "2",
    // such as "3" or "", becomes "1".
    s.enforceSplitChar = Read(iniFile, "Service", "EnforceSplitChar", "1");
    // Temporaries moved in: assigning a literal here trips a false -Wrestrict in g++ 12 -O3.
    s.validationType = std::string(Read(iniFile, "Service", "ValidationType", "1") == "2" ? "2" : "1");

    s.printCsScNotZero = Read(iniFile, "Service", "PrintCsScNotZero", "0");
    s.printCsCancel = Read(iniFile, "Service", "PrintCsCancel", "0");
    // An empty or "0" start code switches both codes off, so a cancel code set without a start
    // code is dropped and logged as "0".
    if (s.printCsScNotZero.empty() || s.printCsScNotZero == "0") {
        s.printCsScNotZero = std::string("0");
        s.printCsCancel = std::string("0");
    }

    // A retry count below 0 is raised to 0, and a delay below 1 second is raised to 1.
    s.pmPrintRetries = AtoiValue(Read(iniFile, "Service", "PmPrintRetries", "0"));
    if (s.pmPrintRetries < 0) s.pmPrintRetries = 0;
    s.pmPrintRetryDelay = AtoiValue(Read(iniFile, "Service", "PmPrintRetryDelay", "1"));
    if (s.pmPrintRetryDelay < 1) s.pmPrintRetryDelay = 1;

    // JobValidation and ForwardTransaction switches are kept as the text read, and the log decides
    // what counts as on.
    s.disableMultipleReelsOnOk = Read(iniFile, "JobValidation", "DisableMultipleReelsOnOk", "0");
    s.disableMultipleReelsOnReorder =
        Read(iniFile, "JobValidation", "DisableMultipleReelsOnReorder", "0");
    s.checkDepleted = Read(iniFile, "JobValidation", "CheckDepleted", "0");
    s.checkPartNo = Read(iniFile, "JobValidation", "CheckPartNo", "0");

    s.updateJobTable = Read(iniFile, "ForwardTransaction", "UpdateJobTable", "0");
    s.deleteOnDepletion = Read(iniFile, "ForwardTransaction", "DeleteOnDepletion", "0");
    s.transNoVerification = Read(iniFile, "ForwardTransaction", "TransNoVerification", "0");
    // StoreTimeLimit must lie between 500 and 60000 ms; otherwise 1500 ms is used and a rejected
    // line is added.
    s.storeTimeLimitMs = BoundedNumber(iniFile, "StoreTimeLimit", kDefaultStoreTimeLimitMs,
                                       kMinStoreTimeLimitMs, kMaxStoreTimeLimitMs, "ms", s.rejected);
    // The modules' wait is the installation's, which the engine reads too.
    const engineclient::ModuleWaitSetting wait = engineclient::ReadModuleWait(systemIni);
    // The wait and its log text are taken as ReadModuleWait returns them; a rejection reported by
    // it adds a line naming the default wait.
    s.moduleWaitMs = wait.ms;
    s.moduleWaitUsed = engineclient::ModuleWaitUsedText(wait);
    if (!wait.rejectedBecause.empty())
        s.rejected.push_back("HubroS: Net ModuleWait[" + wait.text + "] " + wait.rejectedBecause + " -> " +
                             std::to_string(kDefaultModuleWaitMs) + "[ms] used");
    // The old key's value is never used; it is only reported together with the wait text that is
    // actually in force.
    if (const std::string old = Read(iniFile, "ForwardTransaction", "ModuleWait", ""); !old.empty())
        s.rejected.push_back("HubroS: ForwardTransaction ModuleWait[" + old + "] no longer used -> " +
                             s.moduleWaitUsed);
    // The repeat rule follows ModuleWait alone: a window after the answer stored
    // a second dispense with the same bytes as the module's repeat.
    if (const std::string window = Read(iniFile, "ForwardTransaction", "RepeatWindow", ""); !window.empty())
        s.rejected.push_back("HubroS: ForwardTransaction RepeatWindow[" + window +
                             "] no longer used -> repeats follow ModuleWait");
    return s;
}

// The lines come in a fixed order, one per field, ending with the module wait; s.rejected is not
// part of them.
std::vector<std::string> SettingsLogLines(const CHubroSettings& s) {
    std::vector<std::string> lines;
    lines.push_back(Switch("Split job number to Work order and Line number by split character ",
                           s.splitChar, " on IJV/FWT", !s.splitChar.empty()));
    lines.push_back(
        Switch("Enforce split of job number to Work order and Line number by split character ",
               s.enforceSplitChar, " on IJV", s.enforceSplitChar == "1"));
    lines.push_back("     HubroS: IJV/FWT use validation model -> " + s.validationType);

    // Any start code other than "0", "NOPRINT" included, counts as active, and the cancel-code
    // line shows the start code's state, not its own.
    const bool printCodes = s.printCsScNotZero != "0";
    const char* printState = printCodes ? "  -> ACTIVE" : "  -> NOT_ACTIVE";
    lines.push_back("     HubroS: Print control code [" + s.printCsScNotZero +
                    "] on Stop Code not 0" + printState);
    lines.push_back("     HubroS: Print control cancel code [" + s.printCsCancel +
                    "] on Stop Code not 0" + printState);

    // Both retry lines show ACTIVE only when at least one retry is set; the delay's own value does
    // not change the state.
    const char* retryState = s.pmPrintRetries >= 1 ? " -> ACTIVE" : " -> NOT_ACTIVE";
    lines.push_back("     HubroS: Printer modules print retries -> " +
                    std::to_string(s.pmPrintRetries) + "[times]" + retryState);
    lines.push_back("     HubroS: Printer modules print retry delay -> " +
                    std::to_string(s.pmPrintRetryDelay) + "[s]" + retryState);

    // Only the exact text "1" is on for these switches, so "2" or "yes" logs NOT_ACTIVE.
    auto onIs1 = [](const std::string& v) { return v == "1"; };
    lines.push_back(
        Switch("Disable multiple reels at the same time when tank is status[OK] on ITV ",
               s.disableMultipleReelsOnOk, "", onIs1(s.disableMultipleReelsOnOk)));
    lines.push_back(
        Switch("Disable multiple reels at the same time when tank is status[REORDER] on ITV ",
               s.disableMultipleReelsOnReorder, "", onIs1(s.disableMultipleReelsOnReorder)));
    lines.push_back(
        Switch("Check work order status on IJV ", s.checkDepleted, "", onIs1(s.checkDepleted)));
    lines.push_back(Switch("Check PartNo/LineNo on IJV ", s.checkPartNo, "", onIs1(s.checkPartNo)));
    lines.push_back(
        Switch("Update Job number table on FWT ", s.updateJobTable, "", onIs1(s.updateJobTable)));
    lines.push_back(Switch("Delete Work order Line on depletion on FWT ", s.deleteOnDepletion, "",
                           onIs1(s.deleteOnDepletion)));
    // Transaction number verification is active for any text but "0", unlike the switches above
    // that need "1".
    lines.push_back(Switch("Transaction number verification on FWT ", s.transNoVerification, "",
                           s.transNoVerification != "0"));
    lines.push_back("     HubroS: " + s.moduleWaitUsed);
    return lines;
}

}  // namespace hubro
