// One control to place, as the start-up scan finds it: five texts, the last
// three one triple of a creation map.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace monitor {

struct LayoutRecord {
    std::string address;   // "%X" of the bus address; "0" for a service library's
    std::string module;    // module type name, or the service library's name
    std::string clsid;     // the control's class, in braces
    std::string subIndex;  // port or point, decimal or 0x-prefixed text
    std::string caption;

    bool operator==(const LayoutRecord&) const = default;
};

// A bus address as the records and the selector show it: "%X".
inline std::string UnpaddedHexAddress(uint32_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", address);
    return text;
}

}  // namespace monitor
