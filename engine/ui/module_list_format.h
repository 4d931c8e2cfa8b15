#pragma once
// The texts of the module list's columns, from a module's properties.

#include <array>
#include <cstdint>
#include <string>

namespace engine {

class CModuleRecord;

inline constexpr size_t kModuleListColumns = 8;
// Address, Type, Version, Flags, Uptime, BootReason, LastUpdate, NoUpdates.
using ModuleListRow = std::array<std::string, kModuleListColumns>;

// "pnpt", then 'T'/'U' for a one-character "ts", 'L' for "sl" = "1", 'R' for "rtc" = "1".
std::string ModuleFlagsText(const CModuleRecord& record);
// "%d %2.2d:%2.2d:%2.2d" of seconds.
std::string UptimeText(uint32_t seconds);
std::string BootReasonName(uint32_t value);
// The row of one module; nowMs is the platform clock.
ModuleListRow ModuleListRowOf(const CModuleRecord& record, int64_t nowMs);

}  // namespace engine
