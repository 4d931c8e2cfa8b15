#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cachefile {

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

    static std::string ReadFile(const std::string& path);
    static void WriteFile(const std::string& path, const std::string& content);

    std::string dir_;
    std::string cachePath_;
    std::string logPath_;
};

}  // namespace cachefile
