/*
 * Turns one module record's string properties into the eight text columns of the module list. It
 * builds flags from several properties, shows uptime as days plus clock time, names the boot
 * reason by index, and gives the seconds since the last update against the caller's clock.
 */
#include "engine/ui/module_list_format.h"

#include <cstdio>
#include <cstdlib>

#include "engine/server/module_record.h"

namespace engine {

std::string ModuleFlagsText(const CModuleRecord& record) {
    std::string flags = record.GetProperty("pnpt");
    const std::string ts = record.GetProperty("ts");
    // A "ts" of any other length adds nothing; "1" gives 'T' and any other single character gives
    // 'U'.
    if (ts.size() == 1) flags += ts == "1" ? 'T' : 'U';
    if (record.GetProperty("sl") == "1") flags += 'L';
    if (record.GetProperty("rtc") == "1") flags += 'R';
    return flags;
}

std::string UptimeText(uint32_t seconds) {
    char text[64];
    // Example: 90061 seconds gives "1 01:01:01".
    std::snprintf(text, sizeof text, "%u %2.2u:%2.2u:%2.2u", seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

std::string BootReasonName(uint32_t value) {
    static constexpr const char* kNames[] = {"Unknown", "PowerUp", "BOD", "Software", "WDT",
                                             "Sleep", "Reset", "StackOverflow", "StackUnderflow"};
    // Indexes past the table, such as 9, fall back to "Unknown" like index 0.
    return value < std::size(kNames) ? kNames[value] : "Unknown";
}

ModuleListRow ModuleListRowOf(const CModuleRecord& record, int64_t nowMs) {
    ModuleListRow row;
    row[0] = record.GetProperty("a");
    row[1] = record.GetProperty("t");
    const std::string version = record.GetProperty("v");
    // The version column shows the type followed by the version; without "v" it stays empty.
    if (!version.empty()) row[2] = row[1] + version;
    row[3] = ModuleFlagsText(record);
    row[4] = UptimeText(record.GetPropertyDecimal("ut"));
    row[5] = BootReasonName(record.GetPropertyDecimal("br"));
    char text[64];
    // "pnpltc" is taken as milliseconds, and text that does not parse reads as 0. Example: nowMs
    // 5000 with pnpltc 3500 gives "1.50".
    const int64_t since = nowMs - std::strtoll(record.GetProperty("pnpltc").c_str(), nullptr, 10);
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(since) * 0.001);
    row[6] = text;
    std::snprintf(text, sizeof text, "%u", record.GetPropertyDecimal("pnpnu"));
    row[7] = text;
    return row;
}

}  // namespace engine
