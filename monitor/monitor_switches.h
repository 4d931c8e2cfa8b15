// The monitor's command line: the mode switches and the layout file.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace monitor {

struct MonitorSwitches {
    bool edit = false;
    bool pnp = false;
    bool warning = false;
    // The first word that is no switch, as typed (paths are case-sensitive).
    std::optional<std::string> layoutFile;
};

// A word is a switch only when its upper-case form is "/EDIT" or "-EDIT",
// "/PNP" or "-PNP", "/WARNING" or "-WARNING"; several may be combined.
MonitorSwitches ParseMonitorSwitches(const std::vector<std::string>& words);

// A layout path as the user typed it, made absolute against the folder the
// program was started from (the start-up makes the program folder current
// before the file is opened). A relative path that names a file only under
// the program folder names that file. An absolute path is kept; ".." and "."
// are taken out where that names the same folder.
std::string ResolveLayoutPath(const std::string& typed, const std::string& startFolder,
                              const std::string& programFolder);

}  // namespace monitor
