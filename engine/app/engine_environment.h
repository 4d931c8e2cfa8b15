#pragma once
// The process environment the engine prepares for itself and its children.

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The program folder without its trailing '/'.
std::string ProgramFolder();

// PATH becomes "<folder>:<folder>/bin:<previous PATH>", PELLIXBASE the folder
// and ZDLPATH "<folder>/zdl". Child processes (the monitor, ".svr" services)
// inherit them.
void SetEngineEnvironment(const std::string& folder);

// True when the command line contains "-h" anywhere (case-sensitive), as the
// original read its whole command line.
bool CommandLineHasHidden(const std::vector<std::string>& arguments);

}  // namespace engine
