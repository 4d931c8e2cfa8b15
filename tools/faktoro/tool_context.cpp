/*
 * Supplies the context's defaults (a connection to the engine on this PC, lang.lan in the current
 * then the program folder) and picks the first listed language file found.
 */
#include "tools/faktoro/tool_context.h"

#include "platform/fs/paths.h"
#include "platform/odbc/language_file.h"

namespace faktoro {

EngineConnector LocalEngineConnector() {
    return [] { return ConnectEngine(nullptr); };
}

std::vector<std::string> DefaultLanguageFiles() {
    return {"lang.lan", platform::ExecutableDir() + "lang.lan"};
}

std::string ToolContext::LanguageFile() const {
    // The list's order decides which file wins.
    for (const std::string& path : languageFiles)
        if (platform::odbc::LanguageFile(path).Exists()) return path;
    return "";
}

}  // namespace faktoro
