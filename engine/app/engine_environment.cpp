/*
 * Prepares the working folder and the environment: ProgramFolder trims trailing slashes from the
 * executable's folder, SetEngineEnvironment puts that folder first in PATH and sets two more
 * variables from it, and CommandLineHasHidden looks for the hidden flag.
 */
#include "engine/app/engine_environment.h"

#include <cstdlib>

#include "platform/fs/paths.h"

namespace engine {

// The size check keeps a lone "/" as is; "/opt/eng//" becomes "/opt/eng".
std::string ProgramFolder() {
    std::string folder = platform::ExecutableDir();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

void SetEngineEnvironment(const std::string& folder) {
    const char* previous = std::getenv("PATH");
    std::string path = folder + ":" + folder + "/bin";
    // An empty previous PATH would add an empty entry (the current folder).
    if (previous && *previous) path += std::string(":") + previous;
    ::setenv("PATH", path.c_str(), 1);
    ::setenv("PELLIXBASE", folder.c_str(), 1);
    ::setenv("ZDLPATH", (folder + "/zdl").c_str(), 1);
}

bool CommandLineHasHidden(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& a : arguments) line += a + " ";
    // The arguments are joined with spaces, so "-h" anywhere inside one argument also matches, as
    // in "--help" or "a-hb".
    return line.find("-h") != std::string::npos;
}

}  // namespace engine
