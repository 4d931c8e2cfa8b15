// Storage of transactions against a temporary system database: rows, stock,
// work orders, the storage checks, the trim and the numbering under a second
// writer.

#include "services/database/transaction/transaction_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "hubro_test_support.h"
#include "platform/odbc/connection.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "transaction_test_support.h"

namespace {

using hubro::StoreResult;
using hubro_test::RecordBuilder;
using hubro_test::RecordingFollowUp;
using platform::odbc::Connection;
using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;
using vantor::testing::TempDatabaseOptions;

// Each test gets a temporary demo database of the parameter's kind and a Hubro.ini in its own temp
// folder. The members are built in declaration order, so dir_ exists before ini_ takes a path from
// it, and settings_ exists before context_ is built from it. Tests change settings_ fields between
// Store calls and expect the next store to act on them.
class TransactionStoreTest : public ::testing::TestWithParam<DbKind> {
protected:
    TransactionStoreTest()
        : db_(GetParam(), TempDatabaseOptions{.demo = true}),
          ini_(dir_.File("Hubro.ini")),
          context_{settings_, db_.ConnectionText(), ini_} {
        // An empty ini means every [ForwardTransaction] key takes its default; the StorageChecks
        // case with "" relies on this.
        hubro_test::WriteFile(ini_, "");
    }

    // Replaces the whole file, so a case sees only its own keys and none left over from the
    // previous case.
    void Ini(const std::string& text) { hubro_test::WriteFile(ini_, text); }

    // Builds fresh look-ups, a fresh follow-up and a fresh store for every call. calls_, spool_
    // and the log are members, so their contents carry over between calls in one test until a test
    // resets them.
    StoreResult Store(const RecordBuilder& b) {
        // Stands in for the second work-order check. It ignores the job text, counts the call,
        // runs the test's hook (if any) while the check is in progress, and answers from
        // jobValid_.
        auto lookups = hubro::MakeDatabaseLookups([this](const std::string&) {
            ++jobChecks_;
            if (duringJobCheck_) duringJobCheck_();
            using Verdict = hubro::CJobCheck::Verdict;
            return hubro::CJobCheck{jobValid_ != 0 ? Verdict::Valid : Verdict::NotValid, {}};
        });
        RecordingFollowUp followUp(calls_);
        hubro::CTransactionStore store(context_, *lookups, followUp, spool_);
        // Only the Numbered stage is passed on, so a test can act after the store has chosen its
        // transaction number and before it inserts the row.
        store.stageHook = [this](hubro::StoreStage stage) {
            if (stage == hubro::StoreStage::Numbered && afterNumbering_) afterNumbering_();
        };
        hubro_test::StoreForwarding forwarding(context_, followUp, store);
        const auto bytes = b.Build();
        const StoreResult result = store.Store(bytes, std::time(nullptr));
        // Every Store call in these tests requires the owed forwarding to have finished, including
        // for records that are dropped or kept aside.
        EXPECT_TRUE(forwarding.Done());
        return result;
    }

    // Q returns a single value. Rows returns whole rows, blank-separated, with '|' between columns
    // (e.g. "1|J1 2|J2").
    std::string Q(const std::string& sql) { return hubro_test::QueryText(db_, sql); }
    std::string Rows(const std::string& sql) { return hubro_test::QueryRows(db_, sql); }
    // A statement that differs between the databases.
    const char* Sql(const char* sqlite, const char* mariadb) const {
        // Chooses the MariaDB text when the fixture's database is MariaDB, and the SQLite text
        // otherwise.
        return db_.IsMariaDb() ? mariadb : sqlite;
    }

    hubro_test::ScopedTestLog log_;
    hubro_test::TempDir dir_;
    SystemDatabase db_;
    std::string ini_;
    hubro::CHubroSettings settings_;
    hubro::CServiceContext context_;
    // Rooted in the test's temp folder. Its set-aside file gathers every record the store keeps
    // aside in one test, so a test that counts entries must remove it between cases.
    hubro::CTransactionSpool spool_{dir_.Path()};
    RecordingFollowUp::Calls calls_;
    uint32_t jobValid_ = 1;
    int jobChecks_ = 0;
    std::function<void()> duringJobCheck_;
    std::function<void()> afterNumbering_;
};

// The default record dispenses 12.34 from tank 1, so the stock goes from 800 to 787.66. Forwarded
// text is number|fluid name|part number|stock after|dispensed.
TEST_P(TransactionStoreTest, StoresRowUpdatesStockAndForwards) {
    RecordBuilder b;
    b.Job("WO-1");
    ASSERT_EQ(Store(b), StoreResult::Done);
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "787.66");
    EXPECT_EQ(Rows("SELECT TransactionNo,UserID,UserName,JobNo,LineNo,ReelNo,FluidNo,FluidName,"
                   "FluidArtikelNumber,[Req Volume],[Disp Volume],SphereNo FROM FluidTransactions"),
              "1|1|Demo Operator|WO-1|NA|1|1|Engine oil 5W-30|DEMO-OIL-1|15|12.34|3");
    ASSERT_EQ(calls_.forwarded.size(), 1U);
    // "22" is the stock after this transaction; "31" includes its row.
    EXPECT_EQ(calls_.forwarded[0], "1|Engine oil 5W-30|DEMO-OIL-1|787.66|12.34");
    EXPECT_EQ(calls_.receipts.size(), 1U);
    EXPECT_EQ(calls_.script, 1);
    // The next one is numbered on.
    ASSERT_EQ(Store(b), StoreResult::Done);
    EXPECT_EQ(Q("SELECT Max(TransactionNo) FROM FluidTransactions"), "2");
}

// Only tank 1 is changed. Type "000" subtracts (800 - 12.34 = 787.66), "100" adds (800 + 12.34 =
// 812.34), "001" leaves the stock alone, and NumericUpdate=0 leaves it alone whatever the type.
TEST_P(TransactionStoreTest, StockByTankTypeAndStockMode) {
    struct Case {
        const char* tankType;
        int numericUpdate;
        const char* stock;
        const char* line;
    } cases[] = {
        {"000", -1, "787.66", "Fresh fluid SUBTRACTED 12.340000 from stock"},
        {"100", -1, "812.34", "Waste fluid ADDED 12.340000 to stock"},
        {"001", -1, "800", "Tank has analog sensor. -> NO stock update is done."},
        {"000", 0, "800", "UpdateStock is set to [0]. -> NO stock update is done."},
    };
    // The stock is set back to 800 before each case, so the expected values never build on one
    // another.
    for (const Case& c : cases) {
        {
            Connection conn = db_.Connect();
            conn.Execute("UPDATE Fluid SET Stock=800, TankType=?, NumericUpdate=? WHERE TankNo='1'",
                         {c.tankType, c.numericUpdate});
        }
        ASSERT_EQ(Store(RecordBuilder{}), StoreResult::Done);
        EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), c.stock) << c.tankType;
        EXPECT_TRUE(hubro_test::Contains(log_.Lines(), c.line)) << c.line;
    }
}

// With no tank there is no Fluid row to look up. The name and part number fall back to "Not found"
// texts, the forwarded stock is 0.00, and no work-order line is booked even though updateJobTable
// is on.
TEST_P(TransactionStoreTest, TankZeroSkipsStockFluidAndWorkOrder) {
    settings_.updateJobTable = "1";
    RecordBuilder b;
    b.tank = 0;
    b.Job("WO-1");
    ASSERT_EQ(Store(b), StoreResult::Done);
    EXPECT_EQ(Q("SELECT Sum(Stock) FROM Fluid"), "1200");
    EXPECT_EQ(Q("SELECT Sum(DispVol) FROM JobNumber"), "0");
    EXPECT_EQ(Rows("SELECT FluidNo,FluidName,FluidArtikelNumber FROM FluidTransactions"),
              "0|Name Not found|PartNo Not found");
    EXPECT_EQ(calls_.forwarded.at(0), "1|Name Not found|PartNo Not found|0.00|12.34");
}

// user 0 and no Job call leave all four columns NULL. Each IS NULL test yields 1, so the
// concatenation reads "1111".
TEST_P(TransactionStoreTest, UnknownUserAndEmptyJobLeaveColumnsOut) {
    RecordBuilder b;
    b.user = 0;
    ASSERT_EQ(Store(b), StoreResult::Done);
    EXPECT_EQ(Q("SELECT (UserID IS NULL)||(UserName IS NULL)||(JobNo IS NULL)||(LineNo IS NULL) "
                "FROM FluidTransactions"),
              "1111");
}

// dispensedBcd holds the volume in hundredths: 0x1234 is 12.34 (800 to 787.66) and 0x1 is 0.01.
// Enable=0 and a zero volume store no row but still forward. An invalid work order under
// Validation=1 stores nothing and forwards nothing.
TEST_P(TransactionStoreTest, StorageChecks) {
    struct Case {
        const char* ini;
        uint32_t dispensedBcd;
        uint32_t jobValid;
        const char* rows;
        size_t forwards;
        const char* line;
    } cases[] = {
        {"[ForwardTransaction]\nEnable=0\n", 0x1234, 1, "0", 1,
         "t[Forward Transaction Not Enabled]"},
        {"", 0x0, 1, "0", 1, "t[Removing NULL Transaction]"},
        {"[ForwardTransaction]\nAllowZeroTransaction=1\n", 0x0, 1, "1", 1, "TransNo[1] WorkOrder"},
        {"", 0x1, 1, "1", 1, "DVolume[0.01] -> SUCCESS"},
        {"[ForwardTransaction]\nValidation=1\n", 0x1234, 0, "0", 0,
         "t[Error while double checking jobno]"},
        {"[ForwardTransaction]\nValidation=1\n", 0x1234, 1, "1", 1, "-> SUCCESS"},
    };
    for (const Case& c : cases) {
        Ini(c.ini);
        {
            Connection conn = db_.Connect();
            // Clearing the rows each case keeps COUNT(*) equal to the case's own outcome and makes
            // each stored record TransNo[1].
            conn.Execute("DELETE FROM FluidTransactions");
            conn.Execute("UPDATE Fluid SET Stock=800");
        }
        // Forward and check counters start from zero in every case.
        calls_ = {};
        jobChecks_ = 0;
        jobValid_ = c.jobValid;
        RecordBuilder b;
        b.dispensedBcd = c.dispensedBcd;
        b.Job("WO-1");
        ASSERT_EQ(Store(b), StoreResult::Done);
        EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), c.rows) << c.ini << c.dispensedBcd;
        EXPECT_EQ(calls_.forwarded.size(), c.forwards) << c.ini;
        // The work order is checked again only when the record would be stored.
        EXPECT_EQ(jobChecks_, std::string(c.ini).find("Validation=1") != std::string::npos ? 1 : 0)
            << c.ini;
        // The stock is booked whatever the checks decide.
        if (c.dispensedBcd == 0x1234) {
            EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "787.66");
        }
        EXPECT_TRUE(hubro_test::Contains(log_.Lines(), c.line)) << c.line;
    }
}

// The second work-order check may wait for a dealer-system driver on the
// network: other writers must not wait behind it for the database.
TEST_P(TransactionStoreTest, SecondWorkOrderCheckRunsOutsideTheWriteLock) {
    Ini("[ForwardTransaction]\nValidation=1\n");
    std::string otherWriter = "not run";
    // Runs while the store waits for the job check. An immediate write transaction can begin only
    // if the store holds no write lock at that moment. Otherwise the catch keeps the database's
    // error text, which the expectation then shows.
    duringJobCheck_ = [&] {
        try {
            Connection other = db_.Connect();
            other.BeginTransaction(platform::odbc::TransactionMode::Immediate);
            other.Rollback();
            otherWriter = "got the write lock";
        } catch (const platform::odbc::DbError& e) {
            otherWriter = e.Text();
        }
    };
    // NotValid drops the record after the check, though the stock was booked before it and
    // TransNo[1] was taken.
    jobValid_ = 0;
    RecordBuilder b;
    b.Job("WO-1");
    ASSERT_EQ(Store(b), StoreResult::Done);
    EXPECT_EQ(otherWriter, "got the write lock");
    // The outcome stays: stock booked, then no row and nothing forwarded.
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "787.66");
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "0");
    EXPECT_TRUE(calls_.forwarded.empty());
    EXPECT_TRUE(hubro_test::Contains(
        log_.Lines(), "TransNo[1] JobNo[WO-1] t[Error while double checking jobno]"));
}

// A dispensed volume no module can measure is never booked: kept aside
// before the database is touched, with no number taken, no stock or work
// order changed, no receipt and no forwarding. Volumes up to the largest the
// modules count are stored.
TEST_P(TransactionStoreTest, ImpossibleDispensedVolumesAreKeptAside) {
    // Float records (volumeFormat 1) use floatVolume, BCD records use dispensedBcd. The bound lies
    // between 999999.9375, the largest float below 1,000,000 (floats there are spaced 0.0625
    // apart), and 1,000,000 itself.
    settings_.updateJobTable = "1";
    enum Outcome { kKept, kStored, kZero };
    const struct {
        const char* name;
        bool isFloat;
        float volume;
        uint32_t bcd;
        Outcome outcome;
        const char* asReceived;  // in the set-aside line
    } cases[] = {
        {"NaN", true, std::numeric_limits<float>::quiet_NaN(), 0, kKept, "nan"},
        {"+inf", true, std::numeric_limits<float>::infinity(), 0, kKept, "inf"},
        {"-inf", true, -std::numeric_limits<float>::infinity(), 0, kKept, "-inf"},
        {"-0.01", true, -0.01F, 0, kKept, "-0.00999999978"},
        {"1,000,000", true, 1000000.0F, 0, kKept, "1000000"},
        {"largest float under the bound", true, 999999.9375F, 0, kStored, ""},
        {"0.01", true, 0.01F, 0, kStored, ""},
        {"-0.0 counts as 0", true, -0.0F, 0, kZero, ""},
        {"BCD 99 99 99 99", false, 0, 0x99999999, kStored, ""},
        {"BCD nibble above 9 within the bound", false, 0, 0x00000F99, kStored, ""},  // 15.99
        {"BCD FF FF FF FF", false, 0, 0xFFFFFFFF, kKept, "BCD FF FF FF FF"},
    };
    // Rows are never cleared in this loop, so the expected row count is the running total of
    // stored cases.
    int stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Connection conn = db_.Connect();
            conn.Execute("UPDATE Fluid SET Stock=800");
            conn.Execute("UPDATE JobNumber SET DispVol=0");
        }
        // Each case must find at most its own entry in the set-aside file.
        std::filesystem::remove(spool_.SetAsidePath());
        calls_ = {};
        RecordBuilder b;
        b.Job("WO-1");
        b.volumeFormat = c.isFloat ? 1 : 0;
        b.floatVolume = c.volume;
        b.dispensedBcd = c.bcd;
        // Only kept-aside volumes return KeptAside. A zero volume returns Done but books nothing,
        // logging the NULL-transaction removal.
        ASSERT_EQ(Store(b), c.outcome == kKept ? StoreResult::KeptAside : StoreResult::Done);
        if (c.outcome == kStored) ++stored;
        const bool kept = c.outcome == kKept;
        EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), std::to_string(stored));
        // Booked like any dispense, except the kept-aside (and the zero) ones.
        const bool untouched = kept || c.outcome == kZero;
        // A boolean comparison: stock at exactly 800 must match whether the case should leave
        // things untouched.
        EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'") == "800", untouched);
        EXPECT_EQ(Q("SELECT Sum(DispVol) FROM JobNumber WHERE JobNo='WO-1'") == "0", untouched);
        // A zero volume still gets a receipt, a forward and the script; only kept-aside records
        // get none of these.
        EXPECT_EQ(calls_.receipts.size(), kept ? 0U : 1U);
        EXPECT_EQ(calls_.forwarded.size(), kept ? 0U : 1U);
        EXPECT_EQ(calls_.script, kept ? 0 : 1);
        const auto setAside = hubro::CTransactionSpool::ReadEntries(spool_.SetAsidePath());
        ASSERT_EQ(setAside.size(), kept ? 1U : 0U);
        if (kept) {
            // The set-aside entry holds the record bytes exactly as built, so a later replay sees
            // the same input.
            EXPECT_EQ(setAside[0].record, b.Build());
            EXPECT_TRUE(
                hubro_test::Contains(log_.Lines(), "HubroS-FWT: Transaction [" + setAside[0].id +
                                                       "] dispensed volume [" + c.asReceived +
                                                       "] not storable -> SET ASIDE in [" +
                                                       spool_.SetAsidePath() + "]"));
        }
    }
    // No number was used up: the stored rows are numbered 1, 2, 3, 4.
    EXPECT_EQ(Rows("SELECT TransactionNo FROM FluidTransactions ORDER BY 1"), "1 2 3 4");
    // Digits are read as base ten even above 9. 0x99999999 gives 999999.99, and 0x00000F99 gives
    // 15*100 + 9*10 + 9 = 1599 hundredths = 15.99. 0xFFFFFFFF gives 1666666.65, above the bound,
    // so it is kept.
    EXPECT_EQ(Rows("SELECT [Disp Volume] FROM FluidTransactions ORDER BY TransactionNo"),
              "999999.9375 0.01 999999.99 15.99");
    EXPECT_TRUE(hubro_test::Contains(log_.Lines(), "t[Removing NULL Transaction]"));
}

// The row alone refused as data: the rest of the record has been booked and
// followed up, so the record goes to the set-aside file marked "row only".
TEST_P(TransactionStoreTest, ARowRefusedAsDataIsSetAsideForItsRowOnly) {
    {
        // Makes every insert into the transaction table fail as refused data. SQLite aborts
        // through RAISE; MariaDB signals SQLSTATE 23000, the integrity-constraint class.
        Connection c = db_.Connect();
        c.Execute(
            Sql("CREATE TRIGGER RefuseRow BEFORE INSERT ON FluidTransactions "
                "BEGIN SELECT RAISE(ABORT, 'row refused'); END",
                "CREATE TRIGGER RefuseRow BEFORE INSERT ON FluidTransactions "
                "FOR EACH ROW SIGNAL SQLSTATE '23000' SET MESSAGE_TEXT = 'row refused'"));
    }
    RecordBuilder b;
    b.Job("WO-1");
    // The record still counts as Done: the stock booking (787.66), receipt, forward and script all
    // happened before or apart from the refused row.
    ASSERT_EQ(Store(b), StoreResult::Done);
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "0");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "787.66");
    EXPECT_EQ(calls_.receipts.size(), 1U);
    EXPECT_EQ(calls_.forwarded.size(), 1U);
    EXPECT_EQ(calls_.script, 1);
    const auto setAside = hubro::CTransactionSpool::ReadEntries(spool_.SetAsidePath());
    ASSERT_EQ(setAside.size(), 1U);
    EXPECT_EQ(setAside[0].record, b.Build());
    const auto lines = log_.Lines();
    EXPECT_TRUE(
        hubro_test::Contains(lines, "HubroS-FWT: Database could not be updated for TransNo[1]"));
    EXPECT_TRUE(hubro_test::Contains(
        lines, "HubroS-FWT: TransNo[1] transaction [" + setAside[0].id +
                   "] row not stored -> SET ASIDE in [" + spool_.SetAsidePath() +
                   "] -> row only: stock, work order and receipts already done, forwarding owed"));
}

// Ten old rows numbered 1 to 10 and the new row 11. FIFO=3 keeps 9, 10 and 11; FIFO=1 keeps only
// 11. Zero, a negative value, or a limit above the row count (20) keeps all eleven.
TEST_P(TransactionStoreTest, FifoTrimKeepsTheNewestNumbers) {
    struct Case {
        const char* fifo;
        const char* lowest;
        const char* count;
    } cases[] = {
        {"3", "9", "3"}, {"1", "11", "1"}, {"0", "1", "11"}, {"-5", "1", "11"}, {"20", "1", "11"}};
    for (const Case& c : cases) {
        {
            Connection conn = db_.Connect();
            // Each case starts from the same ten rows, so the new row is always number 11.
            conn.Execute("DELETE FROM FluidTransactions");
            for (int i = 1; i <= 10; ++i)
                conn.Execute(
                    "INSERT INTO FluidTransactions (TransactionNo, JobNo) VALUES (?, 'OLD')", {i});
        }
        Ini(std::string("[ForwardTransaction]\nFIFO=") + c.fifo + "\n");
        ASSERT_EQ(Store(RecordBuilder{}), StoreResult::Done);
        EXPECT_EQ(Q("SELECT Min(TransactionNo)||'|'||Max(TransactionNo)||'|'||COUNT(*) FROM "
                    "FluidTransactions"),
                  std::string(c.lowest) + "|11|" + c.count)
            << c.fifo;
    }
}

// Off by default, with no verification line. With transNoVerification "1", the number taken before
// the insert is logged beside the one the row really got.
TEST_P(TransactionStoreTest, VerificationOnAndOff) {
    RecordBuilder b;
    b.Job("WO-1");
    ASSERT_EQ(Store(b), StoreResult::Done);
    EXPECT_FALSE(hubro_test::Contains(log_.Lines(), "Transaction verification"));
    settings_.transNoVerification = "1";
    b.Job("WO-2");
    ASSERT_EQ(Store(b), StoreResult::Done);
    EXPECT_TRUE(hubro_test::Contains(
        log_.Lines(), "Transaction verification ObtainedTransNo[2] RealTransNo[2] -> SUCCESS"));
}

TEST_P(TransactionStoreTest, SecondWriterNeverGetsTheSphereNumber) {
    std::thread docking;
    std::string dockingError;
    // The docking writer runs in its own thread so it can try its insert while the store sits
    // between numbering and insert. The 100 ms sleep gives it time to reach that point. The thread
    // is joined only after Store returns.
    afterNumbering_ = [&] {
        docking = std::thread([this, &dockingError] {
            // The docking service numbers its rows itself, highest plus 1, in a write
            // transaction of its own.
            try {
                Connection other = db_.Connect();
                // An immediate transaction, so this writer's max+1 is computed under the write
                // lock.
                platform::odbc::Transaction tx(other, platform::odbc::TransactionMode::Immediate);
                other.Execute(
                    "INSERT INTO FluidTransactions (TransactionNo, JobNo) "
                    "SELECT IFNULL(Max(TransactionNo), 0) + 1, 'DOCK' FROM FluidTransactions");
                tx.Commit();
            } catch (const platform::odbc::DbError& e) {
                dockingError = e.Text();
            }
        });
        // Give the other writer the time to reach its insert.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    RecordBuilder b;
    b.Job("WO-1");
    b.sphere = 7;
    ASSERT_EQ(Store(b), StoreResult::Done);
    docking.join();
    EXPECT_EQ(dockingError, "");
    // The expectations require the store's row to keep number 1 with its sphere 7. The docking row
    // must then come second as 2, with SphereNo NULL.
    EXPECT_EQ(Q("SELECT TransactionNo||'|'||SphereNo FROM FluidTransactions WHERE JobNo='WO-1'"),
              "1|7");
    EXPECT_EQ(Q("SELECT TransactionNo||'|'||(SphereNo IS NULL) FROM FluidTransactions WHERE "
                "JobNo='DOCK'"),
              "2|1");
}

TEST_P(TransactionStoreTest, MissingSphereColumnStillStoresTheRow) {
    {
        Connection c = db_.Connect();
        c.Execute("DROP TABLE FluidTransactions");
        // A transaction table without the SphereNo column. On SQLite the INTEGER PRIMARY KEY
        // numbers a row inserted without a number.
        c.Execute(
            "CREATE TABLE FluidTransactions (TransactionNo INTEGER PRIMARY KEY, Date TEXT, UserID "
            "TEXT, "
            "UserName TEXT, JobNo TEXT, LineNo TEXT, ReelNo TEXT, FluidNo TEXT, FluidName TEXT, "
            "FluidArtikelNumber TEXT, [Req Volume] DOUBLE, [Disp Volume] DOUBLE, StopCode TEXT, "
            "Preselect TEXT, Afterrun TEXT)");
        // The server's counter is a trigger of the table.
        if (db_.IsMariaDb()) {
            // Numbers a row inserted without TransactionNo as the highest plus one, as the SQLite
            // key does.
            c.Execute(
                "CREATE TRIGGER FluidTransactionsNumber BEFORE INSERT ON FluidTransactions FOR "
                "EACH ROW "
                "SET NEW.TransactionNo = IFNULL(NEW.TransactionNo, "
                "(SELECT IFNULL(MAX(TransactionNo), 0) + 1 FROM FluidTransactions))");
        }
    }
    ASSERT_EQ(Store(RecordBuilder{}), StoreResult::Done);
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "1");
    EXPECT_TRUE(hubro_test::Contains(log_.Lines(),
                                     "Database does not support SphereNo in transaction table"));
}

TEST_P(TransactionStoreTest, MissingTableNumbersOneAndStillBooksTheStock) {
    {
        Connection c = db_.Connect();
        c.Execute("DROP TABLE FluidTransactions");
    }
    // With the table gone, the last-number query fails and the store numbers the record 1. It
    // still books the stock (787.66) and forwards once, though no row can be stored.
    ASSERT_EQ(Store(RecordBuilder{}), StoreResult::Done);
    const auto lines = log_.Lines();
    EXPECT_TRUE(
        hubro_test::Contains(lines, "HubroS-FWT: Last Transaction Query DB -> e[CDBException]"));
    EXPECT_TRUE(
        hubro_test::Contains(lines, "HubroS-FWT: Database could not be updated for TransNo[1]"));
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "787.66");
    EXPECT_EQ(calls_.forwarded.size(), 1U);
}

// Work-order booking.

class WorkOrderTest : public TransactionStoreTest {
protected:
    // Work W7 has two lines for DEMO-OIL-1, tank 1's part, and one for DEMO-ATF-2, each with 100
    // allocated and nothing dispensed.
    WorkOrderTest() {
        settings_.updateJobTable = "1";
        Connection c = db_.Connect();
        c.Execute("DELETE FROM JobNumber");
        c.Execute(
            "INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) VALUES "
            "('W7','1','DEMO-OIL-1',100,0,0), ('W7','2','DEMO-OIL-1',100,0,0), "
            "('W7','3','DEMO-ATF-2',100,0,0)");
    }
    // Rows read LineNo:PartNo:AllocVol:DispVol:Status, in insertion order on both databases.
    std::string Lines() {
        // In the order the rows were added (InnoDB's hidden row id, SQLite's rowid).
        std::string rows = Rows(
            Sql("SELECT LineNo, PartNo, AllocVol, DispVol, Status FROM JobNumber ORDER BY rowid",
                "SELECT LineNo, PartNo, AllocVol, DispVol, Status FROM JobNumber"));
        for (char& ch : rows)
            if (ch == '|') ch = ':';
        return rows;
    }
    StoreResult StoreJob(const std::string& job) {
        RecordBuilder b;
        b.Job(job);
        return Store(b);
    }
};

// Without a split character the job text names only the work order. Every line of the dispensed
// part gets 12.34, and the ATF line stays at 0.
TEST_P(WorkOrderTest, WithoutSplitEveryLineOfThePartIsBooked) {
    ASSERT_EQ(StoreJob("W7"), StoreResult::Done);
    EXPECT_EQ(Lines(), "1:DEMO-OIL-1:100:12.34:0 2:DEMO-OIL-1:100:12.34:0 3:DEMO-ATF-2:100:0:0");
}

TEST_P(WorkOrderTest, SplitBooksTheLineOrAddsOne) {
    settings_.splitChar = "-";
    ASSERT_EQ(StoreJob("W7-2"), StoreResult::Done);
    EXPECT_EQ(Lines(), "1:DEMO-OIL-1:100:0:0 2:DEMO-OIL-1:100:12.34:0 3:DEMO-ATF-2:100:0:0");
    ASSERT_EQ(StoreJob("W7-5"), StoreResult::Done);
    EXPECT_EQ(Lines(),
              "1:DEMO-OIL-1:100:0:0 2:DEMO-OIL-1:100:12.34:0 3:DEMO-ATF-2:100:0:0 "
              "4->5:DEMO-OIL-1:0:12.34:");
    EXPECT_TRUE(hubro_test::Contains(log_.Lines(), "New LineNo[4]"));
    // The row and the total use the work order.
    EXPECT_EQ(Rows("SELECT JobNo,LineNo FROM FluidTransactions WHERE TransactionNo=2"), "W7|5");
}

TEST_P(WorkOrderTest, DepletedLinesCloseOrGo) {
    settings_.splitChar = "-";
    settings_.checkDepleted = "1";
    {
        Connection c = db_.Connect();
        c.Execute("UPDATE JobNumber SET AllocVol=24.68, DispVol=12.34 WHERE LineNo='1'");
        c.Execute("UPDATE JobNumber SET AllocVol=24.69, DispVol=12.34 WHERE LineNo='2'");
    }
    ASSERT_EQ(StoreJob("W7-1"), StoreResult::Done);  // 24.68 <= 24.68: depleted
    ASSERT_EQ(StoreJob("W7-2"), StoreResult::Done);  // 24.69 > 24.68: open
    EXPECT_EQ(Lines(),
              "1:DEMO-OIL-1:24.68:24.68:-1 2:DEMO-OIL-1:24.69:24.68:0 3:DEMO-ATF-2:100:0:0");
    // A new line is depleted at once; with DeleteOnDepletion it goes.
    settings_.deleteOnDepletion = "1";
    ASSERT_EQ(StoreJob("W7-9"), StoreResult::Done);
    EXPECT_EQ(Lines(),
              "1:DEMO-OIL-1:24.68:24.68:-1 2:DEMO-OIL-1:24.69:24.68:0 3:DEMO-ATF-2:100:0:0");
    EXPECT_TRUE(hubro_test::Contains(
        log_.Lines(), "Delete WorkOrder[W7] LineNo[4->9] PartNo[DEMO-OIL-1] -> SUCCESS"));
}

// W8 has no lines, so nothing is booked. "yes" and "2" both leave work-order booking off, so W7's
// lines stay at 0.
TEST_P(WorkOrderTest, UnknownWorkOrderAndSwitchedOff) {
    ASSERT_EQ(StoreJob("W8"), StoreResult::Done);
    EXPECT_TRUE(hubro_test::Contains(log_.Lines(), "Work order not found in work order table"));
    for (const char* value : {"yes", "2"}) {
        settings_.updateJobTable = value;
        ASSERT_EQ(StoreJob("W7"), StoreResult::Done);
    }
    EXPECT_EQ(Lines(), "1:DEMO-OIL-1:100:0:0 2:DEMO-OIL-1:100:0:0 3:DEMO-ATF-2:100:0:0");
}

// A module that pads the job field with blanks: the blanks are kept and the padded text
// is another work order on both databases, so no line of W7 is booked.
TEST_P(WorkOrderTest, ABlankPaddedJobTextIsAnotherWorkOrder) {
    // Sixteen characters with trailing blanks, stored at full length. No W7 line matches.
    ASSERT_EQ(StoreJob("W7              "), StoreResult::Done);
    EXPECT_TRUE(hubro_test::Contains(log_.Lines(), "Work order not found in work order table"));
    EXPECT_EQ(Lines(), "1:DEMO-OIL-1:100:0:0 2:DEMO-OIL-1:100:0:0 3:DEMO-ATF-2:100:0:0");
    EXPECT_EQ(Q("SELECT LENGTH(JobNo) FROM FluidTransactions"), "16");
}

// Tests that the job and line texts are passed as they are: a quote and percent signs must neither
// break the statements nor be expanded in the log.
TEST_P(WorkOrderTest, QuoteAndPercentInJobTextStoredAsTheyAre) {
    settings_.splitChar = "-";
    {
        Connection c = db_.Connect();
        c.Execute(
            "INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) VALUES "
            "('O''B%1','1','DEMO-OIL-1',100,0,0)");
    }
    // Split at "-": work order "O'B%1" and line "%d'". That line does not exist, so it is added as
    // "2->%d'" with 12.34 dispensed.
    ASSERT_EQ(StoreJob("O'B%1-%d'"), StoreResult::Done);
    EXPECT_EQ(Rows("SELECT LineNo,DispVol FROM JobNumber WHERE JobNo='O''B%1' AND LineNo<>'1'"),
              "2->%d'|12.34");
    EXPECT_EQ(Rows("SELECT JobNo,LineNo FROM FluidTransactions"), "O'B%1|%d'");
    EXPECT_TRUE(hubro_test::Contains(log_.Lines(), "LineNo[2->%d']  -> SUCCESS"));
}

// Both suites run once per database kind in kBothDatabases, named by DbKindName.
INSTANTIATE_TEST_SUITE_P(BothDatabases, TransactionStoreTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());
INSTANTIATE_TEST_SUITE_P(BothDatabases, WorkOrderTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
