/*
 * Reads a ';'-separated list from one INI key and counts its items or picks one. GetCount and
 * GetItem each re-read the key through Read, then overwrite value_ with their result, so Value()
 * shows only the last call's outcome.
 */
#include "support/ini_list_value.h"

#include <utility>

#include "platform/ini/ini.h"

namespace support {

CIniListValue::CIniListValue(std::string section, std::string key, std::string file, std::string def)
    : section_(std::move(section)), key_(std::move(key)), file_(std::move(file)), default_(std::move(def)) {}

const std::string& CIniListValue::Read(size_t bufferSize) {
    value_ = platform::Ini::GetString(section_, key_, default_, file_, bufferSize);
    return value_;
}

int CIniListValue::GetCount() {
    Read(kListBufferSize);
    std::string last;
    int count = CountListItems(value_, &last);
    // value_ now holds only the text after the last ';', e.g. "a;b;c" gives count 3 and value_
    // "c".
    value_ = std::move(last);
    return count;
}

std::string CIniListValue::GetItem(int index) {
    Read(kListBufferSize);
    value_ = GetListItem(value_, index);
    return value_;
}

int CountListItems(const std::string& text, std::string* lastPart) {
    int count = 0;
    size_t start = 0;
    for (size_t sep = text.find(';'); sep != std::string::npos; sep = text.find(';', start)) {
        ++count;
        start = sep + 1;
    }
    // Counts a final item without a ';' after it: "a;" stops with start 2 equal to size, giving 1,
    // while ";b" gives 2.
    if (start < text.size()) ++count;
    if (lastPart) *lastPart = text.substr(start);
    return count;
}

std::string GetListItem(const std::string& text, int index) {
    size_t start = 0;
    for (int i = 0; i < index; ++i) {
        size_t sep = text.find(';', start);
        // With "a;b" and index 5, start stays 2, so "b" comes back; a negative index skips the
        // loop and gives item 0.
        if (sep == std::string::npos) break;  // beyond the last item: keep the last one
        start = sep + 1;
    }
    size_t end = text.find(';', start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace support
