// A driver's cache is the group's: whoever makes it first (a desktop user trying the driver
// in the emulator, with umask 0022 or 0077, or root), the engine's user adds its refused
// hand-overs to it afterwards. A cache the engine cannot open is told, file, owner, group
// and mode by name, and nothing is lost without a word.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fs/file_owner.h"
#include "tests/fixtures/named_ids.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/tools/cachefile/cache_fixture.h"
#include "tools/cachefile/cache_module.h"
#include "tools/cachefile/cache_record.h"

namespace cachefile {
namespace {

using support_test::NamedIds;

// A site folder as the packages make it (2770, the system's group) and a runtime folder
// for the cache lock, for the users of the group.
class CacheSharing : public ::testing::Test {
protected:
    void SetUp() override {
        const auto found = NamedIds::Find();
        if (!found) GTEST_SKIP() << "needs root and the base system's users and groups";
        ids_ = *found;
        ASSERT_EQ(::chmod(temp_.Path().c_str(), 0755), 0);
        for (const std::string& folder : {site_, run_}) {
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(::chown(folder.c_str(), 0, ids_.systemGroup), 0);
            ASSERT_EQ(::chmod(folder.c_str(), 02770), 0);
        }
    }

    struct Identity {
        uid_t uid;
        gid_t gid;
        std::vector<gid_t> groups;
    };
    Identity Desktop() const {
        return {ids_.desktopUser, ids_.sessionGroup, {ids_.sessionGroup, ids_.systemGroup}};
    }
    Identity Engine() const { return {ids_.engineUser, ids_.systemGroup, {ids_.systemGroup}}; }
    static Identity Root() { return {0, 0, {0}}; }

    // The driver of a program run as `who` with the umask appends TransNo; log "-": a driver
    // without a log of its own. Its exit status (0: CacheAddTransaction answered 1) and output.
    vantor::testing::ShellResult Add(const Identity& who, const std::string& umask,
                                     const std::string& transNo, const std::string& log) const {
        std::string command = "VANTOR_RUNDIR=" + Quoted(run_) + " ";
        if (who.uid != 0) {
            std::string groups;
            for (gid_t g : who.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
            command += "/usr/bin/setpriv --reuid=" + std::to_string(who.uid) +
                       " --regid=" + std::to_string(who.gid) + " --groups=" + groups + " ";
        }
        command += Quoted(std::string(VANTOR_TEST_BINARY_DIR) + "/cachefile_client") + " " +
                   Quoted(cache_) + " " + Quoted(log) + " add " + transNo + " " + umask;
        return vantor::testing::RunShell(command);
    }

    std::vector<std::string> TransNos() const {
        SetCachePath(cache_);
        std::vector<std::string> numbers;
        CacheRecord record;
        for (int n = 0; GetCacheIndex(n, record) == 1; ++n) numbers.push_back(record.TransNo);
        SetCachePath("");
        return numbers;
    }

    NamedIds ids_{};
    support_test::TempDir temp_;
    const std::string site_ = temp_.File("site");
    const std::string run_ = temp_.File("run");
    const std::string cache_ = site_ + "/Dealer.$$$";
};

TEST_F(CacheSharing, WhoeverMakesTheCacheTheEngineKeepsItsRefusedHandOversInIt) {
    const struct {
        const char* maker;
        Identity who;
        const char* umask;
    } cases[] = {
        {"a desktop user, umask 0022", Desktop(), "0022"},
        {"a desktop user, umask 0077", Desktop(), "0077"},
        {"root, umask 0022", Root(), "0022"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maker);
        ::unlink(cache_.c_str());
        const auto made = Add(c.who, c.umask, "1", "-");
        ASSERT_EQ(made.status, 0) << made.output;
        struct stat st {};
        ASSERT_EQ(::stat(cache_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(st.st_gid, ids_.systemGroup);
        EXPECT_EQ(st.st_uid, c.who.uid);
        // The engine's refused hand-over, TransNo 3, is kept; then the maker's next one.
        const auto kept = Add(Engine(), "0007", "3", "-");
        EXPECT_EQ(kept.status, 0) << kept.output;
        EXPECT_EQ(kept.output, "");
        const auto again = Add(c.who, c.umask, "4", "-");
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(TransNos(), (std::vector<std::string>{"1", "3", "4"}));
    }
}

// A cache an earlier version left 0644 of a desktop user: the engine cannot open it. The
// append answers 0 after its tries, and the file is named with its owner, group and mode and
// the user that tried, in the driver's log, or where it keeps none on the error output (in the
// engine: its log, through the hook). The file stays as it was.
TEST_F(CacheSharing, ACacheTheEngineCannotOpenIsToldWithItsOwnerGroupAndMode) {
    ASSERT_EQ(Add(Desktop(), "0022", "1", "-").status, 0);
    ASSERT_EQ(::chmod(cache_.c_str(), 0644), 0);
    const std::string before = ReadFile(cache_);
    const std::string fault = "Cache: File[" + cache_ + "] owner[" +
                              platform::UserName(ids_.desktopUser) + "] group[" +
                              platform::GroupName(ids_.systemGroup) + "] mode[-rw-r--r--] user[" +
                              platform::UserName(ids_.engineUser) + "] -> Permission denied";
    const std::string log = site_ + "/driver.log";
    for (const bool ownLog : {true, false}) {
        SCOPED_TRACE(ownLog ? "the driver's log" : "no log of its own");
        const auto refused = Add(Engine(), "0007", "3", ownLog ? log : "-");
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_EQ(ReadFile(cache_), before);
        std::vector<std::string> lines;
        if (ownLog) {
            EXPECT_EQ(refused.output, "");
            for (const std::string& line : support_test::ReadLines(log)) {
                ASSERT_GT(line.size(), 20u);
                lines.push_back(line.substr(20));  // after the time stamp: "c-text"
            }
        } else {
            // Outcomes only: the course ('c') belongs in a log of the driver's own.
            const std::string program = "cachefile_client: ";
            std::string rest = refused.output;
            for (size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1)) {
                ASSERT_EQ(rest.compare(0, program.size(), program), 0) << refused.output;
                lines.push_back("*-" + rest.substr(program.size(), end - program.size()));
            }
        }
        ASSERT_EQ(lines.size(), ownLog ? 5u : 2u) << refused.output;
        const size_t trid = lines[0].find("Trid[") + 5;
        const std::string add =
            "Cache: Add Transaction[3] to cache file with Trid[" + lines[0].substr(trid, 18) + "] ";
        for (size_t t = 0; ownLog && t < 3; ++t)
            EXPECT_EQ(lines[t], "c-" + add + "Try[" + std::to_string(t) +
                                    "] -> Could not open cache file -> FAILED");
        EXPECT_EQ(lines[lines.size() - 2],
                  "*-" + add + "Try[3] -> Could not open cache file -> FAILED");
        EXPECT_EQ(lines.back(), "*-" + fault);
    }
}

}  // namespace
}  // namespace cachefile
