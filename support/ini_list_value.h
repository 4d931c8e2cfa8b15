#pragma once

#include <cstddef>
#include <string>

namespace support {

// An INI value that holds a ';'-separated list (no escaping, no trimming).
// An empty text has no items; a trailing ';' adds no empty last item, but an
// empty item elsewhere (";b", "a;;b") counts. Every call reads the file again.
class CIniListValue {
public:
    CIniListValue(std::string section, std::string key, std::string file, std::string def);

    // Reads the key (or the default) with room for `bufferSize` characters.
    const std::string& Read(size_t bufferSize);

    // Number of items; afterwards Value() holds the text after the last ';'.
    int GetCount();

    // Item `index` (from 0). An index beyond the last item gives the last item.
    std::string GetItem(int index);

    const std::string& Value() const { return value_; }

    static constexpr size_t kListBufferSize = 1024;

private:
    std::string section_;
    std::string key_;
    std::string file_;
    std::string default_;
    std::string value_;
};

// The list operations on a text already read; CIniListValue applies them to
// the INI value.
int CountListItems(const std::string& text, std::string* lastPart = nullptr);
std::string GetListItem(const std::string& text, int index);

}  // namespace support
