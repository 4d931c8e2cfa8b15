// A run of the service meets, within the module's next try after its start
// (ModuleWait + 1 s; 3 s here), the first copy of a record: when the run before
// it on this PC took that record and its answer may have come after the
// module's wait, the copy is the module's resend, acknowledged and not stored
// again. The runs before are told by the marks of the stored records (bytes,
// the callback's wall-clock start, the PC, the run, "may be late") and by the
// spool the run before left. Everything else goes by the rule within one run.
// Time runs on the injectable clock; the wall clock moves with it.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ini/ini.h"
#include "platform/odbc/db_error.h"
#include "platform/time/clock.h"
#include "services/database/transaction/stored_ids.h"
#include "transaction_service_fixture.h"

namespace {

using hubro::StoreStage;
using hubro_test::LostConnection;
using hubro_test::QueryRows;
using hubro_test::TransactionServiceTest;
using platform::odbc::Connection;
using platform::odbc::DbError;

constexpr const char* kHere = "workshop-pc";
constexpr const char* kRestartLine = "HubroS-FWT: Transaction Reel[1] Tank[1] sent again after a restart -> repeat of ";
constexpr const char* kRepeatLine =
    "HubroS-FWT: Transaction Reel[1] Tank[1] repeated by the module -> not stored again";

class RestartRepeatTest : public TransactionServiceTest {
protected:
    RestartRepeatTest() {
        settings_.moduleWaitMs = 3000;
        // The callbacks' time passes on the test clock: no time limit cuts them short.
        settings_.storeTimeLimitMs = 0;
        host_ = kHere;
        wallClockMs_ = [this] { return startWallMs_ + (platform::NowMs() - kStartMs); };
    }

    // A mark as a run before this one left it: its callback began `beforeStartMs`
    // before this run's start.
    struct MarkLeft {
        int64_t beforeStartMs;
        bool late;
        const char* host = kHere;
        const char* run = "the run before";
        const char* transNo = "7";
    };
    void Leave(const std::vector<uint8_t>& record, const MarkLeft& m, const std::string& id) {
        Connection c = db_.Connect();
        c.Execute("INSERT INTO SpooledTransactions (SpoolId, Stored, ForwardTransNo, RecordHex, CallbackMs, "
                  "HostName, RunId, MayBeLate) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {id, std::to_string((startWallMs_ - m.beforeStartMs) / 1000), std::string(m.transNo),
                   hubro::RecordHex(record), std::to_string(startWallMs_ - m.beforeStartMs),
                   std::string(m.host), std::string(m.run), std::string(m.late ? "1" : "0")});
    }
    void Reset() {
        clock_.Fake().SetMs(kStartMs);
        StartCase();
    }
    std::string Rows() { return Q("SELECT COUNT(*) FROM FluidTransactions"); }
    std::string Stock() { return Q("SELECT Stock FROM Fluid WHERE TankNo='1'"); }

    static constexpr int64_t kStartMs = 1'000'000;
    platform::ScopedClockOverride clock_{kStartMs};
    const int64_t startWallMs_ = static_cast<int64_t>(std::time(nullptr)) * 1000 + 250;
};

TEST_P(RestartRepeatTest, TheFirstCopyOfALateRecordOfTheRunBeforeIsItsRepeat) {
    const struct {
        const char* name;
        std::vector<MarkLeft> marks;  // oldest first
        int64_t copyAfterStartMs;     // when the copy's callback begins
        bool ownRun;                  // the marks are this run's own
        const char* names;            // what the '*' line names; null: the copy is stored
    } cases[] = {
        {"a late record 10 s before the start", {{10000, true}}, 500, false, "TransNo[7] of the run before"},
        {"at the window's end", {{10000, true}}, 4000, false, "TransNo[7]"},
        {"past the window", {{10000, true}}, 4001, false, nullptr},
        {"the late record's callback 60 s before the start", {{60000, true}}, 500, false, "TransNo[7]"},
        {"a late record older than 60 s", {{60001, true}}, 500, false, nullptr},
        {"a record answered in time", {{10000, false}}, 500, false, nullptr},
        {"the newest mark answered in time, an older late one beside it",
         {{20000, true}, {10000, false}},
         500,
         false,
         nullptr},
        {"the newest mark late, an older one in time", {{20000, false}, {10000, true}}, 500, false, "TransNo[7]"},
        {"a late record of another PC", {{10000, true, "other-pc"}}, 500, false, nullptr},
        {"a late record of this run", {{10000, true}}, 500, true, nullptr},
        // Refused by the work-order check, or replayed by an earlier release (which emptied
        // the number once it had forwarded it): no number to name.
        {"a late record without a number", {{10000, true, kHere, "the run before", ""}}, 500, false,
         "transaction [mark-0] of the run before"},
    };
    const std::vector<uint8_t> record = Record("J1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false, false);
        for (size_t i = 0; i < c.marks.size(); ++i) {
            MarkLeft m = c.marks[i];
            const std::string ownRun = service->Store().RunId();
            if (c.ownRun) m.run = ownRun.c_str();
            Leave(record, m, "mark-" + std::to_string(i));
        }
        service->RunStarts();
        EXPECT_EQ(Logged("HubroS-FWT: Run [" + service->Store().RunId() + "] starts on [workshop-pc] -> a record's "
                         "first copy within [4000] ms is compared with the runs before"),
                  1U);
        clock_.AdvanceMs(c.copyAfterStartMs);
        EXPECT_TRUE(service->ProcessForwardTransaction(record));
        ASSERT_TRUE(Forwarded(*service));
        const bool repeat = c.names != nullptr;
        EXPECT_EQ(Rows(), repeat ? "0" : "1");
        EXPECT_EQ(Stock(), repeat ? "800" : "787.66");
        EXPECT_EQ(calls_.receipts.size(), repeat ? 0U : 1U);
        EXPECT_EQ(calls_.forwarded.size(), repeat ? 0U : 1U);
        EXPECT_EQ(Logged(kRestartLine), repeat ? 1U : 0U);
        if (repeat) {
            EXPECT_EQ(Logged(kRestartLine + std::string(c.names)), 1U) << hubro_test::ReadFile(log_.Path());
            // Entered as a repeat: the module's next copy is one too, by the rule of this run.
            clock_.AdvanceMs(3000);
            EXPECT_TRUE(service->ProcessForwardTransaction(record));
            EXPECT_EQ(Logged(kRepeatLine), 1U);
            EXPECT_EQ(Rows(), "0");
        }
    }
}

// The first copy of a record is the only one compared with the run before: a
// second dispense with the same bytes after a quick answer stays a dispense of
// its own, even when the first copy could not be compared (the database out of
// reach for that look) and was stored.
TEST_P(RestartRepeatTest, OnlyTheRunsFirstCopyOfARecordIsComparedWithTheRunBefore) {
    Reset();
    bool failed = false;
    auto service = MakeService(
        db_.ConnectionText(), std::chrono::hours(1),
        [&](StoreStage at) {
            if (at != StoreStage::Marks || failed) return;
            failed = true;
            throw LostConnection();
        },
        false);
    const std::vector<uint8_t> record = Record("J1");
    Leave(record, {10000, true}, "left");
    service->RunStarts();
    clock_.AdvanceMs(100);
    service->ProcessForwardTransaction(record);
    ASSERT_TRUE(failed);
    EXPECT_EQ(Logged("HubroS-FWT: Transaction Reel[1] Tank[1] not compared with the run before"), 1U);
    EXPECT_EQ(Rows(), "1");
    clock_.AdvanceMs(3500);
    service->ProcessForwardTransaction(record);
    EXPECT_EQ(Rows(), "2");
    EXPECT_EQ(Stock(), "775.32");
    EXPECT_EQ(Logged(kRestartLine), 0U);
}

// The run before left the record in its spool: its copy is that entry's
// repeat, also before the replay stores it, which stores it once.
TEST_P(RestartRepeatTest, ACopyOfARecordTheRunBeforeSpooledIsItsRepeat) {
    const struct {
        const char* name;
        int64_t arrivedBeforeStartMs;
        int64_t copyAfterStartMs;
        int rows;
    } cases[] = {
        {"spooled 5 s before the start", 5000, 500, 1},
        {"spooled 59 s before the start", 59000, 500, 1},
        {"spooled 65 s before the start", 65000, 500, 2},
        {"the copy past the window", 5000, 4500, 2},
    };
    const std::vector<uint8_t> record = Record("J1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const hubro::CSpoolEntry left =
            hubro::MakeSpoolEntry(record, static_cast<time_t>((startWallMs_ - c.arrivedBeforeStartMs) / 1000));
        hubro::CTransactionSpool(spoolFolder_).Append(left);
        auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false, false);
        service->RunStarts();
        clock_.AdvanceMs(c.copyAfterStartMs);
        EXPECT_TRUE(service->ProcessForwardTransaction(record));
        EXPECT_EQ(Logged(kRestartLine + std::string("spooled transaction [") + left.id + "]"),
                  c.rows == 1 ? 1U : 0U);
        ASSERT_TRUE(service->ReplayNow());
        EXPECT_EQ(Rows(), std::to_string(c.rows));
        EXPECT_EQ(Stock(), c.rows == 1 ? "787.66" : "775.32");
    }
}

// A spool entry counts as a resend's original only when its module's answer may
// have been late: the id of an entry whose callback had run under ModuleWait less
// 250 ms when it was spooled is noted beside the spool, and leaves with the entry.
TEST_P(RestartRepeatTest, ASpoolEntryAnsweredInTimeIsNoResendsOriginal) {
    const struct {
        const char* name;
        int64_t ranMs;  // of the callback that spooled the record
        bool noted;
        int rows;  // once the next run met the copy and replayed the spool
    } cases[] = {
        {"spooled by a quick callback", 100, true, 2},
        {"spooled by a callback of ModuleWait less 250 ms", 2750, true, 2},
        {"spooled by a longer callback", 2751, false, 1},
    };
    const std::vector<uint8_t> record = Record("J1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        std::string id;
        {
            bool failed = false;
            auto ended = MakeService(
                db_.ConnectionText(), std::chrono::hours(1),
                [&](StoreStage at) {
                    if (at != StoreStage::Begin || failed) return;
                    failed = true;
                    clock_.AdvanceMs(c.ranMs);
                    throw LostConnection();
                },
                false, false);
            ended->RunStarts();
            EXPECT_TRUE(ended->ProcessForwardTransaction(record));
            ASSERT_EQ(ended->Spool().ReadAll().size(), 1U);
            id = ended->Spool().ReadAll()[0].id;
            EXPECT_EQ(ended->Spool().AnsweredInTime(), c.noted ? std::vector<std::string>{id} : std::vector<std::string>{});
        }
        clock_.AdvanceMs(5000);
        auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false, false);
        service->RunStarts();
        clock_.AdvanceMs(500);
        EXPECT_TRUE(service->ProcessForwardTransaction(record));
        EXPECT_EQ(Logged(kRestartLine + std::string("spooled transaction [") + id + "]"), c.rows == 1 ? 1U : 0U);
        ASSERT_TRUE(service->ReplayNow());
        EXPECT_EQ(Rows(), std::to_string(c.rows));
        EXPECT_FALSE(std::filesystem::exists(service->Spool().AnsweredInTimePath()));
    }
}

// What the mark says of the record's answer is known before the COMMIT: the
// callback had run longer than ModuleWait less 250 ms. The forward comes after
// the answer, so however long it takes it makes no mark late. A record the
// work-order check refused is neither forwarded nor printed: its mark owes nothing.
TEST_P(RestartRepeatTest, AMarkSaysWhetherTheAnswerMayBeLate) {
    const struct {
        const char* name;
        int64_t ranMs;      // of the callback before its mark
        int64_t forwardMs;  // of the forward, after the answer
        bool jobRefused;
        const char* late;
        const char* forward;  // ForwardState once the forwards are done
    } cases[] = {
        {"a quick callback", 100, 0, false, "0", "done"},
        {"ModuleWait less 250 ms", 2750, 0, false, "0", "done"},
        {"longer than that", 2751, 0, false, "1", "done"},
        {"a quick callback, a forward of 10 s", 100, 10000, false, "0", "done"},
        {"the work order refused", 100, 0, true, "0", ""},
        {"the work order refused after a long callback", 2751, 0, true, "1", ""},
    };
    const std::vector<uint8_t> record = Record("J1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        platform::Ini::WriteString("ForwardTransaction", "Validation", c.jobRefused ? "1" : "0", ini_);
        calls_.duringForward = [&] { clock_.AdvanceMs(c.forwardMs); };
        auto service = MakeService(
            db_.ConnectionText(), std::chrono::hours(1),
            [&](StoreStage at) {
                if (at == StoreStage::Begin) clock_.AdvanceMs(c.ranMs);
            },
            false, false);
        service->RunStarts();
        clock_.AdvanceMs(10);
        service->ProcessForwardTransaction(record);
        ASSERT_TRUE(Forwarded(*service));
        EXPECT_EQ(QueryRows(db_, "SELECT RecordHex, CallbackMs, HostName, RunId, MayBeLate, ForwardState "
                                 "FROM SpooledTransactions"),
                  hubro::RecordHex(record) + "|" + std::to_string(startWallMs_ + 10) + "|" + kHere + "|" +
                      service->Store().RunId() + "|" + c.late + "|" + c.forward);
        EXPECT_EQ(calls_.forwarded.size(), c.jobRefused ? 0U : 1U);
    }
}

// The mark is written in the record's own transaction: a record rolled back
// leaves none, and its replay marks it with the callback that spooled it.
TEST_P(RestartRepeatTest, AMarkRollsBackWithItsRecord) {
    Reset();
    bool failed = false;
    auto service = MakeService(
        db_.ConnectionText(), std::chrono::hours(1),
        [&](StoreStage at) {
            if (at != StoreStage::Commit || failed) return;
            failed = true;
            clock_.AdvanceMs(2800);
            throw LostConnection();
        },
        false, false);
    service->RunStarts();
    const std::vector<uint8_t> record = Record("J1");
    service->ProcessForwardTransaction(record);
    ASSERT_TRUE(failed);
    ASSERT_EQ(service->Spool().ReadAll().size(), 1U);
    EXPECT_EQ(Q("SELECT COUNT(*) FROM SpooledTransactions"), "0");
    EXPECT_EQ(Rows(), "0");

    clock_.AdvanceMs(20000);
    ASSERT_TRUE(service->ReplayNow());
    EXPECT_EQ(Rows(), "1");
    // The spooling callback began at the start and ran 2.8 s: its answer may have been late.
    EXPECT_EQ(QueryRows(db_, "SELECT RecordHex, CallbackMs, MayBeLate FROM SpooledTransactions"),
              hubro::RecordHex(record) + "|" + std::to_string(startWallMs_) + "|1");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, RestartRepeatTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// The table of stored ids as earlier versions left it gains, column by column,
// what the marks keep now; a column another PC's service added meanwhile
// counts as added.
class IdTableLayoutTest : public TransactionServiceTest {
protected:
    IdTableLayoutTest() { host_ = kHere; }
    void Remake(const std::string& create) {
        Connection db = db_.Connect();
        db.Execute("DROP TABLE SpooledTransactions");
        db.Execute(create);
        // A day old: within the keep time.
        db.Execute("INSERT INTO SpooledTransactions (SpoolId, Stored) VALUES ('earlier', ?)",
                   {std::to_string(std::time(nullptr) - 24 * 3600)});
    }
};

TEST_P(IdTableLayoutTest, AnEarlierLayoutGainsTheColumnsItLacks) {
    const struct {
        const char* name;
        const char* columns;
        size_t added;
    } cases[] = {
        {"the first layout", "SpoolId VARCHAR(64) PRIMARY KEY, Stored VARCHAR(30)", 7},
        {"with the numbers a replay forwards",
         "SpoolId VARCHAR(64) PRIMARY KEY, Stored VARCHAR(30), ForwardTransNo VARCHAR(20)", 6},
        {"some of the marks' columns",
         "SpoolId VARCHAR(64) PRIMARY KEY, Stored VARCHAR(30), ForwardTransNo VARCHAR(20), "
         "RecordHex VARCHAR(255), RunId VARCHAR(64)",
         4},
        {"every column but the forward's",
         "SpoolId VARCHAR(64) PRIMARY KEY, Stored VARCHAR(30), ForwardTransNo VARCHAR(20), "
         "RecordHex VARCHAR(255), CallbackMs BIGINT, HostName VARCHAR(255), RunId VARCHAR(64), MayBeLate INTEGER",
         1},
    };
    const std::vector<uint8_t> record = Record("J1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarkLog();
        Remake(std::string("CREATE TABLE SpooledTransactions (") + c.columns + ")");
        auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false, false);
        EXPECT_EQ(Logged("HubroS-FWT: Table [SpooledTransactions] -> column "), c.added);
        service->ProcessForwardTransaction(record);
        EXPECT_EQ(QueryRows(db_, "SELECT SpoolId, ForwardTransNo, RecordHex, CallbackMs, HostName, RunId, MayBeLate, "
                                 "ForwardState FROM SpooledTransactions WHERE SpoolId='earlier'"),
                  "earlier|||||||");
        EXPECT_EQ(QueryRows(db_, "SELECT ForwardTransNo, RecordHex, HostName, RunId, MayBeLate, ForwardState "
                                 "FROM SpooledTransactions WHERE SpoolId<>'earlier'"),
                  std::string("1|") + hubro::RecordHex(record) + "|" + kHere + "|" + service->Store().RunId() +
                      "|0|owed");
        Connection reset = db_.Connect();
        reset.Execute("DELETE FROM FluidTransactions");
    }
}

// Two PCs' services may add the same column at once: the later one's failure
// says the column is there, on either database.
TEST_P(IdTableLayoutTest, AColumnAddedTwiceIsToldFromOtherFailures) {
    Connection db = db_.Connect();
    db.Execute("ALTER TABLE SpooledTransactions ADD Extra INTEGER");
    const struct {
        const char* sql;
        bool duplicate;
    } cases[] = {
        {"ALTER TABLE SpooledTransactions ADD Extra INTEGER", true},
        {"ALTER TABLE NoSuchTable ADD Extra INTEGER", false},
        {"ALTER TABLE SpooledTransactions ADD Other NOSUCHTYPE(", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            db.Execute(c.sql);
            ADD_FAILURE() << "no failure";
        } catch (const DbError& e) {
            EXPECT_EQ(hubro::IsDuplicateColumn(e), c.duplicate) << e.SqlState() << " " << e.NativeError() << " "
                                                                << e.Text();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, IdTableLayoutTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// On a server, a mark rolls back with its record only in a table whose engine
// has transactions: the table is made so, and one of another engine is told.
class ServerIdTableTest : public IdTableLayoutTest {};

TEST_P(ServerIdTableTest, ATableThatCannotRollBackIsTold) {
    const char* kLine = "HubroS-FWT: Table [SpooledTransactions] uses ENGINE [";
    const struct {
        const char* name;
        const char* create;  // null: made by the service
        size_t told;
    } cases[] = {
        {"made by the service", nullptr, 0},
        {"InnoDB", "CREATE TABLE SpooledTransactions (SpoolId VARCHAR(64) PRIMARY KEY, Stored VARCHAR(30)) "
                   "ENGINE=InnoDB",
         0},
        {"MyISAM", "CREATE TABLE SpooledTransactions (SpoolId VARCHAR(64) PRIMARY KEY, Stored VARCHAR(30)) "
                   "ENGINE=MyISAM",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MarkLog();
        if (c.create) {
            Remake(c.create);
        } else {
            db_.Connect().Execute("DROP TABLE SpooledTransactions");
        }
        auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false, false);
        EXPECT_EQ(Logged(kLine), c.told) << hubro_test::ReadFile(log_.Path());
        if (!c.create) {
            EXPECT_EQ(Q("SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA=DATABASE() AND "
                        "TABLE_NAME='SpooledTransactions'"),
                      "InnoDB");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(MariaDb, ServerIdTableTest, ::testing::Values(vantor::testing::DbKind::MariaDb),
                         vantor::testing::DbKindName());

}  // namespace
