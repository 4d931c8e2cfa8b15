#include "tests/tools/cachefile/cache_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tools/cachefile/cache_module.h"
#include "tools/cachefile/cache_test_hooks.h"

namespace cachefile {

namespace {

std::string MakeTempDir(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + ".XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

// The lock's runtime folder lives as long as the test process, as the real one does.
class RunDirEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_ = MakeTempDir("vantor-cache-run");
        ASSERT_FALSE(dir_.empty());
        ::setenv("VANTOR_RUNDIR", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

private:
    std::string dir_;
};

[[maybe_unused]] const auto* const g_runDir =
    ::testing::AddGlobalTestEnvironment(new RunDirEnvironment);

}  // namespace

void CacheFileTest::SetUp() {
    dir_ = MakeTempDir("vantor-cache");
    ASSERT_FALSE(dir_.empty());
    cachePath_ = dir_ + "/Dealer.$$$";
    logPath_ = dir_ + "/cache.log";
    SetCachePath(cachePath_);
    support::testing::ResetLogState();
    support::SetLogParams(logPath_, 10000, "+c");
}

void CacheFileTest::TearDown() {
    test_hooks::SetBeforeReplace(nullptr);
    test_hooks::SetRefuseTempFile(false);
    support::testing::ResetLogState();
    std::filesystem::remove_all(dir_);
}

std::vector<CacheFileTest::LogLine> CacheFileTest::LogLines() const {
    std::vector<LogLine> lines;
    std::istringstream in(ReadFile(logPath_));
    std::string line;
    // "YYYY-MM-DD HH:MM:SS-c-text"
    while (std::getline(in, line)) {
        if (line.size() >= 22 && line[19] == '-' && line[21] == '-') {
            lines.push_back({line[20], line.substr(22)});
        }
    }
    return lines;
}

std::string CacheFileTest::ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void CacheFileTest::WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

}  // namespace cachefile
