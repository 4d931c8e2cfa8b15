/*
 * Builds and parses creation-map blocks. The writer appends each text and a NUL to one growing
 * string, and Finish adds the closing empty text and hands over the block. The reader walks a
 * block with a bounded strnlen, so it stops at maxBytes even when no terminator appears.
 */
#include "support/creation_map.h"

#include <cstring>

namespace support {

void CCreationMapWriter::Append(std::string_view text) {
    block_.append(text);
    block_.push_back('\0');
}

void CCreationMapWriter::AddPair(std::string_view clsid, std::string_view subIndex) {
    Append(clsid);
    Append(subIndex);
}

void CCreationMapWriter::AddTriple(std::string_view clsid, std::string_view subIndex,
                                   std::string_view caption) {
    AddPair(clsid, subIndex);
    Append(caption);
}

std::string CCreationMapWriter::Finish() {
    Append("");
    std::string block;
    // The swap leaves block_ empty, so the next Add starts a fresh block.
    block.swap(block_);
    return block;
}

std::vector<CreationMapItem> ReadCreationMap(const char* block, int textsPerItem, size_t maxBytes) {
    std::vector<CreationMapItem> items;
    if (!block || (textsPerItem != 2 && textsPerItem != 3)) return items;
    size_t at = 0;
    // The next text, or nothing when it is not closed within maxBytes.
    auto next = [&](std::string& out) {
        const size_t length = strnlen(block + at, maxBytes - at);
        // When strnlen uses up the whole remaining span, no NUL was found within the bound, so the
        // text counts as unterminated.
        if (length == maxBytes - at) return false;
        out.assign(block + at, length);
        at += length + 1;
        return true;
    };
    for (;;) {
        CreationMapItem item;
        // An empty CLSID is the closing text. For example, "A\0B\0\0" read with two texts per item
        // gives one item, then stops on the empty text at offset 4.
        if (at >= maxBytes || !next(item.clsid) || item.clsid.empty()) break;
        if (at >= maxBytes || !next(item.subIndex)) break;
        if (textsPerItem == 3 && (at >= maxBytes || !next(item.caption))) break;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace support
