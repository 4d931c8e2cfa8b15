// The engine's module list as clients read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engineclient/engine_link.h"

struct EngineModule {
    uint16_t address = 0;
    std::string type;  // ends after the 16th character when the entry holds no terminator

    bool operator==(const EngineModule&) const = default;
};

// ListModules (reserved 0) into room for 256 entries; nothing when the call
// fails. A count beyond the room is held to it.
std::optional<std::vector<EngineModule>> ListEngineModules(IEngineLink& engine);
