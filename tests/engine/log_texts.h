#pragma once
// The texts of a log file without their time stamps: "c-text" per line.

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "tests/fixtures/test_files.h"

namespace engine_test {

inline std::vector<std::string> LogTexts(const std::string& path) {
    std::vector<std::string> texts;
    // "YYYY-MM-DD HH:MM:SS-c-text": the stamp and its dash are 20 characters.
    for (const std::string& line : support_test::ReadLines(path)) {
        if (line.size() > 20) texts.push_back(line.substr(20));
    }
    return texts;
}

// Whether `line` shows `number` as a number of its own: not inside a longer run
// of letters and digits, such as a random id's hex digits, which may hold any
// four digits by chance and says nothing about a PIN.
inline bool ShowsNumber(std::string_view line, std::string_view number) {
    const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    for (size_t at = line.find(number); at != std::string_view::npos; at = line.find(number, at + 1)) {
        const size_t end = at + number.size();
        if ((at == 0 || !alnum(line[at - 1])) && (end == line.size() || !alnum(line[end]))) return true;
    }
    return false;
}

}  // namespace engine_test
