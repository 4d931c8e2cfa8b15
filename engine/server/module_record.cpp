/*
 * Backs module records: it checks status bytes for all 0xFF, splits them into little-endian words,
 * and names the fixed set of engine keys. It also reads and writes properties through
 * CPropertyList and parses ";key=value" texts and numbers taken from a digit prefix.
 * ApplyProperties passes parsed pairs to the list, capping new module keys at kMaxModuleKeys.
 */
#include "engine/server/module_record.h"

#include <algorithm>

#include "platform/bytes/little_endian.h"

namespace engine {

bool ModuleStatusWords::IsOffline() const {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

std::array<uint32_t, 4> ModuleStatusWords::Words() const {
    std::array<uint32_t, 4> words{};
    // Word w comes from bytes 4w to 4w+3, so bytes 01 00 00 00 give the word 1.
    for (size_t w = 0; w < 4; ++w) words[w] = platform::ReadLe32(bytes.data() + w * 4);
    return words;
}

bool IsEngineKey(std::string_view key) {
    static constexpr std::string_view kKeys[] = {"a", "t", "ts", "sl", "rtc", "ut", "br", "pnpt", "pnpltc", "pnpnu"};
    return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
}

void CModuleRecord::SetProperty(std::string_view key, std::string_view value) { properties_.Set(key, value); }

std::string CModuleRecord::GetProperty(std::string_view key) const {
    const std::string* value = properties_.Find(key);
    return value ? *value : std::string();
}

bool CModuleRecord::HasProperty(std::string_view key) const { return properties_.Has(key); }

uint32_t CModuleRecord::GetPropertyDecimal(std::string_view key) const { return ParseDecimal(GetProperty(key)); }
uint32_t CModuleRecord::GetPropertyHex(std::string_view key) const { return ParseHex(GetProperty(key)); }

size_t CModuleRecord::ApplyProperties(std::string_view text) {
    size_t refused = 0;
    for (const auto& [key, value] : ParsePropertyText(text)) {
        // The cap applies only to new keys that are not engine keys. Existing keys are still
        // updated and engine keys are always added.
        if (properties_.Size() >= kMaxModuleKeys && !properties_.Has(key) && !IsEngineKey(key)) {
            ++refused;
            continue;
        }
        properties_.Set(key, value);
    }
    return refused;
}

bool CModuleRecord::SetOffline() {
    // Returning false when the module is already offline lets the caller log the change only once.
    if (status.IsOffline()) return false;
    status = ModuleStatusWords::Offline();
    return true;
}

std::vector<std::pair<std::string, std::string>> ParsePropertyText(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> pairs;
    // Any text before the first ';' is ignored.
    size_t semicolon = text.find(';');
    while (semicolon != std::string_view::npos) {
        const size_t keyStart = semicolon + 1;
        const size_t equals = text.find('=', keyStart);
        // Parsing stops here, so any later ';' pairs without an '=' after them yield nothing.
        if (equals == std::string_view::npos) break;
        const size_t next = text.find(';', keyStart);
        // In ";x;a=1" the key would be "x;a", so parsing resumes at the second ';' and yields a=1.
        if (next != std::string_view::npos && next < equals) {
            // ";key;..." carries no value: the key would swallow the next pair.
            semicolon = next;
            continue;
        }
        // The last value runs to the end of the text, and ";=v" gives an empty key.
        const size_t valueEnd = next == std::string_view::npos ? text.size() : next;
        pairs.emplace_back(std::string(text.substr(keyStart, equals - keyStart)),
                           std::string(text.substr(equals + 1, valueEnd - equals - 1)));
        semicolon = next;
    }
    return pairs;
}

uint32_t ParseDecimal(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // Parsing stops at the first non-digit, so "12x" gives 12. Longer numbers wrap modulo
        // 2^32.
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value;
}

uint32_t ParseHex(std::string_view text) {
    uint32_t value = 0;
    for (char c : text) {
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint32_t>(c - 'A' + 10);
        else
            break;
        // Each digit shifts in four bits, so "1F" gives 31, and digits beyond eight push the high
        // ones out.
        value = (value << 4) | digit;
    }
    return value;
}

}  // namespace engine
