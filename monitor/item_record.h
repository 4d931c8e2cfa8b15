// What the layout file stores for one control: its module, caption, class,
// position, bus address, point, engine host and saved state, in this order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class CArchive;
}

namespace monitor {

struct ItemRecord {
    std::string module;  // module type name, or a service library's name
    std::string type;    // the caption
    std::string clsid;
    int32_t x = 0;
    int32_t y = 0;
    uint32_t address = 0;
    uint32_t point = 0;
    std::string server;         // engine host; "" = this PC
    std::vector<uint8_t> blob;  // the control's saved state (empty: none)

    // The state's length first, the state itself last. Reading checks that
    // length against the bytes left before it takes any memory.
    void Read(platform::CArchive& ar);
    void Write(platform::CArchive& ar) const;
};

}  // namespace monitor
