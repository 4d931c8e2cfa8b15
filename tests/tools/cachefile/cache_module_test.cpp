/*
 * Exercises the cache module through its public calls: CacheAddTransaction and CacheAddRecord
 * append a record, GetCacheIndex reads one by position, and CacheDeleteTrid removes one by Trid.
 * After each call, the tests read back the file and the fixture's log. Test hooks and a file-size
 * limit force failed writes and syncs, failed temp files, and a folder that takes no new file, so
 * the tests can check that the file on disk stays whole. One test runs cachefile_client inside a
 * user and mount namespace on a tiny tmpfs.
 */
#include "tools/cachefile/cache_module.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/time/clock.h"
#include "support/msg_error.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/support/scoped_file_size_limit.h"
#include "tests/tools/cachefile/cache_fixture.h"
#include "tools/cachefile/cache_test_hooks.h"

namespace cachefile {
namespace {

// Every other field is fixed, so a test varies only TransNo and, where needed, the user name,
// error text and status; the call's own result is returned.
int Add(const char* transNo, const char* userName = "Smith", const char* errorText = "Host down",
        const char* status = "1") {
    return CacheAddTransaction(transNo, "J1", "240131", "120000", "U1", userName, "R1", "T1", "Oil",
                               "P1", "4.50", "5.00", status, "", errorText);
}

// Reads from index 0 until GetCacheIndex stops returning 1, so a failed read looks the same as the
// end of the file.
std::vector<CacheRecord> ReadAll() {
    std::vector<CacheRecord> records;
    CacheRecord r;
    for (int i = 0; GetCacheIndex(i, r) == 1; ++i) records.push_back(r);
    return records;
}

// Builds a line by hand with short fixed fields, an empty spare field and no line end, so each
// case chooses its own ending.
std::string Line(const std::string& transNo, const std::string& trid, const std::string& error) {
    return transNo + ",J,240131,120000,U,N,R,T,F,P,1,2,1," + trid + ",," + error;
}

// A generated Trid must be exactly 18 decimal digits.
bool IsTrid(const std::string& s) {
    return s.size() == 18 && s.find_first_not_of("0123456789") == std::string::npos;
}

// The line Add() writes for a record with this TransNo and Trid.
std::string AddedLine(const std::string& transNo, const std::string& trid) {
    return transNo + ",J1,240131,120000,U1,Smith,R1,T1,Oil,P1,4.50,5.00,1," + trid + ",,Host down";
}

using CacheModule = CacheFileTest;

TEST_F(CacheModule, AppendReadDeleteRoundTrip) {
    ASSERT_EQ(
        CacheAddTransaction("17", "J4711", "240131", "235959", "U1", "Smith", "R3", "T2",
                            "Oil 5W30", "P-100", "4.50", "5.00", "1", "", "Host down, code 7"),
        1);
    ASSERT_EQ(Add("18"), 1);
    ASSERT_EQ(Add("19"), 1);

    const std::vector<CacheRecord> records = ReadAll();
    ASSERT_EQ(records.size(), 3u);
    const CacheRecord& first = records[0];
    EXPECT_EQ(first.TransNo, "17");
    EXPECT_EQ(first.JobNo, "J4711");
    EXPECT_EQ(first.Date, "240131");
    EXPECT_EQ(first.Time, "235959");
    EXPECT_EQ(first.UserID, "U1");
    EXPECT_EQ(first.UserName, "Smith");
    EXPECT_EQ(first.ReelNo, "R3");
    EXPECT_EQ(first.TankNo, "T2");
    EXPECT_EQ(first.FluidName, "Oil 5W30");
    EXPECT_EQ(first.FluidPartNo, "P-100");
    EXPECT_EQ(first.DVolume, "4.50");
    EXPECT_EQ(first.RVolume, "5.00");
    EXPECT_EQ(first.Status, "1");
    EXPECT_TRUE(IsTrid(first.Trid)) << first.Trid;
    EXPECT_EQ(first.ErrorText, "Host down, code 7");

    // The bytes on disk: sixteen fields, the spare one empty, every line ended by CR LF.
    const std::string expectedFile =
        "17,J4711,240131,235959,U1,Smith,R3,T2,Oil 5W30,P-100,4.50,5.00,1," + first.Trid +
        ",,Host down, code 7\r\n" + "18,J1,240131,120000,U1,Smith,R1,T1,Oil,P1,4.50,5.00,1," +
        records[1].Trid + ",,Host down\r\n" +
        "19,J1,240131,120000,U1,Smith,R1,T1,Oil,P1,4.50,5.00,1," + records[2].Trid +
        ",,Host down\r\n";
    EXPECT_EQ(ReadFile(cachePath_), expectedFile);

    CacheRecord untouched;
    untouched.TransNo = "keep";
    // An index past the last record returns 0 and leaves the passed record as it was.
    EXPECT_EQ(GetCacheIndex(3, untouched), 0);
    EXPECT_EQ(untouched.TransNo, "keep");

    EXPECT_EQ(CacheDeleteTrid(records[1].Trid.c_str()), 1);
    const std::vector<CacheRecord> after = ReadAll();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[0], records[0]);
    EXPECT_EQ(after[1], records[2]);
    // A Trid found in no record still returns 1; only the log says NOT FOUND.
    EXPECT_EQ(CacheDeleteTrid("999999999999999999"), 1);
    EXPECT_EQ(ReadAll().size(), 2u);

    std::vector<std::string> logged;
    for (const auto& l : LogLines()) logged.push_back(std::string(1, l.category) + " " + l.text);
    EXPECT_EQ(logged.front(), "c Cache: Add transaction[17] to cache file with Trid[" + first.Trid +
                                  "] -> SUCCESS");
    EXPECT_EQ(logged[3],
              "c Cache: Delete Trid[" + records[1].Trid + "] from cache file -> SUCCESS");
    EXPECT_EQ(logged[4], "c Cache: Delete Trid[999999999999999999] from cache file -> NOT FOUND");
}

TEST_F(CacheModule, RecordAppendGetsANewTridAndAnEmptySpareField) {
    CacheRecord r;
    r.TransNo = "5";
    r.Status = "0";
    r.Trid = "111111111111111111";
    r.ErrorText = "Changed from ULXGUI";
    ASSERT_EQ(CacheAddRecord(r), 1);
    CacheRecord back;
    ASSERT_EQ(GetCacheIndex(0, back), 1);
    // The Trid that the record brings in is not kept; the append makes a new one, and all unset
    // fields are written empty.
    EXPECT_NE(back.Trid, r.Trid);
    EXPECT_TRUE(IsTrid(back.Trid));
    EXPECT_EQ(ReadFile(cachePath_), "5,,,,,,,,,,,,0," + back.Trid + ",,Changed from ULXGUI\r\n");
}

TEST_F(CacheModule, ReadsLfAndCrLfLinesAndDeleteEndsEveryLine) {
    const struct {
        const char* name;
        std::string content;
        const char* trid;
        std::string afterDelete;
    } cases[] = {
        {"LF lines, last without end", Line("1", "A1", "x") + "\n" + Line("2", "B2", "y, z"), "A1",
         Line("2", "B2", "y, z") + "\r\n"},
        {"same Trid twice: only the first goes",
         Line("1", "DUP", "a") + "\r\n" + Line("2", "DUP", "b") + "\r\n", "DUP",
         Line("2", "DUP", "b") + "\r\n"},
        {"Trid inside an earlier line's text: that line goes",
         Line("1", "X1", "see 777") + "\r\n" + Line("2", "777", "b") + "\r\n", "777",
         Line("2", "777", "b") + "\r\n"},
        {"empty Trid removes nothing", Line("1", "A1", "x") + "\n", "",
         Line("1", "A1", "x") + "\n"},
    };
    for (const auto& c : cases) {
        WriteFile(cachePath_, c.content);
        CacheRecord r;
        // Index 1 exists only when a byte follows the first LF: the first case has a second line,
        // but the last case ends at its only LF and gives 0.
        ASSERT_EQ(GetCacheIndex(1, r), c.content.find('\n') + 1 < c.content.size() ? 1 : 0)
            << c.name;
        ASSERT_EQ(GetCacheIndex(0, r), 1) << c.name;
        EXPECT_EQ(r.TransNo, "1") << c.name;
        // A CR before the LF must not stay on the last field.
        EXPECT_EQ(r.ErrorText.find('\r'), std::string::npos) << c.name;
        // Every case returns 1. Where a line goes, the kept lines are written back ending in CR
        // LF. The third case shows that the first line whose text holds the Trid goes, even when
        // the Trid appears in its error text. An empty Trid leaves the file byte for byte,
        // including its bare LF.
        EXPECT_EQ(CacheDeleteTrid(c.trid), 1) << c.name;
        EXPECT_EQ(ReadFile(cachePath_), c.afterDelete) << c.name;
    }
}

TEST_F(CacheModule, MissingFileReadsNothingAndIsCreatedEmpty) {
    CacheRecord r;
    EXPECT_EQ(GetCacheIndex(0, r), 0);
    // A read of a missing file creates it empty and reports 0, as for an empty file.
    EXPECT_TRUE(std::filesystem::exists(cachePath_));
    EXPECT_EQ(ReadFile(cachePath_), "");
}

TEST_F(CacheModule, AppendAfterALastLineWithoutEndKeepsBothRecords) {
    // The file ends without CR LF, so the append must start a new line rather than join its record
    // to the last one.
    WriteFile(cachePath_, Line("1", "A1", "x"));
    ASSERT_EQ(Add("2"), 1);
    const auto records = ReadAll();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].ErrorText, "x");
    EXPECT_EQ(records[1].TransNo, "2");
}

// An append whose write fails in the middle of its line or at its start (the file's size
// limit reached, as on a full disk), or whose sync fails: 0, a '*' line, and the file as it
// was, also where the append had first ended a last line without its own end. The next add
// writes its record, so that every record is in the file once, whole and in order.
TEST_F(CacheModule, AFailedAppendLeavesTheFileAsItWasAndTheNextAddWritesEveryRecordOnce) {
    enum Failure { kFileSize, kSync };
    struct Case {
        const char* what;
        Failure failure;
        size_t bytesOfTheLine;  // what the size limit lets through
        bool lastLineEnded;
    };
    const Case cases[] = {
        {"the write fails in the middle of the line", kFileSize, 20, true},
        {"the write fails at the start of the line", kFileSize, 0, true},
        {"the sync fails", kSync, 0, true},
        {"the write fails once the last line is ended", kFileSize, 2, false},
        {"the sync fails after ending the last line", kSync, 0, false},
    };
    // A long first record makes the file larger than the log, which the size limit meets too.
    const std::string first = Line("1", "A1", std::string(64 * 1024, 'x'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In the last two cases the second line has no end, so the append has to write CR LF
        // before its record.
        const std::string before =
            first + "\r\n" + Line("2", "B2", "y") + (c.lastLineEnded ? "\r\n" : "");
        WriteFile(cachePath_, before);
        {
            std::optional<support_test::ScopedFileSizeLimit> diskFull;
            // The limit lets the file grow by bytesOfTheLine only. With 0, the first byte fails.
            // With 20, the write fails partway through the record. With 2, the CR LF ending the
            // old last line fits and the record itself fails.
            if (c.failure == kFileSize) diskFull.emplace(before.size() + c.bytesOfTheLine);
            test_hooks::SetSyncFails(c.failure == kSync);
            // The size limit ends with this scope, before the file is read back and before the
            // next add.
            EXPECT_EQ(Add("3"), 0);
            test_hooks::SetSyncFails(false);
        }
        // Any part that was written, including an added CR LF, is gone: the file matches before
        // byte for byte.
        EXPECT_EQ(ReadFile(cachePath_), before);
        const auto logged = LogLines();
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back().category, '*');
        EXPECT_TRUE(logged.back().text.starts_with("Cache: Add Transaction[3] to cache file"))
            << logged.back().text;
        EXPECT_TRUE(logged.back().text.ends_with("-> FAILED")) << logged.back().text;

        // The next add starts from the old file, so an unended last line gets its CR LF now and
        // record 3 appears nowhere.
        ASSERT_EQ(Add("4"), 1);
        const auto records = ReadAll();
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[0].Trid, "A1");
        EXPECT_EQ(records[1].Trid, "B2");
        EXPECT_EQ(records[2].TransNo, "4");
        ASSERT_TRUE(IsTrid(records[2].Trid)) << records[2].Trid;
        EXPECT_EQ(ReadFile(cachePath_), before + (c.lastLineEnded ? "" : "\r\n") +
                                            AddedLine("4", records[2].Trid) + "\r\n");
    }
}

TEST_F(CacheModule, ValueWithCommaOrLineBreakStaysOneRecord) {
    ASSERT_EQ(
        CacheAddTransaction("1", "J,2", "240131", "120000", "U1", "Smith,\r\nJohn", "R1", "T1",
                            "Oil\nA", "P1", "4.50", "5.00", "1", "s,p", "Bad, worse\r\nworst"),
        1);
    ASSERT_EQ(Add("2"), 1);
    const auto records = ReadAll();
    ASSERT_EQ(records.size(), 2u);
    // Commas inside a value become semicolons, and CR and LF become spaces, so Smith,\r\nJohn
    // reads back as Smith;  John with two spaces. The comma in the fourteenth argument shifts
    // neither Status nor the Trid.
    EXPECT_EQ(records[0].JobNo, "J;2");
    EXPECT_EQ(records[0].UserName, "Smith;  John");
    EXPECT_EQ(records[0].FluidName, "Oil A");
    EXPECT_EQ(records[0].Status, "1");
    EXPECT_TRUE(IsTrid(records[0].Trid));
    // In ErrorText, the last field, commas stay as they are while the line break still becomes two
    // spaces.
    EXPECT_EQ(records[0].ErrorText, "Bad, worse  worst");
    EXPECT_EQ(records[1].TransNo, "2");
}

TEST_F(CacheModule, DeleteNeverLeavesTheFileEmptyOrHalfWritten) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Add(std::to_string(i).c_str()), 1);
    const std::string before = ReadFile(cachePath_);
    const auto records = ReadAll();
    // The file's mode and group are the other users' access to it and must survive.
    ASSERT_EQ(::chmod(cachePath_.c_str(), 0640), 0);
    // Picks a group other than the current one, so a kept group can be told apart from a default
    // one. Without membership the chown may fail, and then the group is not checked.
    const gid_t group = ::getgid() == 4321 ? 4322 : 4321;
    const bool canChown = ::chown(cachePath_.c_str(), static_cast<uid_t>(-1), group) == 0;

    std::string seenMidway;
    std::string tempContent;
    // The hook runs after the new content is written beside the cache file and before that file
    // replaces it, so the cache file must still hold the old bytes and the temp file the final
    // ones.
    test_hooks::SetBeforeReplace([&](const std::string& tempPath) {
        seenMidway = ReadFile(cachePath_);
        tempContent = ReadFile(tempPath);
    });
    ASSERT_EQ(CacheDeleteTrid(records[0].Trid.c_str()), 1);
    EXPECT_EQ(seenMidway, before);
    const std::string after = ReadFile(cachePath_);
    EXPECT_EQ(tempContent, after);
    // The deleted record was the first line, so what remains is everything after the first LF.
    EXPECT_EQ(after, before.substr(before.find('\n') + 1));
    struct stat st {};
    ASSERT_EQ(::stat(cachePath_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (canChown) {
        EXPECT_EQ(st.st_gid, group);
    }

    // A crash between writing the new content and replacing the file: the old one stays.
    test_hooks::SetBeforeReplace(
        [](const std::string&) { throw support::MsgError("simulated crash"); });
    // The delete still returns 1 though the hook throws; the cache file keeps its earlier content.
    EXPECT_EQ(CacheDeleteTrid(records[1].Trid.c_str()), 1);
    EXPECT_EQ(ReadFile(cachePath_), after);
    // The temp file must not be left behind: only the cache file and the log are in the folder.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir_)) ++entries;
    EXPECT_EQ(entries, 2u) << "only the cache file and the log may remain";
}

// A rewrite whose file beside the cache file cannot be made, for any reason but a folder
// that takes no new file (no free inode, no descriptor left): the cache file stays as it
// was and the failure is logged; once a file can be made again, the delete goes through.
TEST_F(CacheModule, ARewriteThatCannotMakeItsFileBesideLeavesTheFileAsItWas) {
    // ENOSPC and then EMFILE are forced, in turn, as the error of making the file beside the cache
    // file.
    for (const int error : {ENOSPC, EMFILE}) {
        SCOPED_TRACE(std::strerror(error));
        // Emptying the file makes each round start from the same three records.
        WriteFile(cachePath_, "");
        for (int i = 0; i < 3; ++i) ASSERT_EQ(Add(std::to_string(i).c_str()), 1);
        const std::string before = ReadFile(cachePath_);
        const auto records = ReadAll();
        test_hooks::SetTempFileError(error);
        // The call returns 1 though nothing was removed; only the '*' log line carries the failure
        // and the error's text.
        EXPECT_EQ(CacheDeleteTrid(records[1].Trid.c_str()), 1);
        test_hooks::SetTempFileError(0);
        EXPECT_EQ(ReadFile(cachePath_), before);
        const auto logged = LogLines();
        ASSERT_FALSE(logged.empty());
        EXPECT_EQ(logged.back().category, '*');
        EXPECT_TRUE(logged.back().text.starts_with("Cache: Delete Trid[" + records[1].Trid +
                                                   "] from cache file -> "))
            << logged.back().text;
        EXPECT_NE(logged.back().text.find(std::strerror(error)), std::string::npos)
            << logged.back().text;
        EXPECT_TRUE(logged.back().text.ends_with("-> FAILED")) << logged.back().text;

        // With the hook cleared, the same delete now removes the record and keeps the other two in
        // order.
        EXPECT_EQ(CacheDeleteTrid(records[1].Trid.c_str()), 1);
        EXPECT_EQ(ReadAll(), (std::vector<CacheRecord>{records[0], records[2]}));
    }
}

// The same on a real file system without a free inode: a small tmpfs mounted in a user and
// mount namespace of its own, where another program of the driver layer deletes a record.
TEST_F(CacheModule, ARewriteOnAFileSystemWithoutAFreeInodeLeavesTheFileAsItWas) {
    const std::string mounted = dir_ + "/mounted";
    std::filesystem::create_directory(mounted);
    // Two inodes: the root folder and the cache file.
    const std::string mount = "mount -t tmpfs -o size=1m,nr_inodes=2 tmpfs \"$1\"";
    // A trial mount comes first: where unshare or a tmpfs is not allowed, the test is skipped
    // rather than failed.
    const auto probe =
        vantor::testing::RunShell("unshare -Urm sh -c " + Quoted(mount) + " sh " + Quoted(mounted));
    if (probe.status != 0) {
        GTEST_SKIP() << "no user and mount namespace with a tmpfs of its own can be made here: "
                     << probe.output;
    }
    // The records are written outside the namespace and copied onto the tmpfs by the script.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Add(std::to_string(i).c_str()), 1);
    const std::string before = ReadFile(cachePath_);
    const auto records = ReadAll();
    const std::string childLog = dir_ + "/deleter.log";
    // Inside the namespace, the script mounts, copies the cache file in as $3, runs the client to
    // delete $6 with its own log $5, then prints the file. The output is the file's content after
    // the delete.
    const std::string script =
        mount + " && cp \"$2\" \"$1/$3\" && \"$4\" \"$1/$3\" \"$5\" delete \"$6\" && cat \"$1/$3\"";
    const auto run = vantor::testing::RunShell(
        "unshare -Urm sh -c " + Quoted(script) + " sh " + Quoted(mounted) + " " +
        Quoted(cachePath_) + " " + Quoted("Dealer.$$$") + " " +
        Quoted(std::string(VANTOR_TEST_BINARY_DIR) + "/cachefile_client") + " " + Quoted(childLog) +
        " " + Quoted(records[1].Trid));
    // Status 0 needs every step to succeed; the client exits 0 when its delete call answers 1.
    ASSERT_EQ(run.status, 0) << run.output;
    // With two inodes both in use, no file beside the cache file can be made, so the rewrite fails
    // and the printed file is the original.
    EXPECT_EQ(run.output, before);
    const std::string log = ReadFile(childLog);
    // The client's log lines carry a timestamp before -*-, so the search starts at the dash in
    // front of the category.
    EXPECT_NE(log.find("-*-Cache: Delete Trid[" + records[1].Trid + "] from cache file -> "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(std::strerror(ENOSPC)), std::string::npos) << log;
}

TEST_F(CacheModule, DeleteRewritesInPlaceWhenTheFolderTakesNoNewFile) {
    for (int i = 0; i < 2; ++i) ASSERT_EQ(Add(std::to_string(i).c_str()), 1);
    const auto records = ReadAll();
    struct stat st {};
    ASSERT_EQ(::stat(cachePath_.c_str(), &st), 0);
    // The delete must then rewrite the cache file itself: the inode stays the same and only the
    // second record is left.
    test_hooks::SetFolderTakesNoNewFile(true);
    ASSERT_EQ(CacheDeleteTrid(records[0].Trid.c_str()), 1);
    struct stat after {};
    ASSERT_EQ(::stat(cachePath_.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, st.st_ino);
    const auto left = ReadAll();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0], records[1]);
}

TEST_F(CacheModule, TridsAreUniqueWithinTheFile) {
    // A frozen tick: every append in the same second makes the same first id.
    platform::ScopedClockOverride clock(123456);
    std::vector<std::thread> writers;
    // Three threads append 15 records each, 45 in all, each with its own TransNo, all on the same
    // file.
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([w] {
            for (int i = 0; i < 15; ++i) Add((std::to_string(w) + "-" + std::to_string(i)).c_str());
        });
    }
    for (auto& t : writers) t.join();
    const auto records = ReadAll();
    ASSERT_EQ(records.size(), 45u);
    std::set<std::string> ids;
    for (const auto& r : records) {
        EXPECT_TRUE(IsTrid(r.Trid)) << r.Trid;
        ids.insert(r.Trid);
    }
    // A set as large as the record count means that no two records share a Trid, though the frozen
    // clock gives them the same first id.
    EXPECT_EQ(ids.size(), records.size());
}

}  // namespace
}  // namespace cachefile
