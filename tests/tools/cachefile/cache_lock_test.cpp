#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/fs/file_owner.h"
#include "platform/log/log_hook.h"
#include "support/log_testing.h"
#include "tests/platform/com/child_process.h"
#include "tests/tools/cachefile/cache_fixture.h"
#include "tools/cachefile/cache_module.h"

namespace cachefile {
namespace {

int AddOne() {
    return CacheAddTransaction("42", "J1", "240131", "120000", "U1", "Smith", "R1", "T1", "Oil",
                               "P1", "4.50", "5.00", "1", "", "Host down");
}

// Another process of the driver layer holding "Ulx CacheMutex" until Release().
class LockHolder {
public:
    LockHolder() : child_({std::string(VANTOR_TEST_BINARY_DIR) + "/cachefile_lock_holder"}) {}
    ~LockHolder() { Release(); }
    bool WaitLocked() { return child_.ReadLine() == "locked"; }
    // The holder lets go when its input ends.
    void Release() {
        if (!child_.Started()) return;
        child_.CloseStdin();
        child_.Wait();
    }

private:
    testing_support::ChildProcess child_;
};

using CacheLock = CacheFileTest;

TEST_F(CacheLock, AppendWaitsForTheLockOfAnotherProcessWithoutRetrying) {
    LockHolder holder;
    ASSERT_TRUE(holder.WaitLocked());
    std::atomic<int> result{-1};
    std::thread append([&] { result = AddOne(); });
    // Far longer than the 1.5 s of open retries would take, had the lock counted as a failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    EXPECT_EQ(result.load(), -1) << "the append must wait while the lock is held";
    holder.Release();
    append.join();
    EXPECT_EQ(result.load(), 1);
    CacheRecord r;
    EXPECT_EQ(GetCacheIndex(0, r), 1);
    EXPECT_EQ(r.TransNo, "42");
    for (const auto& line : LogLines()) {
        EXPECT_EQ(line.text.find("Try["), std::string::npos) << line.text;
    }
}

TEST_F(CacheLock, FileHeldOpenByAnotherProgramRetriesThreeTimesThenGivesUp) {
    const std::string content = "1,J,240131,120000,U,N,R,T,F,P,1,2,1,202401311200000001,,x\r\n";
    const struct {
        const char* name;
        std::function<int()> run;
        int result;
        std::string tryLine;  // with the try number in place of %d
    } cases[] = {
        {"append", AddOne, 0,
         "Cache: Add Transaction[42] to cache file with Trid[@] Try[%d] -> Could not open cache "
         "file -> FAILED"},
        {"delete", [] { return CacheDeleteTrid("202401311200000001"); }, 1,
         "Cache: Delete Trid[202401311200000001] from cache file Try[%d] -> Internal t[Could not "
         "open file] -> FAILED"},
    };
    for (const auto& c : cases) {
        WriteFile(cachePath_, content);
        ASSERT_EQ(::chmod(cachePath_.c_str(), 0660), 0);
        const std::string heldText = "Cache: File[" + cachePath_ + "] owner[" +
                                     platform::ThisUserName() + "] group[" +
                                     platform::GroupName(::getegid()) + "] mode[-rw-rw----] user[" +
                                     platform::ThisUserName() + "] -> held open by another program";
        WriteFile(logPath_, "");
        const int other = ::open(cachePath_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(c.run(), c.result) << c.name;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        ::close(other);

        EXPECT_GE(elapsed.count(), 1450) << c.name;
        EXPECT_LT(elapsed.count(), 4000) << c.name;
        EXPECT_EQ(ReadFile(cachePath_), content) << c.name;
        const auto lines = LogLines();
        ASSERT_EQ(lines.size(), 5u) << c.name;
        // Then the file, whose, and why.
        EXPECT_EQ(lines[4].category, '*') << c.name;
        // An append names its record, which is in no cache now, to be sent again.
        EXPECT_EQ(lines[4].text,
                  heldText + (std::string(c.name) == "append" ? " -> send TransNo[42] again" : ""))
            << c.name;
        for (int t = 0; t < 4; ++t) {
            EXPECT_EQ(lines[t].category, t < 3 ? 'c' : '*') << c.name;
            std::string expected = c.tryLine;
            expected.replace(expected.find("%d"), 2, std::to_string(t));
            const size_t at = expected.find('@');
            if (at != std::string::npos) {
                // The append names itself by the same 18-digit id in every line.
                const size_t open = lines[t].text.find("Trid[") + 5;
                expected.replace(at, 1, lines[t].text.substr(open, 18));
                EXPECT_EQ(lines[t].text.substr(open, 18), lines[0].text.substr(open, 18));
            }
            EXPECT_EQ(lines[t].text, expected) << c.name;
        }
    }
}

// A read of a file another program holds gives up at once and says so: in the program's own
// log, or, for a driver that keeps no log of its own, loaded by the engine, in the engine's log
// through the process's log hook (its outcomes only, not the course of the work).
TEST_F(CacheLock, ReadOfAFileHeldOpenGivesUpAtOnceAndSaysSo) {
    static std::vector<std::string> hosted;
    for (const bool ownLog : {true, false}) {
        SCOPED_TRACE(ownLog ? "the program's own log" : "a driver without a log");
        if (!ownLog) support::testing::ResetLogState();
        hosted.clear();
        const platform::LogHook previous = platform::SetLogHook([](char category, const char* text) {
            hosted.push_back(std::string(1, category) + "-" + text);
        });
        WriteFile(cachePath_, "1,J\r\n");
        WriteFile(logPath_, "");
        const int other = ::open(cachePath_.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
        CacheRecord r;
        EXPECT_EQ(GetCacheIndex(0, r), 0);
        ::close(other);
        EXPECT_EQ(GetCacheIndex(0, r), 1);  // a read that works tells nothing
        platform::SetLogHook(previous);
        std::vector<std::string> lines = hosted;
        for (const auto& line : LogLines()) lines.push_back(std::string(1, line.category) + "-" + line.text);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "*-Cache: GetCacheIndex -- Internal: t[Could not open file]");
        EXPECT_EQ(lines[1].rfind("*-Cache: File[" + cachePath_ + "] owner[", 0), 0u) << lines[1];
        EXPECT_TRUE(lines[1].ends_with("-> held open by another program")) << lines[1];
        EXPECT_EQ(hosted.empty(), ownLog);
    }
}

}  // namespace
}  // namespace cachefile
