// The INI reader and writer on any file content: reading never fails, and a
// write of a key and value the format carries reads back as written, with the
// key in another case, while every other pair keeps its value.
//
// Input: the file content, then (after a 0xFF 0x00 marker, or from the
// middle when there is none) the operation, section, key and value.

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/ini/ini.h"
#include "platform/log/log_hook.h"

namespace {

using platform::Ini;

// Strips space, tab and CR but not LF from both ends; an all-blank string gives "".
std::string Trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

bool HasLineBreak(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// What the file format can carry back unchanged.
bool CarriedSection(const std::string& s) {
    // The line-break test runs on the untrimmed name, so even a trailing CR refuses it; a ']'
    // would close the header early.
    const std::string t = Trimmed(s);
    return !t.empty() && !HasLineBreak(s) && t.find(']') == std::string::npos;
}

bool CarriedKey(const std::string& k) {
    // The line-break test runs on the trimmed key, so a CR at either end is trimmed away and the
    // key still counts as carried; '=' would split it, and a leading '[' or ';' would read as a
    // header or a comment.
    const std::string t = Trimmed(k);
    return !t.empty() && !HasLineBreak(t) && t.find('=') == std::string::npos && t.front() != '[' &&
           t.front() != ';';
}

bool CarriedValue(const std::string& v) {
    // Blanks around the value would not survive, and a value quoted at both ends is not counted as
    // carried, so neither is checked on read-back.
    if (HasLineBreak(v) || v != Trimmed(v)) return false;
    const bool quoted =
        v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front();
    return !quoted;
}

// Flipping the case of names in the read-back lookup shows that lookups ignore case.
std::string FlipCase(std::string s) {
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        c = static_cast<char>(std::isupper(u) ? std::tolower(u) : std::toupper(u));
    }
    return s;
}

// Names compare without case (ASCII letters only) once trimmed.
bool SameName(const std::string& a, const std::string& b) {
    const std::string x = Trimmed(a), y = Trimmed(b);
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(x[i])) !=
            std::tolower(static_cast<unsigned char>(y[i])))
            return false;
    return true;
}

// Every pair reachable by a lookup: the first section of each name, its keys.
using Pairs = std::map<std::pair<std::string, std::string>, std::string>;

// emplace keeps the first value when a section and key pair comes up again.
Pairs ReadPairs(const std::string& file) {
    Pairs pairs;
    for (const std::string& section : Ini::GetSectionNames(file)) {
        for (const std::string& key : Ini::GetKeys(section, file))
            pairs.emplace(std::make_pair(section, key),
                          Ini::GetString(section, key, "", file, 4096));
    }
    return pairs;
}

int Count(const std::vector<std::string>& names, const std::string& name) {
    int n = 0;
    for (const std::string& candidate : names) n += SameName(candidate, name) ? 1 : 0;
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    platform::SetLogHook(nullptr);
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    // The marker needs an explicit length of 2 because the literal holds a zero byte.
    size_t cut = bytes.find(std::string("\xFF\x00", 2));
    // Without a marker, the first half is the file and the operation bytes start at the middle;
    // with one, they start just past the two marker bytes.
    const size_t split = cut == std::string::npos ? size / 2 : cut;
    const std::string content = bytes.substr(0, split);
    const size_t opAt = cut == std::string::npos ? split : split + 2;
    fuzz::Input in(data + opAt, size - opAt);

    const std::string file = fuzz::ScratchFolder() + "/fuzz.ini";
    fuzz::WriteFile(file, content);

    // Reading: any content, any names.
    const uint8_t op = in.U8();
    const std::string section = in.Text(64);
    const std::string key = in.Text(64);
    const std::string value = in.Text(200);
    (void)Ini::GetString(section, key, value, file, in.U8());
    (void)Ini::GetInt(section, key, -1, file);
    const Pairs before = ReadPairs(file);

    // Sections and keys are listed before the write so the duplicate counts below describe the old
    // file.
    const std::vector<std::string> sections = Ini::GetSectionNames(file);
    const std::vector<std::string> keys = Ini::GetKeys(section, file);
    // Deleting a whole section (op 3) uses no key, so the key is only judged for the other
    // operations.
    const bool refused = !CarriedSection(section) || (op % 4 != 3 && !CarriedKey(key));
    bool written;
    // Ops 0 and 1 write the value, 2 deletes the key, 3 deletes the section.
    switch (op % 4) {
        case 3:
            written = Ini::WriteString(section, nullptr, nullptr, file);
            break;
        case 2:
            written = Ini::WriteString(section, key, nullptr, file);
            break;
        default:
            written = Ini::WriteString(section, key, value, file);
            break;
    }
    if (refused) {
        FUZZ_CHECK(!written, "a name the file cannot carry was written");
        FUZZ_CHECK(fuzz::ReadFile(file) == content, "a refused write changed the file");
        return 0;
    }
    // Only the value writes (ops 0 and 1) carry a value to refuse.
    if (op % 4 < 2 && HasLineBreak(value)) {
        FUZZ_CHECK(!written, "a value with a line break was written");
        return 0;
    }
    FUZZ_CHECK(written, "a write of good names failed");

    // This default can never equal the written value, so a missing key is told apart from an empty
    // one: an empty value gives "(missing)".
    const std::string missing = value + "(missing)";
    const std::string readBack =
        Ini::GetString(FlipCase(section), FlipCase(key), missing, file, 4096);
    switch (op % 4) {
        case 3:
            // Removal is checked only when exactly one section matched the name before the write.
            if (Count(sections, section) == 1)
                FUZZ_CHECK(Count(Ini::GetSectionNames(file), section) == 0,
                           "the section is still there");
            break;
        case 2:
            // Deletion is checked only when neither the section name nor the key appeared more
            // than once before.
            if (Count(sections, section) <= 1 && Count(keys, key) <= 1)
                FUZZ_CHECK(readBack == missing, "the deleted key still reads " + readBack);
            break;
        default:
            if (CarriedValue(value))
                FUZZ_CHECK(readBack == value,
                           "wrote [" + value + "], read back [" + readBack + "]");
            break;
    }
    // Every other pair keeps its value.
    const Pairs after = ReadPairs(file);
    for (const auto& [name, old] : before) {
        // The pairs the operation touched are skipped: every key of the section for op 3, the one
        // key otherwise.
        if (SameName(name.first, section) && (op % 4 == 3 || SameName(name.second, key))) continue;
        // The lookup uses the exact names read before, so a pair that moved or was renamed shows
        // as disappeared.
        auto it = after.find(name);
        FUZZ_CHECK(it != after.end(), "[" + name.first + "] " + name.second + " disappeared");
        FUZZ_CHECK(it->second == old, "[" + name.first + "] " + name.second + " changed from [" +
                                          old + "] to [" + it->second + "]");
    }
    return 0;
}
