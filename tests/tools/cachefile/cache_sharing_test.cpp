// A driver's cache is the group's: whoever makes it first (a desktop user trying the driver
// in the emulator, with umask 0022 or 0077, or root), the engine's user adds its refused
// hand-overs to it afterwards. That holds for a driver built on 1.0.1, whose cache module
// makes the file 0660, and for one built before, which makes it with its maker's umask: the
// programs that load a driver make the file first. A cache or cache lock the engine cannot
// open is told, file, owner, group and mode by name, with what to do, and nothing is lost
// without a word.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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
using vantor::testing::ShellResult;

// A site folder as the packages make it (2770, the system's group) with the site's driver in
// it, and a runtime folder for the cache lock, for the users of the group.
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
        std::filesystem::copy_file(ULX_OWN_CACHE_DRIVER, driver_);
        ASSERT_EQ(::chmod(driver_.c_str(), 0755), 0);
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

    // A program of the test folder run as `who`, with its exit status and output.
    ShellResult Run(const Identity& who, const std::string& program, const std::string& arguments,
                    const std::string& environment = "") const {
        std::string command = "VANTOR_RUNDIR=" + Quoted(run_) + " " + environment + " ";
        if (who.uid != 0) {
            std::string groups;
            for (gid_t g : who.groups) groups += (groups.empty() ? "" : ",") + std::to_string(g);
            command += "/usr/bin/setpriv --reuid=" + std::to_string(who.uid) +
                       " --regid=" + std::to_string(who.gid) + " --groups=" + groups + " ";
        }
        command += Quoted(std::string(VANTOR_TEST_BINARY_DIR) + "/" + program) + " " + arguments;
        return vantor::testing::RunShell(command);
    }

    // A driver built on 1.0.1 (its cache module) in a program run as `who` with the umask
    // appends TransNo; log "-": a driver without a log of its own; hostLog: the log of the
    // program hosting it. Exit status 0: CacheAddTransaction answered 1.
    ShellResult Add(const Identity& who, const std::string& umask, const std::string& transNo,
                    const std::string& log, const std::string& hostLog = "") const {
        std::string arguments =
            Quoted(cache_) + " " + Quoted(log) + " add " + transNo + " " + umask;
        if (!hostLog.empty()) arguments += " " + Quoted(hostLog);
        return Run(who, "cachefile_client", arguments);
    }

    // The site's own driver, which makes its cache as drivers built before 1.0.1 did, loaded
    // by `how` ("layer": the database service's driver layer; "emulator": the emulator's
    // loader) in a program run as `who` with the umask, and handed TransNo ("-": nothing),
    // which its dealer side refuses. Exit status 0: the driver was loaded and started.
    ShellResult Load(const std::string& how, const Identity& who, const std::string& umask,
                     const std::string& transNo, const std::string& environment = "",
                     const std::string& driver = "") const {
        return Run(
            who, "cachefile_driver_host",
            how + " " + Quoted(driver.empty() ? driver_ : driver) + " " + transNo + " " + umask,
            environment);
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
    const std::string driver_ = site_ + "/Dealer.so";
    const std::string cache_ = site_ + "/Dealer.$$$";
};

TEST_F(CacheSharing, WhoeverMakesTheCacheTheEngineKeepsItsRefusedHandOversInIt) {
    const struct {
        const char* maker;
        Identity who;
        const char* umask;
        const char* how;  // "module": a driver built on 1.0.1; else the loader of one built before
    } cases[] = {
        {"a desktop user, umask 0022", Desktop(), "0022", "module"},
        {"a desktop user, umask 0077", Desktop(), "0077", "module"},
        {"root, umask 0022", Root(), "0022", "module"},
        {"a desktop user in the emulator, umask 0077", Desktop(), "0077", "emulator"},
        {"a desktop user in the emulator, umask 0022", Desktop(), "0022", "emulator"},
        {"root in the emulator, umask 0022", Root(), "0022", "emulator"},
        {"a desktop user's driver layer, umask 0077", Desktop(), "0077", "layer"},
        {"a desktop user's driver layer, umask 0022", Desktop(), "0022", "layer"},
        {"root's driver layer, umask 0022", Root(), "0022", "layer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.maker);
        // The engine's driver is the maker's, loaded by the driver layer.
        const auto handOver = [&](const char* loader, const Identity& who, const char* umask,
                                  const char* transNo) {
            return std::string(c.how) == "module" ? Add(who, umask, transNo, "-")
                                                  : Load(loader, who, umask, transNo);
        };
        ::unlink(cache_.c_str());
        const auto made = handOver(c.how, c.who, c.umask, "1");
        ASSERT_EQ(made.status, 0) << made.output;
        struct stat st {};
        ASSERT_EQ(::stat(cache_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(st.st_gid, ids_.systemGroup);
        EXPECT_EQ(st.st_uid, c.who.uid);
        // The engine's refused hand-over, TransNo 3, is kept; then the maker's next one.
        const auto kept = handOver("layer", Engine(), "0007", "3");
        EXPECT_EQ(kept.status, 0) << kept.output;
        EXPECT_EQ(kept.output, "");
        const auto again = handOver(c.how, c.who, c.umask, "4");
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(TransNos(), (std::vector<std::string>{"1", "3", "4"}));
    }
}

// A driver that refuses to start leaves no trace of its load: the cache the load made is gone
// again. One that was there before stays, empty or not; one a driver that starts made at its
// load stays too, empty and the group's, ready for the engine's refusals.
TEST_F(CacheSharing, ARefusedDriverLeavesNoCacheItsLoadMade) {
    for (const char* how : {"layer", "emulator"}) {
        const struct {
            const char* name;
            bool starts;
            bool before;  // a cache there before the load
        } cases[] = {
            {"a driver that refuses", false, false},
            {"a driver that refuses, a cache there before", false, true},
            {"a driver that starts", true, false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(how) + ": " + c.name);
            ::unlink(cache_.c_str());
            if (c.before) WriteFile(cache_, "");
            // A load without a hand-over: "-" as the TransNo hands over nothing.
            const auto loaded =
                Load(how, Desktop(), "0077", "-", c.starts ? "" : "ULX_OWN_CACHE_START=0");
            EXPECT_EQ(loaded.status, c.starts ? 0 : 1) << loaded.output;
            struct stat st {};
            ASSERT_EQ(::stat(cache_.c_str(), &st) == 0, c.before || c.starts);
            if (c.starts) {
                EXPECT_EQ(st.st_mode & 07777, 0660u);
                EXPECT_EQ(st.st_gid, ids_.systemGroup);
                EXPECT_EQ(st.st_size, 0);
            }
        }
    }
}

// A driver in a folder the engine's user may not write (a program folder): its cache cannot be
// made at load. The load goes on, and one line says which file, whose folder and why.
TEST_F(CacheSharing, ACacheTheLoadCannotMakeIsToldAndTheDriverStillStarts) {
    const std::string folder = temp_.File("programs");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string driver = folder + "/Dealer.so";
    std::filesystem::copy_file(ULX_OWN_CACHE_DRIVER, driver);
    ASSERT_EQ(::chmod(driver.c_str(), 0755), 0);
    for (const char* how : {"layer", "emulator"}) {
        SCOPED_TRACE(how);
        const auto loaded = Load(how, Engine(), "0007", "3", "", driver);
        EXPECT_EQ(loaded.status, 0) << loaded.output;
        EXPECT_EQ(loaded.output,
                  "cachefile_driver_host: Cache: File[" + folder + "/Dealer.$$$] missing, folder[" +
                      folder + "] owner[root] group[" + platform::GroupName(0) +
                      "] mode[drwxr-xr-x] user[" + platform::UserName(ids_.engineUser) +
                      "] -> Permission denied\n");
    }
}

// A cache an earlier version left 0644 of a desktop user: the engine cannot open it. The
// append answers 0 after its tries, and the file is named with its owner, group and mode, the
// user that tried and what to do: in the driver's log; where it keeps none, or its log cannot
// be written (a path of another system), in the log of the program hosting it (the engine's),
// and without one on the error output. The file stays as it was.
TEST_F(CacheSharing, ACacheTheEngineCannotOpenIsToldWithItsOwnerGroupModeAndRemedy) {
    ASSERT_EQ(Add(Desktop(), "0022", "1", "-").status, 0);
    ASSERT_EQ(::chmod(cache_.c_str(), 0644), 0);
    const std::string before = ReadFile(cache_);
    const std::string group = platform::GroupName(ids_.systemGroup);
    const std::string fault = "Cache: File[" + cache_ + "] owner[" +
                              platform::UserName(ids_.desktopUser) + "] group[" + group +
                              "] mode[-rw-r--r--] user[" + platform::UserName(ids_.engineUser) +
                              "] -> Permission denied -> make it group " + group +
                              ", mode 0660, then send TransNo[3] again";
    const std::string ownLog = site_ + "/driver.log";
    const std::string foreignLog = temp_.File("C:/Logs/Dealer.log");
    const std::string hostLog = site_ + "/engine.log";
    const struct {
        const char* name;
        std::string log;  // the driver's own
        bool host;        // a hosting program with a log
        char where;       // 'o' the driver's log, 'h' the host's, 'e' the error output
        bool course;      // the 'c' lines of the tries too (the driver's log takes them)
    } cases[] = {
        {"the driver's log", ownLog, false, 'o', true},
        {"no log of its own", "-", false, 'e', false},
        {"no log of its own, in the engine", "-", true, 'h', false},
        {"a log it cannot write, in the engine", foreignLog, true, 'h', true},
        {"a log it cannot write", foreignLog, false, 'e', true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(hostLog.c_str());
        const auto refused = Add(Engine(), "0007", "3", c.log, c.host ? hostLog : "");
        EXPECT_EQ(refused.status, 1) << refused.output;
        EXPECT_EQ(ReadFile(cache_), before);
        std::string output = refused.output;
        if (c.log == foreignLog) {
            const std::string lost = "Log: cannot write " + foreignLog +
                                     ": No such file or directory; its lines are lost\n";
            ASSERT_EQ(output.compare(0, lost.size(), lost), 0) << output;
            output.erase(0, lost.size());
        }
        // Each line as "<category>-<text>"; the error output has no category: '?'.
        std::vector<std::string> lines;
        if (c.where == 'o') {
            for (const std::string& line : support_test::ReadLines(ownLog)) {
                ASSERT_GT(line.size(), 20u);
                lines.push_back(line.substr(20));  // after the time stamp
            }
            ::unlink(ownLog.c_str());
        } else if (c.where == 'h') {
            lines = support_test::ReadLines(hostLog);
        } else {
            const std::string program = "cachefile_client: ";
            std::string rest = output;
            for (size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1)) {
                ASSERT_EQ(rest.compare(0, program.size(), program), 0) << output;
                lines.push_back("?-" + rest.substr(program.size(), end - program.size()));
            }
        }
        if (c.where != 'e') {
            EXPECT_EQ(output, "");
        }
        ASSERT_EQ(lines.size(), c.course ? 5u : 2u) << output;
        const auto category = [&](char written) { return c.where == 'e' ? '?' : written; };
        const size_t trid = lines[0].find("Trid[") + 5;
        const std::string add =
            "Cache: Add Transaction[3] to cache file with Trid[" + lines[0].substr(trid, 18) + "] ";
        for (size_t t = 0; c.course && t < 3; ++t)
            EXPECT_EQ(lines[t], std::string(1, category('c')) + "-" + add + "Try[" +
                                    std::to_string(t) + "] -> Could not open cache file -> FAILED");
        EXPECT_EQ(lines[lines.size() - 2], std::string(1, category('*')) + "-" + add +
                                               "Try[3] -> Could not open cache file -> FAILED");
        EXPECT_EQ(lines.back(), std::string(1, category('*')) + "-" + fault);
    }
}

// A cache lock an earlier version left 0600 of a desktop user (it outlives an upgrade in the
// runtime folder until the next boot): the engine's append answers 0, and the engine's log
// names the lock file, its owner, group and mode and what to do, and the TransNo to send again.
TEST_F(CacheSharing, ALockFileTheEngineCannotOpenIsToldWithItsOwnerGroupAndMode) {
    const std::string lock = run_ + "/Ulx CacheMutex.lock";
    WriteFile(lock, "");
    ASSERT_EQ(::chown(lock.c_str(), ids_.desktopUser, ids_.systemGroup), 0);
    ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
    const std::string hostLog = site_ + "/engine.log";
    const auto refused = Add(Engine(), "0007", "3", "-", hostLog);
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(::access(cache_.c_str(), F_OK), -1);
    const std::vector<std::string> lines = support_test::ReadLines(hostLog);
    ASSERT_EQ(lines.size(), 2u);
    const std::string group = platform::GroupName(ids_.systemGroup);
    EXPECT_EQ(lines[0], "E-Named mutex Ulx CacheMutex: cannot open File[" + lock + "] owner[" +
                            platform::UserName(ids_.desktopUser) + "] group[" + group +
                            "] mode[-rw-------] user[" + platform::UserName(ids_.engineUser) +
                            "] -> Permission denied -> make it group " + group + ", mode 0660");
    EXPECT_TRUE(lines[1].starts_with("*-Cache: Add Transaction[3] to cache file with Trid["))
        << lines[1];
    EXPECT_TRUE(
        lines[1].ends_with("] -> Could not take the cache lock -> FAILED -> send "
                           "TransNo[3] again"))
        << lines[1];
}

}  // namespace
}  // namespace cachefile
