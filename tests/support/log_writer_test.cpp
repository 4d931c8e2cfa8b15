/*
 * Tests the support log writer, both synchronous and asynchronous, against a temporary log file
 * per test. Each record is a 20-character time stamp, a category letter, '-' and the text; Body
 * checks and strips the stamp so tests compare only category and text. The tests cover the record
 * shape and the mode of a new file, category flags, and the cut that keeps the last lines at
 * set-up and periodically. They also cover open failures, INI settings, the loaded and unloaded
 * lines, the async worker's order, exit flush and priority, object dumps and the platform hook.
 * The log state is shared, so the fixture resets it before and after every test.
 */
#include "support/log_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/log_hook.h"
#include "support/log_testing.h"
#include "tests/fixtures/test_files.h"

namespace {

using support_test::ReadFile;
using support_test::ReadLines;
using support_test::TempDir;
using support_test::WriteFile;

// "c-text" of a record, after checking its time stamp.
std::string Body(const std::string& line) {
    // The stamp "YYYY-MM-DD HH:MM:SS-" is 20 characters, so the body starts at index 20 with the
    // category letter.
    static const std::regex stamp(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d-)");
    EXPECT_TRUE(std::regex_search(line, stamp)) << line;
    return line.size() > 20 ? line.substr(20) : std::string();
}

// Every line must be a stamped record; a continuation line would fail the stamp check here.
std::vector<std::string> Bodies(const std::string& path) {
    std::vector<std::string> out;
    for (const std::string& line : ReadLines(path)) out.push_back(Body(line));
    return out;
}

std::string NumberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

class LogWriterTest : public ::testing::Test {
protected:
    // dir_ is declared before log_, so the folder exists when log_ takes its path. Resetting on
    // both sides keeps one test's settings, counter and queue out of the next.
    void SetUp() override { support::testing::ResetLogState(); }
    void TearDown() override { support::testing::ResetLogState(); }

    TempDir dir_;
    std::string log_ = dir_.File("test.log");
};

TEST_F(LogWriterTest, RecordShapeAndLineEnds) {
    support::SetLogParams(log_, 50, "");
    // Category 0 is written as '.'. A trailing line feed is dropped instead of giving an empty
    // line, an inner one starts a line without a stamp, and an empty text still gives a record.
    support::LogWrite(0, "zero category");
    support::LogWrite('*', "ends with a line feed\n");
    support::LogWrite('X', "first\nsecond");
    support::LogWrite('.', "");
    support::LogPrintf('E', "value %d of %s", 7, "seven");

    std::string content = ReadFile(log_);
    EXPECT_EQ(content.find("\r"), std::string::npos);
    EXPECT_EQ(content.find("\n\n"), std::string::npos);
    std::vector<std::string> lines = ReadLines(log_);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(Body(lines[0]), ".-zero category");
    EXPECT_EQ(Body(lines[1]), "*-ends with a line feed");
    EXPECT_EQ(Body(lines[2]), "X-first");
    EXPECT_EQ(lines[3], "second");
    EXPECT_EQ(Body(lines[4]), ".-");
    EXPECT_EQ(Body(lines[5]), "E-value 7 of seven");
}

TEST_F(LogWriterTest, NewLogFileIsWritableForTheGroupAndClosedToOthersWhateverTheUmask) {
    // Every user of the system's group appends to the log the first one made.
    for (mode_t mask : {mode_t(022), mode_t(077), mode_t(027), mode_t(002), mode_t(0)}) {
        std::remove(log_.c_str());
        const mode_t old = ::umask(mask);
        support::SetLogParams(log_, 50, "");
        support::LogWrite('.', "x");
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::stat(log_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0660u) << "umask " << std::oct << mask;
    }
}

// The mode is set only when the log is created, so a file made 0600 beforehand stays 0600.
TEST_F(LogWriterTest, AnExistingLogKeepsItsMode) {
    WriteFile(log_, "");
    ASSERT_EQ(::chmod(log_.c_str(), 0600), 0);
    support::SetLogParams(log_, 50, "");
    support::LogWrite('.', "x");
    struct stat st {};
    ASSERT_EQ(::stat(log_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Bodies(log_), std::vector<std::string>{".-x"});
}

struct FlagCase {
    const char* flags;
    char category;
    bool written;
};
// Category 0 appears as "0" in the case name.
void PrintTo(const FlagCase& c, std::ostream* os) { *os << support_test::CaseName(std::string("flags ") + c.flags + " cat " + (c.category ? std::string(1, c.category) : std::string("0"))); }

class LogFlagTest : public LogWriterTest, public ::testing::WithParamInterface<FlagCase> {};

TEST_P(LogFlagTest, CategoryFilter) {
    const FlagCase& c = GetParam();
    support::SetLogParams(log_, 50, c.flags);
    support::LogWrite(c.category, "probe");
    EXPECT_EQ(ReadLines(log_).size(), c.written ? 1u : 0u) << "flags '" << c.flags << "' category " << c.category;
}

INSTANTIATE_TEST_SUITE_P(
    Flags, LogFlagTest,
    ::testing::Values(
        // The written example: blanks dropped, 'a' and 'b' on, 'C' off, 'D' untouched.
        FlagCase{" +a b -C", 'a', true}, FlagCase{" +a b -C", 'b', true}, FlagCase{" +a b -C", 'C', false},
        FlagCase{" +a b -C", 'D', true}, FlagCase{" +a b -C", 'c', false},
        // Letters before any sign are enabled.
        FlagCase{"xy", 'x', true}, FlagCase{"xy", 'y', true}, FlagCase{"xy", 'z', false},
        // '-' on a lower-case letter changes nothing; '+' on an upper-case one neither.
        FlagCase{"-q", 'q', false}, FlagCase{"+Q", 'Q', true},
        // Digits and punctuation count as "other" categories.
        FlagCase{"", '7', true}, FlagCase{"-7", '7', false}, FlagCase{"-#", '#', false}, FlagCase{"", 'p', false},
        // '.' and '*' are written whatever the flags say.
        FlagCase{"-.*", '.', true}, FlagCase{"-.*", '*', true}, FlagCase{"-.*", 0, true}));

// Blanks are dropped from the stored text, and later flag strings add to the enabled and disabled
// sets without clearing them. After "+c", 'a' is still on and 'C' still off, while flags shows
// only the latest string.
TEST_F(LogWriterTest, FlagsAreStoredWithoutBlanksAndSetsOnlyGrow) {
    support::SetLogParams(log_, 50, " +a b -C");
    support::LogSettings s = support::GetLogSettings();
    EXPECT_EQ(s.flags, "+ab-C");
    EXPECT_EQ(s.enabled, "ab");
    EXPECT_EQ(s.disabled, "C");

    support::SetLogParams(log_, 50, "+c");
    s = support::GetLogSettings();
    EXPECT_EQ(s.flags, "+c");
    EXPECT_TRUE(support::IsLogFlagEnabled('a'));
    EXPECT_TRUE(support::IsLogFlagEnabled('c'));
    EXPECT_FALSE(support::IsLogFlagEnabled('C'));
    EXPECT_TRUE(support::IsLogFlagEnabled('D'));
}

struct CutCase {
    int linesInFile;
    unsigned maxLines;
    int linesLeft;
};
void PrintTo(const CutCase& c, std::ostream* os) { *os << support_test::CaseName(std::to_string(c.linesInFile) + " lines max " + std::to_string(c.maxLines)); }

class LogCutTest : public LogWriterTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(LogCutTest, CutAtSetUpKeepsTheLastLines) {
    const CutCase& c = GetParam();
    WriteFile(log_, NumberedLines(c.linesInFile));
    support::SetLogParams(log_, c.maxLines, "");
    std::vector<std::string> lines = ReadLines(log_);
    ASSERT_EQ(static_cast<int>(lines.size()), c.linesLeft);
    if (c.linesLeft > 0) {
        EXPECT_EQ(lines.back(), "line " + std::to_string(c.linesInFile));
        EXPECT_EQ(lines.front(), "line " + std::to_string(c.linesInFile - c.linesLeft + 1));
    }
}

// A limit of 0 empties the file, and the unsigned maximum keeps all 60 lines.
INSTANTIATE_TEST_SUITE_P(Cut, LogCutTest,
                         ::testing::Values(CutCase{50, 50, 50}, CutCase{51, 50, 50}, CutCase{120, 50, 50},
                                           CutCase{3, 0, 0}, CutCase{0, 50, 0},
                                           CutCase{60, static_cast<unsigned>(-1), 60}));

// A last line without a line end still counts as a line, and the cut gives it one.
TEST_F(LogWriterTest, CutCountsInnerLineFeedsAndKeepsALastLineWithoutLineEnd) {
    WriteFile(log_, "a\nb\nc\nd");
    support::TruncateLogFile(log_, 2);
    EXPECT_EQ(ReadFile(log_), "c\nd\n");
}

// Cutting a file that does not exist must not create it.
TEST_F(LogWriterTest, CutLeavesAMissingFileMissing) {
    support::TruncateLogFile(log_, 0);
    EXPECT_FALSE(std::filesystem::exists(log_));
}

// A counter of records written since set-up triggers a cut once it passes ten, but only on a
// record whose category is not a lower-case letter, and only after that record is written. Trace:
// eleven 'x' lines, then '.' as the twelfth, cut to the last 5, which are detail 8 to 11 and fact.
TEST_F(LogWriterTest, PeriodicCutRunsAtTheFirstNonLowerCaseLineAfterTen) {
    support::SetLogParams(log_, 5, "+x");
    for (int i = 1; i <= 10; ++i) support::LogPrintf('x', "detail %d", i);
    EXPECT_EQ(ReadLines(log_).size(), 10u);
    support::LogPrintf('x', "detail %d", 11);  // lower-case: still no cut
    EXPECT_EQ(ReadLines(log_).size(), 11u);
    support::LogWrite('.', "fact");  // the cut runs after this line is written
    std::vector<std::string> bodies = Bodies(log_);
    ASSERT_EQ(bodies.size(), 5u);
    EXPECT_EQ(bodies.front(), "x-detail 8");
    EXPECT_EQ(bodies.back(), ".-fact");

    // The counter starts again: ten more lines, then the eleventh cuts.
    for (int i = 1; i <= 10; ++i) support::LogPrintf('A', "again %d", i);
    EXPECT_EQ(ReadLines(log_).size(), 15u);
    support::LogWrite('A', "eleventh");
    EXPECT_EQ(ReadLines(log_).size(), 5u);
}

// The counter counts records, not file lines, so 10 two-line records make 20 lines but 10 counts.
// The set-up cut does not reset it, so the next record is the eleventh and cuts.
TEST_F(LogWriterTest, RecordWithInnerLineFeedsCountsOnceForTheCounter) {
    support::SetLogParams(log_, 100, "");
    for (int i = 0; i < 10; ++i) support::LogWrite('M', "one\ntwo");
    EXPECT_EQ(ReadLines(log_).size(), 20u);
    support::SetLogParams(log_, 3, "");  // cuts at once: the set-up cut
    EXPECT_EQ(ReadLines(log_).size(), 3u);
    support::LogWrite('M', "after");  // eleventh record since load: periodic cut
    std::vector<std::string> lines = ReadLines(log_);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(Body(lines.back()), "M-after");
}

TEST_F(LogWriterTest, EmptyFileNameWritesNothingButCountsLines) {
    support::SetLogParams("", 2, "");
    for (int i = 0; i < 10; ++i) support::LogWrite('.', "lost");
    WriteFile(log_, NumberedLines(6));
    support::SetLogParams(log_, 2, "");  // cuts to 2 and keeps the counter at 10
    support::LogWrite('.', "kept");
    std::vector<std::string> lines = ReadLines(log_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "line 6");
    EXPECT_EQ(Body(lines[1]), ".-kept");
}

// Sync and async records to a path whose folder is missing are all dropped, the folder is not
// created, and stderr gets a single message for all three.
TEST_F(LogWriterTest, UnopenableFileDropsTheRecordAndSaysSoOnceOnStderr) {
    const std::string missing = dir_.File("missing/dir/x.log");
    support::SetLogParams(missing, 50, "");
    ::testing::internal::CaptureStderr();
    support::LogWrite('*', "dropped");
    support::LogPrintfAsync('*', "dropped %d", 2);
    support::LogFlushAsync();
    support::LogWrite('*', "dropped 3");
    std::string told = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(std::filesystem::exists(dir_.File("missing")));
    EXPECT_EQ(told, "Log: cannot write " + missing + ": No such file or directory; its lines are lost\n");

    // Once the log was written again, a new failure is told again.
    support::SetLogParams(log_, 50, "");
    // This successful write is what lets the next failure be reported again.
    support::LogWrite('.', "written");
    support::SetLogParams(missing, 50, "");
    ::testing::internal::CaptureStderr();
    support::LogWrite('*', "dropped 4");
    told = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find(missing), std::string::npos) << told;
}

struct IniCase {
    const char* section;
    unsigned expectMax;
    const char* expectFlags;
    int linesLeft;  // of a 60-line file
};
void PrintTo(const IniCase& c, std::ostream* os) { *os << support_test::CaseName(c.section); }

class LogIniTest : public LogWriterTest, public ::testing::WithParamInterface<IniCase> {};

// Only the [Log] section is read, so [Other]'s FileName is ignored. The INI set-up cuts the
// 60-line file just as SetLogParams does.
TEST_P(LogIniTest, SettingsFromIni) {
    const IniCase& c = GetParam();
    WriteFile(log_, NumberedLines(60));
    std::string ini = dir_.File("settings.ini");
    WriteFile(ini, std::string("[Other]\nFileName=wrong.log\n[Log]\nFileName=") + log_ + "\n" + c.section);
    support::LogInitFromIni(ini.c_str());
    support::LogSettings s = support::GetLogSettings();
    EXPECT_EQ(s.fileName, log_);
    EXPECT_EQ(s.maxLines, c.expectMax);
    EXPECT_EQ(s.flags, c.expectFlags);
    EXPECT_EQ(static_cast<int>(ReadLines(log_).size()), c.linesLeft);
}

// Missing keys give 50 lines and no flags. MaxLines is read as a leading number, so "abc" gives 0
// and "7x" gives 7, while "-1" wraps to the unsigned maximum. Key names match in any case.
INSTANTIATE_TEST_SUITE_P(Ini, LogIniTest,
                         ::testing::Values(IniCase{"", 50, "", 50},                       // defaults
                                           IniCase{"MaxLines=20\nFlags=+ab -C\n", 20, "+ab-C", 20},
                                           IniCase{"MaxLines=0\n", 0, "", 0},              // every cut empties
                                           IniCase{"MaxLines=abc\n", 0, "", 0},            // not a number: 0
                                           IniCase{"MaxLines=-1\n", static_cast<unsigned>(-1), "", 60},
                                           IniCase{"maxlines=7x\nFLAGS=c\n", 7, "c", 7}));

TEST_F(LogWriterTest, IniWithoutFileNameLeavesTheLogOff) {
    std::string ini = dir_.File("settings.ini");
    WriteFile(ini, "[Log]\nFlags=+a\n");
    support::LogInitFromIni(ini.c_str());
    support::LogWrite('*', "nowhere");
    EXPECT_EQ(support::GetLogSettings().fileName, "");
    // The folder holds only the INI file, so the write created no log file.
    auto entries = std::distance(std::filesystem::directory_iterator(dir_.Path()), std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1);  // only the INI file
}

TEST_F(LogWriterTest, LoadedAndUnloadedLinesNameThisModule) {
    support::SetLogParams(log_, 50, "+a -B");
    // LogLoaded writes two records and LogUnloaded one, each naming the module by its canonical
    // path. The loaded line carries the load address in at least eight upper-case hex digits, the
    // stamped version, the stored flags and the line limit.
    support::LogLoaded();
    support::LogUnloaded();
    std::vector<std::string> bodies = Bodies(log_);
    ASSERT_EQ(bodies.size(), 3u);
    std::string self = std::filesystem::canonical("/proc/self/exe").string();
    // The test program is stamped 1.2.3.4 by its build.
    const std::string head = ".-" + self + " is loaded at [0x";
    ASSERT_EQ(bodies[0].substr(0, head.size()), head) << bodies[0];
    EXPECT_TRUE(std::regex_match(bodies[0].substr(head.size()),
                                 std::regex(R"([0-9A-F]{8,}\] v\[1\.23RC4\] logflags\[\+a-B\] maxlines\[50\])")))
        << bodies[0];
    EXPECT_TRUE(std::regex_match(bodies[1], std::regex(R"(\.-OS: Linux Platform os\[.+\] ver\[.+\] sp\[.+\])"))) << bodies[1];
    EXPECT_EQ(bodies[2], ".-" + self + " is unloaded");
}

TEST_F(LogWriterTest, AsyncLinesKeepTheirOrderPerThread) {
    support::SetLogParams(log_, 1000000, "+q");
    constexpr int kThreads = 4;
    constexpr int kLines = 300;
    {
        std::vector<std::jthread> writers;
        for (int t = 0; t < kThreads; ++t)
            writers.emplace_back([t] {
                for (int i = 0; i < kLines; ++i) support::LogPrintfAsync('q', "t%d %d", t, i);
            });
    }
    // The jthreads joined when the block ended, so all 1200 lines are queued before this. 'r' is
    // not enabled by "+q", so this line must be filtered and the count stays exact.
    support::LogPrintfAsync('r', "filtered out");
    support::LogFlushAsync();
    std::vector<std::string> bodies = Bodies(log_);
    ASSERT_EQ(bodies.size(), static_cast<size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const std::string& body : bodies) {
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(body.c_str(), "q-t%d %d", &t, &i), 2) << body;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(i, next[t]++) << "thread " << t;
    }
}

TEST_F(LogWriterTest, AsyncLinesFollowTheCallOrderOfOneThread) {
    support::SetLogParams(log_, 1000000, "");
    // Category 0 becomes '.' on the async path too, and one thread's lines keep their call order.
    for (int i = 0; i < 500; ++i) support::LogPrintfAsync(i % 2 ? 'A' : 0, "n %d", i);
    support::LogFlushAsync();
    std::vector<std::string> bodies = Bodies(log_);
    ASSERT_EQ(bodies.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(bodies[i], std::string(i % 2 ? "A" : ".") + "-n " + std::to_string(i));
}

TEST_F(LogWriterTest, QueuedAsyncLinesAreWrittenAtProcessExit) {
    support::SetLogParams(log_, 1000000, "");
    ::testing::FLAGS_gtest_death_test_style = "fast";  // the child must log to this test's file
    // The child leaves through std::exit with 1000 lines queued; the parent then expects every one
    // of them written, in order.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 1000; ++i) support::LogPrintfAsync('E', "exit %d", i);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> bodies = Bodies(log_);
    ASSERT_EQ(bodies.size(), 1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(bodies[i], "E-exit " + std::to_string(i));
}

// The nice value of the log thread, read from /proc (field 19 of stat).
int NiceOfThreadNamed(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm = ReadFile(task.path().string() + "/comm");
        if (comm != name + "\n") continue;
        std::string stat = ReadFile(task.path().string() + "/stat");
        // The command name in stat sits in parentheses and may hold blanks, so parsing starts two
        // characters after the last ')', at field 3. The loop stops with field holding field 19.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        return std::stoi(field);
    }
    // -100 lies outside the nice range and marks that no thread had the name.
    return -100;
}

TEST_F(LogWriterTest, AsyncWorkerRunsAtTheLowestPriority) {
    support::SetLogParams(log_, 50, "");
    // The async line and the flush make the worker run before its nice value is read.
    support::LogPrintfAsync('.', "wake the worker");
    support::LogFlushAsync();
    EXPECT_EQ(NiceOfThreadNamed("LogAsync"), 19);
}

class TwoLineDump : public support::CDumpable {
public:
    // Two lines, so the test can see the second written as a continuation without a stamp.
    void Dump(std::ostream& dc) const override { dc << "bytes[3] 01 02 03\nstate[idle]"; }
};

TEST_F(LogWriterTest, DumpObjectLogsTheWholeDumpWithCategoryD) {
    support::SetLogParams(log_, 50, "");
    // The dump follows the name and a blank under category 'D'. The flush waits for any queued
    // lines before the file is read.
    support::LogDumpObject("rx", TwoLineDump());
    support::LogFlushAsync();
    std::vector<std::string> lines = ReadLines(log_);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(Body(lines[0]), "D-rx bytes[3] 01 02 03");
    EXPECT_EQ(lines[1], "state[idle]");
}

TEST_F(LogWriterTest, PlatformReportsLandInTheProgramLog) {
    support::SetLogParams(log_, 50, "");
    // The previous hook is saved and put back so the process-wide hook does not outlive this test.
    platform::LogHook before = platform::GetLogHook();
    support::InstallPlatformLogHook();
    platform::PlatformLog('*', "platform says %d", 5);
    platform::SetLogHook(before);
    std::vector<std::string> bodies = Bodies(log_);
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(bodies[0], "*-platform says 5");
}

}  // namespace
