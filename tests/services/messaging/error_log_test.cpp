// The back-ends' error log keeps its newest lines only, and a line that cannot be written
// leaves the earlier log as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "services/messaging/backends/error_log.h"
#include "tests/fixtures/test_files.h"
#include "tests/fixtures/thread_credentials.h"
#include "tests/support/scoped_file_size_limit.h"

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

// A line whose write fails (the file size limit reached, as on a full disk) in the middle
// of the earlier lines, at the new line's start or in its middle: the earlier log stays
// byte for byte, with nothing left beside it, and the next line is added as before.
TEST(ErrorLog, AFailedWriteLeavesTheEarlierLogAsItWas) {
    const struct {
        const char* what;
        long long limit;  // beyond the earlier log's size when positive, else below it
    } cases[] = {
        {"the write fails among the earlier lines", -1000},
        {"the write fails at the new line's start", 0},
        {"the write fails in the middle of the new line", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        support_test::TempDir dir;
        const std::string path = dir.File("SmtpError.txt");
        for (int i = 1; i <= 150; ++i)
            notifex::backend::AppendErrorLogLine(path, "failure " + std::to_string(i));
        const std::string before = support_test::ReadFile(path);
        ASSERT_GT(before.size(), 1000u);
        {
            support_test::ScopedFileSizeLimit diskFull(
                static_cast<rlim_t>(static_cast<long long>(before.size()) + c.limit));
            notifex::backend::AppendErrorLogLine(path, "failure 151");
        }
        EXPECT_EQ(support_test::ReadFile(path), before);
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
            ++entries;
        EXPECT_EQ(entries, 1u) << "only the log may remain";

        notifex::backend::AppendErrorLogLine(path, "failure 152");
        EXPECT_EQ(support_test::ReadFile(path), before + "failure 152\n");
    }
}

// Beside the back-end in a build; in the service's log folder where the program folder is
// read-only (installed).
TEST(ErrorLog, LiesBesideTheBackEndOrInTheServicesLogFolder) {
    using notifex::backend::ErrorLogFolder;
    const struct {
        bool writable;
        const char* serviceLog;
        const char* folder;
    } cases[] = {
        {true, "/var/log/vantor/Notifex.log", "/usr/lib/vantor"},
        {true, "", "/usr/lib/vantor"},
        {false, "/var/log/vantor/Notifex.log", "/var/log/vantor"},
        {false, "D:\\Logs\\Notifex.log", "D:/Logs"},
        {false, "/Notifex.log", "/"},
        {false, "Notifex.log", "."},
        {false, "", "/usr/lib/vantor"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorLogFolder("/usr/lib/vantor", c.writable, c.serviceLog), c.folder)
            << c.writable << " " << c.serviceLog;

    // The same read from the service's settings, for a folder the process may not write.
    support_test::TempDir dir;
    const std::string ini = dir.File("Notifex.ini");
    support_test::WriteFile(ini, "[Log]\nFileName=" + dir.File("logs/Notifex.log") + "\n");
    std::filesystem::create_directories(dir.File("program"));
    EXPECT_EQ(ErrorLogFolder(dir.File("program"), ini), dir.File("program"));
    ASSERT_EQ(::chmod(dir.File("program").c_str(), 0555), 0);
    {
        const auto owner = support_test::ThreadCredentials::OwnerRightsOnly();
        EXPECT_EQ(ErrorLogFolder(dir.File("program"), ini), dir.File("logs"));
    }
    EXPECT_EQ(ErrorLogFolder(dir.File("missing"), ini), dir.File("logs"));
}

}  // namespace
