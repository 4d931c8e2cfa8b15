// What every part of the tool works with: the console, the timing, the way
// to the engine and where the language file is.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engineclient/engine_link.h"
#include "tools/faktoro/console.h"
#include "tools/faktoro/tool_timing.h"

namespace faktoro {

// Opens one connection to the engine; null when none can be had. Every
// connection of the main flow and the procedures goes through it, so that
// tests can refuse chosen ones.
using EngineConnector = std::function<ComPtr<IEngineLink>()>;

// ConnectEngine with no server name: the engine on this PC.
EngineConnector LocalEngineConnector();

// "lang.lan" in the current folder, then the program folder's.
std::vector<std::string> DefaultLanguageFiles();

struct ToolContext {
    explicit ToolContext(IConsole& c) : console(c) {}

    IConsole& console;
    CToolTiming timing;
    EngineConnector connect = LocalEngineConnector();
    std::vector<std::string> languageFiles = DefaultLanguageFiles();

    // The first of the language files that is a regular file, "" when none is.
    std::string LanguageFile() const;
};

}  // namespace faktoro
