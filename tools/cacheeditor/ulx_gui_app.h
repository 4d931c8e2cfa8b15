#pragma once
// The cache editor's run for one driver: the command line names the driver,
// one editor per driver runs at a time, and the program lives until its window
// is destroyed (OK with an empty list).

#include <string>
#include <vector>

namespace ulxgui {

// folder: the program folder, made the current directory. arguments: the
// command line after the program's name. The driver's cache and settings are
// looked for in the site folder first (see DriverFolder). Returns when the
// program ends.
void RunUlxGui(const std::string& folder, const std::vector<std::string>& arguments);

}  // namespace ulxgui
