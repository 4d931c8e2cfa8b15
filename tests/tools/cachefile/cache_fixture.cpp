/*
 * Gives each cache test a fresh temporary folder and points the cache module and the log writer at
 * files in it. TearDown clears the module's test hooks and the log state. A global test
 * environment sets VANTOR_RUNDIR once to a folder that lasts the whole process, so every test and
 * every child program it starts finds the same lock folder. LogLines reads the log back as
 * category and text pairs.
 */
#include "tests/tools/cachefile/cache_fixture.h"

#include <stdlib.h>

#include <optional>
#include <sstream>

#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tools/cachefile/cache_module.h"
#include "tools/cachefile/cache_test_hooks.h"

namespace cachefile {

namespace {

// The lock's runtime folder lives as long as the test process, as the real one does.
class RunDirEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        dir_.emplace();
        ASSERT_FALSE(dir_->Path().empty());
        ::setenv("VANTOR_RUNDIR", dir_->Path().c_str(), 1);
    }
    void TearDown() override { dir_.reset(); }

private:
    std::optional<support_test::TempDir> dir_;
};

[[maybe_unused]] const auto* const g_runDir =
    ::testing::AddGlobalTestEnvironment(new RunDirEnvironment);

}  // namespace

// Each embedded quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void CacheFileTest::SetUp() {
    dir_ = temp_.Path();
    ASSERT_FALSE(dir_.empty());
    cachePath_ = dir_ + "/Dealer.$$$";
    logPath_ = dir_ + "/cache.log";
    SetCachePath(cachePath_);
    support::testing::ResetLogState();
    support::SetLogParams(logPath_, 10000, "+c");
}

void CacheFileTest::TearDown() {
    test_hooks::SetBeforeReplace(nullptr);
    test_hooks::SetFolderTakesNoNewFile(false);
    test_hooks::SetTempFileError(0);
    test_hooks::SetSyncFails(false);
    support::testing::ResetLogState();
}

std::vector<CacheFileTest::LogLine> CacheFileTest::LogLines() const {
    std::vector<LogLine> lines;
    std::istringstream in(ReadFile(logPath_));
    std::string line;
    // "YYYY-MM-DD HH:MM:SS-c-text"
    while (std::getline(in, line)) {
        // The timestamp takes 19 characters, so indexes 19 and 21 are the dashes around the
        // one-character category; shorter or differently shaped lines are skipped.
        if (line.size() >= 22 && line[19] == '-' && line[21] == '-') {
            lines.push_back({line[20], line.substr(22)});
        }
    }
    return lines;
}

}  // namespace cachefile
