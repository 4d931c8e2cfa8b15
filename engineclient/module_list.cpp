/*
 * Fetches the engine's module list into a buffer of the platform's capacity and turns the first
 * count entries into address and type pairs.
 */
#include "engineclient/module_list.h"

#include <cstring>

std::optional<std::vector<EngineModule>> ListEngineModules(IEngineLink& engine) {
    std::vector<ModuleListEntry> entries(platform::kModuleListCapacity);
    uint32_t count = 0;
    if (FAILED(engine.ListModules(0, &count, entries.data()))) return std::nullopt;
    if (count > platform::kModuleListCapacity) count = platform::kModuleListCapacity;
    std::vector<EngineModule> modules;
    modules.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const ModuleListEntry& e = entries[i];
        // strnlen stops the type at its first terminator or at the end of the field.
        modules.push_back({e.address, std::string(e.type, ::strnlen(e.type, sizeof e.type))});
    }
    return modules;
}
