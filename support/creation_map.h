// Creation maps: the blocks of NUL-terminated texts that control libraries and
// service libraries export so that the monitor knows which controls to create
// (CLSID, sub-index and, in triple maps, a caption per item). The block ends
// with an empty text, so a map without items is a single NUL.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// The tank control's class identity, which the service's maps and the printer
// module's maps name for every tank.
inline constexpr char kTankControlClsid[] = "{F3B0C9E5-374C-11D6-8E49-0010A4F2282F}";

class CCreationMapWriter {
public:
    void AddPair(std::string_view clsid, std::string_view subIndex);
    void AddTriple(std::string_view clsid, std::string_view subIndex, std::string_view caption);
    // The block with its closing empty text; the writer can be used again after.
    std::string Finish();

private:
    void Append(std::string_view text);
    std::string block_;
};

struct CreationMapItem {
    std::string clsid;
    std::string subIndex;
    std::string caption;  // empty in pair maps
};

// Walks a block item by item (`textsPerItem` 2 or 3) until an empty text
// stands where an item would begin. The walk never reads past `maxBytes`: a
// block that is not closed within them ends there, and an item cut short there
// is dropped. A null block has no items.
std::vector<CreationMapItem> ReadCreationMap(const char* block, int textsPerItem,
                                             size_t maxBytes = 1 << 20);

}  // namespace support
