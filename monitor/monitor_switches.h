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

}  // namespace monitor
