#include "monitor/monitor_switches.h"

#include "platform/text/ascii.h"

namespace monitor {

MonitorSwitches ParseMonitorSwitches(const std::vector<std::string>& words) {
    MonitorSwitches switches;
    for (const std::string& word : words) {
        if (word.empty()) continue;
        const std::string upper = platform::AsciiUpper(word);
        if (upper == "/EDIT" || upper == "-EDIT") {
            switches.edit = true;
        } else if (upper == "/PNP" || upper == "-PNP") {
            switches.pnp = true;
        } else if (upper == "/WARNING" || upper == "-WARNING") {
            switches.warning = true;
        } else if (!switches.layoutFile) {
            switches.layoutFile = word;
        }
    }
    return switches;
}

}  // namespace monitor
