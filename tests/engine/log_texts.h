#pragma once
// The texts of a log file without their time stamps: "c-text" per line.

#include <string>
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

}  // namespace engine_test
