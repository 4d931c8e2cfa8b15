// The back-ends' error log keeps its newest lines only.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/messaging/backends/error_log.h"
#include "tests/fixtures/test_files.h"

namespace {

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> lines;
    const std::string text = support_test::ReadFile(path);
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(ErrorLog, TwoHundredAndFiftyFailuresLeaveTheNewestTwoHundred) {
    support_test::TempDir dir;
    const std::string path = dir.File("SmtpError.txt");
    for (int i = 1; i <= 250; ++i) notifex::backend::AppendErrorLogLine(path, "failure " + std::to_string(i));
    const auto lines = Lines(path);
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "failure 51");
    EXPECT_EQ(lines.back(), "failure 250");
    notifex::backend::AppendErrorLogLine("", "nowhere");  // no path: nothing, no failure
}

// A server's text with line breaks still makes one line: the cap counts
// failures.
TEST(ErrorLog, AFailureIsOneLineWhateverItsText) {
    support_test::TempDir dir;
    const std::string path = dir.File("TanProbeMSSQLError.log");
    notifex::backend::AppendErrorLogLine(path, "first\r\nsecond\nthird\r");
    notifex::backend::AppendErrorLogLine(path, "next");
    EXPECT_EQ(Lines(path), (std::vector<std::string>{"first  second third ", "next"}));
}

}  // namespace
