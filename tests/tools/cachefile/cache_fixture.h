#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fixtures/test_files.h"

namespace cachefile {

using support_test::ReadFile;
using support_test::WriteFile;

// A text as one word of a shell's command line.
std::string Quoted(const std::string& text);

// A fresh folder with the cache file "Dealer.$$$" set as the cache path and a log file with
// the category 'c' enabled; the runtime folder of the cache lock is one per test process.
class CacheFileTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    struct LogLine {
        char category;
        std::string text;
    };
    std::vector<LogLine> LogLines() const;

    support_test::TempDir temp_;
    std::string dir_;
    std::string cachePath_;
    std::string logPath_;
};

}  // namespace cachefile
