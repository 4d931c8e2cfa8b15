// A download pass against the engine double with the simulator's printer
// module, into temporary files: the lines and their bytes, LastRecord, the
// view, the failures (a failed line cut from the file again), the timer, the
// look-ups and the engine connection.

#include "tools/download/fetch_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/ini/ini.h"
#include "recording_view.h"
#include "sim/simulator.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/platform/com/temp_rundir.h"
#include "tests/support/scoped_file_size_limit.h"
#include "tests/support/scoped_test_log.h"
#include "tools/download/download_settings.h"

namespace {

using support_test::Contains;
using support_test::ReadFile;

constexpr time_t kNow = 1709650000;  // 2024-03-05 14:46:40 UTC

using vantor::testing::DbKind;

class FetchPassTest : public ::testing::Test {
protected:
    explicit FetchPassTest(DbKind kind = DbKind::Sqlite) : db_(kind) {
        Set("Address", "2000");
        Set("FileName", Out());
        printer_.SetUser(0, {42, "ANNA"});
        printer_.SetTankFluid(3, "HYDRO 46");
    }

    void Set(const char* key, const std::string& value, const char* section = "DB") {
        platform::Ini::WriteString(section, key, value, ini_);
    }
    std::string Get(const char* key) { return platform::Ini::GetString("DB", key, "(none)", ini_); }
    std::string Out() const { return dir_.File("out.txt"); }

    // A pass of a dialog opened now (the address and the timer read anew).
    download::CFetchPass& Pass() {
        if (!pass_) {
            download::CFetchPassOptions options;
            options.iniPath = ini_;
            options.connectionText = db_.ConnectionText();
            options.connect = [this]() -> ComPtr<IEngineLink> {
                ++connects_;
                return noEngine_ ? ComPtr<IEngineLink>() : ConnectEngine();
            };
            options.now = [] { return kNow; };
            options.syncFile = [this](int fd) { return !syncFails_ && download::SyncToDisk(fd); };
            pass_ = std::make_unique<download::CFetchPass>(std::move(options), view_);
            pass_->Open();
        }
        return *pass_;
    }
    // Runs a pass; the engine connection must be gone afterwards.
    void Run() {
        const int before = connects_;
        Pass().Run();
        EXPECT_EQ(connects_, before + 1);
        EXPECT_EQ(engine_.LiveClients(), 0);
    }
    // The record a dispense of 12.34 at 2024-03-05 08:00 leaves.
    static sim::PrinterTransaction Transaction(const std::string& job = "1234/2",
                                               uint16_t user = 42, uint8_t tank = 3) {
        sim::PrinterTransaction t;
        t.moduleTime = 1709625600;
        t.job = job;
        t.user = user;
        t.tank = tank;
        t.reel = 1;
        t.dispensed = 12.34;
        t.requested = 15.0;
        return t;
    }

    testing_support::TempRunDir rundir_;
    support_test::ScopedTestLog log_;
    support_test::TempDir dir_;
    std::string ini_ = dir_.File("db.ini");
    vantor::testing::SystemDatabase db_;
    fake::EngineDouble engine_;
    sim::CSimModule& printer_ = engine_.Sim().AddModule("QA410");
    download_test::RecordingView view_;
    std::atomic<int> connects_{0};
    bool noEngine_ = false;
    bool syncFails_ = false;
    std::unique_ptr<download::CFetchPass> pass_;
};

TEST_F(FetchPassTest, EveryRecordBecomesALineAndLastRecordFollows) {
    printer_.AddSeededTransactions(20);
    Run();
    EXPECT_EQ(support_test::ReadLines(Out()).size(), 20u);
    EXPECT_EQ(Get("LastRecord"), "20");
    EXPECT_EQ(view_.counter, "20 of 20 ");
    EXPECT_EQ(view_.progressMaximum, 20);
    EXPECT_EQ(view_.progress, 20);
    EXPECT_EQ(view_.module, "QA410 at address [2000]");
    EXPECT_EQ(view_.Activity(), "Transaction [21] not found, all records downloaded.");
    EXPECT_EQ(view_.lines[3].substr(0, 6), "00020,");
    // The next pass goes on from there: a new record, one new line at the end.
    printer_.AddSeededTransactions(1);
    Run();
    const auto lines = support_test::ReadLines(Out());
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines.back().substr(0, 6), "00021,");
    EXPECT_EQ(Get("LastRecord"), "21");
}

TEST_F(FetchPassTest, TheDefaultFormatGivesTheLineTheOtherProgramsRead) {
    for (int i = 1; i < 7; ++i) printer_.AddTransaction(Transaction("OTHER"));
    printer_.AddTransaction(Transaction());
    Set("LastRecord", "6");
    Run();
    EXPECT_EQ(ReadFile(Out()),
              "00007,05/03/2024,1234/2    ,      42, 3, 1,       HYDRO 46, , 12.340,00\r\n");
}

// The file is appended to, never cut; a line feed inside a line is CR LF too.
TEST_F(FetchPassTest, LinesAreAppendedWithTextModeLineEnds) {
    support_test::WriteFile(Out(), "kept\r\n");
    Set("Format", "%@01%@99%@06");
    printer_.AddTransaction(Transaction());
    Run();
    EXPECT_EQ(ReadFile(Out()), "kept\r\n1\r\n3\r\n");
}

TEST_F(FetchPassTest, FailuresEndThePassAndKeepLastRecord) {
    struct Case {
        const char* what;
        std::string fileName;
        const char* activity;
    };
    const Case cases[] = {
        {"a missing folder", dir_.File("missing/out.txt"), nullptr},
        {"a full device", "/dev/full", "Could not write file[/dev/full]."},
    };
    printer_.AddSeededTransactions(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Set("FileName", c.fileName);
        Set("LastRecord", "5");
        Run();
        const std::string expected =
            c.activity ? c.activity : "Could not open file[" + c.fileName + "].";
        EXPECT_EQ(view_.Activity(), expected);
        EXPECT_TRUE(Contains(log_.Lines(), "*-2000:   -> " + expected));
        EXPECT_EQ(Get("LastRecord"), "5");
        EXPECT_EQ(view_.next, "NoTimer");  // the timer is set again
    }
}

// A line whose write fails in its middle or at its start (the file's size
// limit reached, as on a full disk), whose sync fails, or after which [DB]
// LastRecord cannot be stored: the pass says so and keeps LastRecord, shows
// no line as written and leaves nothing of the line in the file; the next
// pass writes it and the rest, so every record is in the file once and
// whole, in order.
TEST_F(FetchPassTest, AFailedLineIsCutFromTheFileAndTheNextPassWritesItOnce) {
    enum Failure { kFileSize, kSync, kLastRecord };
    struct Case {
        const char* what;
        Failure failure;
        size_t bytesOfTheLine;  // what the size limit lets through
        std::string activity;
    };
    const std::string couldNotWrite = "Could not write file[" + Out() + "].";
    const Case cases[] = {
        {"the write fails in the middle of the line", kFileSize, 3, couldNotWrite},
        {"the write fails at the start of the line", kFileSize, 0, couldNotWrite},
        {"the sync fails", kSync, 0, couldNotWrite},
        {"LastRecord cannot be stored", kLastRecord, 0,
         "Could not write [DB] LastRecord=3 to " + ini_},
    };
    Set("Format", "%5.5@01");  // "00003" and CR LF: 7 bytes
    const auto lines = [](int from, int to) {
        std::string text;
        for (int n = from; n <= to; ++n) {
            char line[16];
            std::snprintf(line, sizeof line, "%05d\r\n", n);
            text += line;
        }
        return text;
    };
    // Earlier lines make the file larger than the log and the INI file, which
    // the size limit meets too.
    std::string earlier;
    for (int i = 0; i < 8000; ++i) earlier += "earlier\r\n";
    const std::string before = earlier + lines(1, 2);
    printer_.AddSeededTransactions(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        support_test::WriteFile(Out(), before);
        Set("LastRecord", "2");
        pass_.reset();  // a dialog opened anew: no line shown yet
        Pass();
        {
            std::optional<support_test::ScopedFileSizeLimit> diskFull;
            if (c.failure == kFileSize) diskFull.emplace(before.size() + c.bytesOfTheLine);
            syncFails_ = c.failure == kSync;
            if (c.failure == kLastRecord) ::chmod(ini_.c_str(), 0444);
            Run();
            syncFails_ = false;
            ::chmod(ini_.c_str(), 0644);
        }
        EXPECT_EQ(view_.Activity(), c.activity);
        EXPECT_TRUE(Contains(log_.Lines(), "*-2000:   -> " + c.activity));
        EXPECT_EQ(Get("LastRecord"), "2");
        EXPECT_EQ(view_.lines[3], "No Trans");
        EXPECT_EQ(ReadFile(Out()), before);

        Run();
        EXPECT_EQ(view_.Activity(), "Transaction [6] not found, all records downloaded.");
        EXPECT_EQ(ReadFile(Out()), earlier + lines(1, 5));
        EXPECT_EQ(Get("LastRecord"), "5");
    }
}

// A request left unanswered in mid-pass. The find or fluid-name request of
// record 3 says so and ends the loop as the module's end does; the user list
// and the identification fail the pass. Either way the lines written and
// [DB] LastRecord are kept, and the timer is set again.
TEST_F(FetchPassTest, AnUnansweredRequestIsSaidAndKeepsWhatWasWritten) {
    struct Case {
        const char* what;
        sim::RequestDrop drop;
        const char* failure;  // the activity and '*' line of the failure
        const char* ending;   // the last activity
        size_t lines;
        const char* lastRecord;
    };
    const auto drop = [](uint16_t selector, uint8_t command, int skip) {
        sim::RequestDrop d(1);
        d.selector = selector;
        d.command = command;
        d.skip = skip;
        return d;
    };
    sim::RequestDrop fluid(1);
    fluid.command = 0x00;  // the fluid-name request, whatever the tank's selector
    fluid.skip = 2;
    const Case cases[] = {
        {"finding record 3", drop(0x0880, 0x0A, 2), "QA410 is not responding",
         "Transaction [3] not found, all records downloaded.", 2, "2"},
        {"record 3's fluid name", fluid, "QA410 is not responding",
         "Transaction [3] not found, all records downloaded.", 2, "2"},
        // The store header is the first memory read, the user list the next.
        {"the user list", drop(0x0802, 0x0A, 1), "Error while downloading user database",
         "Error while downloading user database", 0, "(none)"},
        {"identification", drop(0x0802, 0x15, 0), "Module is not responding",
         "Module is not responding", 0, "(none)"},
    };
    Set("Time", "5");
    printer_.AddSeededTransactions(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pass_.reset();  // a dialog opened anew: the module not identified yet
        std::filesystem::remove(Out());
        platform::Ini::WriteString("DB", "LastRecord", nullptr, ini_);
        view_.activities.clear();
        printer_.DropRequests(c.drop);
        Pass();
        const int starts = view_.timerStarts;
        const size_t logged =
            support_test::CountContaining(log_.Lines(), std::string("*-2000:   -> ") + c.failure);
        Run();
        EXPECT_EQ(printer_.PendingDrops(), 0);
        EXPECT_TRUE(Contains(view_.activities, c.failure));
        EXPECT_EQ(view_.Activity(), c.ending);
        EXPECT_EQ(
            support_test::CountContaining(log_.Lines(), std::string("*-2000:   -> ") + c.failure),
            logged + 1);
        EXPECT_EQ(support_test::ReadLines(Out()).size(), c.lines);
        EXPECT_EQ(Get("LastRecord"), c.lastRecord);
        EXPECT_EQ(view_.timerStarts, starts + 1);
        EXPECT_EQ(view_.timerMs, 5 * 60000);
    }
}

TEST_F(FetchPassTest, EmptyStores) {
    Set("LastRecord", "3");
    Run();  // next number 1
    EXPECT_EQ(view_.Activity(), "Transaction database is empty");
    printer_.SetNextTransactionNumber(0);
    view_.activities.clear();
    Run();
    EXPECT_FALSE(Contains(view_.activities, "Transaction database is empty"));
    EXPECT_FALSE(Contains(view_.activities, "not found"));
    EXPECT_EQ(Get("LastRecord"), "3");
    EXPECT_EQ(ReadFile(Out()), "");
}

TEST_F(FetchPassTest, NoEngineIsSaidAndTheTimerIsSetAgain) {
    Set("Time", "5");
    noEngine_ = true;
    Pass();
    const int starts = view_.timerStarts;
    Run();
    EXPECT_EQ(view_.Activity(), "Could not connect to server.");
    EXPECT_EQ(view_.timerStarts, starts + 1);
    EXPECT_EQ(view_.timerMs, 5 * 60000);
}

TEST_F(FetchPassTest, TheLastFourLinesShowTheNewestLast) {
    printer_.AddSeededTransactions(3);
    Run();
    EXPECT_EQ(view_.lines[0], "No Trans");
    EXPECT_EQ(view_.lines[1].substr(0, 6), "00001,");
    EXPECT_EQ(view_.lines[3].substr(0, 6), "00003,");
}

TEST_F(FetchPassTest, TheTimerTexts) {
    struct Case {
        const char* time;
        int64_t periodMs;
        const char* next;
    };
    setenv("TZ", "UTC0", 1);
    tzset();
    for (const Case& c : {Case{"", 0, "NoTimer"}, Case{"5", 300000, "2024-03-05 14:51:40"},
                          Case{"0x3", 180000, "2024-03-05 14:49:40"},
                          Case{"99999999", 35791LL * 60000, "2024-03-30 11:17:40"}}) {
        SCOPED_TRACE(c.time);
        Set("Time", c.time);
        Pass().SetTimer();
        EXPECT_EQ(view_.last, "2024-03-05 14:46:40");
        EXPECT_EQ(view_.next, c.next);
        EXPECT_EQ(view_.timerMs, c.periodMs);
    }
    unsetenv("TZ");
    tzset();
}

// Without "@04" in the template and without the database's names, the
// module's list is still read, once, and no name is looked up.
TEST_F(FetchPassTest, TheUserListIsReadOnceWhateverTheTemplate) {
    Set("Format", "%@01");
    Set("PcUserName", "0", "Service");
    printer_.AddSeededTransactions(2);
    Run();
    printer_.AddSeededTransactions(1);
    Run();
    int reads = 0;
    for (const auto& f : engine_.Requests())
        if (BusFrame::IsRequest(f.data(), CMD_READ_MEMORY) &&
            BusFrame::Value32(f.data()) >= 0x0C00 && BusFrame::Value32(f.data()) < 0x0E00)
            ++reads;
    EXPECT_EQ(reads, 32);
    EXPECT_TRUE(Pass().Module().userListLoaded);
    EXPECT_FALSE(Contains(log_.Lines(), "SELECT Name FROM User"));
}

// The look-ups of the names in the system database, on SQLite and on a MariaDB server.
class FetchPassOnBothDatabases : public FetchPassTest, public ::testing::WithParamInterface<DbKind> {
protected:
    FetchPassOnBothDatabases() : FetchPassTest(GetParam()) {}
};

INSTANTIATE_TEST_SUITE_P(BothDatabases, FetchPassOnBothDatabases, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

TEST_P(FetchPassOnBothDatabases, TheDatabaseNamesOrTheModulesOwn) {
    auto c = db_.Connect();
    c.Execute("INSERT INTO User (Name, EmployeNumber) VALUES ('D''Arcy', '42')");
    c.Execute("INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber) VALUES ('3', 'Oil %X', 'P-3')");
    printer_.SetUser(1, {7, "BERT"});
    printer_.SetTankFluid(5, "GEAR 90");
    Set("Format", "%@01|%@04|%@21|%@23|%@PA");
    struct Case {
        const char* pcUser;
        const char* pcFluid;
        uint16_t user;
        uint8_t tank;
        const char* line;
    };
    const Case cases[] = {
        {"1", "1", 42, 3, "1|D'Arcy|Oil %X|P-3|2000\r"},
        {"1", "1", 7, 5, "2|BERT|GEAR 90|GEAR 90|2000\r"},  // no rows: the module's values
        {"0", "0", 42, 3, "3|ANNA|HYDRO 46|HYDRO 46|2000\r"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.line);
        Set("PcUserName", k.pcUser, "Service");
        Set("PcFluidNameAndPartNo", k.pcFluid, "Service");
        printer_.AddTransaction(Transaction("J", k.user, k.tank));
        Run();
        EXPECT_EQ(support_test::ReadLines(Out()).back(), k.line);
    }
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, "s-  Db:   SELECT Name FROM User WHERE EmployeNumber='42'"));
    EXPECT_TRUE(
        Contains(lines, "*-2000:   -> SELECT Name FROM User WHERE EmployeNumber='7' -> no row"));
    EXPECT_TRUE(Contains(
        lines,
        "*-2000:   -> SELECT FluidName, ArtikelNumber FROM Fluid WHERE TankNo='5' -> no row"));
}

TEST_F(FetchPassTest, ALongerTypeNameIsNotSupported) {
    sim::ModuleConfig longer;
    longer.type = "QA410";
    longer.address = 0x2001;
    longer.typeName = "QA410XYZ";
    engine_.Sim().AddModule(longer);
    Set("Address", "0x2001");
    Run();
    EXPECT_EQ(view_.module, "QA410XYZ at address [2001]");
    EXPECT_EQ(view_.Activity(), "Module type not supported");
    EXPECT_EQ(Pass().Module().typeName, "QA410XYZ");
    Run();  // identified once: the type stays
    EXPECT_EQ(view_.Activity(), "Module type not supported");
    EXPECT_FALSE(Contains(view_.activities, "Could not"));
}

// Records overwritten before they were written: the pass goes on from the
// oldest the module holds. (A template the formatter refuses ends the pass
// at the first line, so only the resynchronisation runs.)
TEST_F(FetchPassTest, OverwrittenRecordsResynchronise) {
    printer_.AddSeededTransactions(999);
    Set("LastRecord", "50");
    Set("Format", "%@01%");
    Run();
    EXPECT_EQ(Get("LastRecord"), "87");
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, "m-2000:   -> First TransNo[88] and Last TransNo[999]"));
    EXPECT_TRUE(Contains(
        lines, "i-2000:   -> Last TransNo[50] is lower than First TransNo[88] in QA -> RESYNC"));
    EXPECT_TRUE(Contains(
        lines, "i-2000:      -> Next TransNo[88] to download is set to First TransNo[88] in QA."));
    EXPECT_EQ(view_.Activity(), "f[ExtFormat] t[Illegal Format String]");
    EXPECT_EQ(view_.progressMaximum, 912);
}

}  // namespace
