#pragma once

// The test program's own log (its copy of the support library's writer) goes
// to a file of the test's own with every category on, for as long as the
// object lives.

#include <string>
#include <vector>

#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tests/fixtures/test_files.h"

namespace support_test {

class ScopedTestLog {
public:
    ScopedTestLog() : path_(dir_.File("test.log")) {
        support::testing::ResetLogState();
        support::SetLogParams(path_, 10000, "+abcdefghijklmnopqrstuvwxyz");
    }
    ~ScopedTestLog() { support::testing::ResetLogState(); }
    ScopedTestLog(const ScopedTestLog&) = delete;
    ScopedTestLog& operator=(const ScopedTestLog&) = delete;

    std::vector<std::string> Lines() const {
        support::LogFlushAsync();
        return LogBodies(path_);
    }
    const std::string& Path() const { return path_; }

private:
    TempDir dir_;
    std::string path_;
};

}  // namespace support_test
