// Docked transactions in the system database: the numbering, the row and its
// Harbex row in one write transaction, the trims, the look-ups, values stored
// as the module or the database gave them, a record stored once, and the
// numbering shared with the database service's own storage.

#include "services/docking/docked_storage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "docking_test_support.h"
#include "platform/odbc/db_error.h"
#include "platform/sync/event.h"
#include "services/database/transaction/transaction_store.h"
#include "services/docking/qa_conversion.h"
#include "support/msg_error.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/services/database/transaction_test_support.h"
#include "tests/support/scoped_test_log.h"

namespace {

using docking_test::Module;
using docking_test::Record;
using support_test::Contains;
using vantor::testing::SystemDatabase;

// The members are declared in dependency order: store_ is built from ini_'s path and db_'s
// connection text, so it must come after both. Tests change ini_ keys, connectionText and
// stageHook between stores.
class DockedStorageTest : public ::testing::TestWithParam<vantor::testing::DbKind> {
protected:
    // The record is first converted into the external format using the module, the fluid name, the
    // ini and the current time, and only then inserted. The default module has one entry, for
    // employee 42.
    docking::CDockedResult Store(const docking::CQaRecord& record,
                                 const docking::CQaModuleState& module = Module({{0, 42, "ANNA"}}),
                                 const std::string& fluidName = "HYDRO 46") {
        support::CExtFormat fmt;
        docking::ConvertQaTransaction(fmt, module, record, fluidName, ini_.Path(),
                                      std::time(nullptr));
        return docking::InsertDockedTransaction(fmt, module, record, store_);
    }
    // The message a failing store throws; "" when it stored.
    std::string Failure(const docking::CQaRecord& record) {
        // Only MsgError is turned into its text. Any other exception still propagates and fails
        // the test.
        try {
            Store(record);
        } catch (const support::MsgError& e) {
            return e.Text();
        }
        return "";
    }
    // Each query and statement opens its own connection, so what it reads is what the store
    // committed.
    std::string Q(const std::string& sql) { return db_.Connect().QueryValue(sql); }
    void Exec(const std::string& sql) { db_.Connect().Execute(sql); }

    support_test::ScopedTestLog log_;
    SystemDatabase db_{GetParam()};
    docking_test::ServiceIni ini_;
    docking::CDockedStore store_{ini_.Path(), db_.ConnectionText(), {}};
};

TEST_P(DockedStorageTest, TheRowAndItsHarbexRowWithTheLoggedStatements) {
    ini_.Set("SplitChar", "/");
    // With SplitChar "/", "1234/2" gives JobNo 1234 and LineNo 2. The empty table gives
    // transaction number 1, and the Harbex row keeps the module's original number 7.
    const docking::CDockedResult r = Store(Record(7, "1234/2", 42, 3, 1));
    EXPECT_TRUE(r.stored);
    EXPECT_EQ(r.transactionNo, 1u);  // an empty table
    EXPECT_EQ(
        Q("SELECT "
          "TransactionNo||'|'||Date||'|'||UserID||'|'||UserName||'|'||JobNo||'|'||LineNo||'|'||"
          "ReelNo||'|'||SphereNo||'|'||FluidNo||'|'||FluidName||'|'||FluidArtikelNumber||'|'||"
          "[Req Volume]||'|'||[Disp Volume]||'|'||StopCode||Preselect||Afterrun FROM "
          "FluidTransactions"),
        "1|2024-03-05 08:01:00|42|ANNA|1234|2|1|2000|3|HYDRO 46|HYDRO 46|15|12.34|000");
    EXPECT_EQ(Q("SELECT TransactionNo||'|'||[Original TransactionNo]||'|'||Address FROM Harbex"),
              "1|7|2000");
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(
        lines, "s-  Db:   SELECT Max(TransactionNo) AS MaxTransactionNo FROM FluidTransactions"));
    // In the logged insert, texts are quoted and the volumes are plain numbers. The requested
    // volume is written as 15.00, while the concatenated row above shows it as 15.
    EXPECT_TRUE(Contains(
        lines,
        "s-  Db:    INSERT INTO FluidTransactions ([TransactionNo],[Date],[UserID],[UserName],"
        "[JobNo],[LineNo],[ReelNo],[SphereNo],[FluidNo],[FluidName],[FluidArtikelNumber],"
        "[Req Volume],[Disp Volume],[StopCode],[Preselect],[Afterrun]) VALUES ('1',"
        "'2024-03-05 08:01:00','42','ANNA','1234','2','1','2000','3','HYDRO 46','HYDRO 46',"
        "15.00,12.34,'0','0','0')"));
    EXPECT_TRUE(Contains(
        lines,
        "s-  Db:    INSERT INTO Harbex ([TransactionNo],[Original TransactionNo],[Address]) "
        "VALUES (1,7,'2000')"));
}

TEST_P(DockedStorageTest, ConditionalColumns) {
    struct Case {
        const char* what;
        const char* splitChar;
        docking::CQaRecord record;
        const char* fluidName;
        const char* row;  // UserID|UserName|JobNo|LineNo|FluidName|FluidArtikelNumber, NULL as "-"
    };
    // Each case stores a new transaction and reads back the row by its returned number. Earlier
    // cases' rows stay in place and do not interfere.
    const Case cases[] = {
        {"employee 0: no operator", "", Record(1, "WO-1", 0), "HYDRO 46",
         "-|-|WO-1|-|HYDRO 46|HYDRO 46"},
        {"empty job: JobNo NA", "", Record(2, "", 42), "HYDRO 46",
         "42|ANNA|NA|-|HYDRO 46|HYDRO 46"},
        {"split not found: JobNo NA", "/", Record(3, "1234", 42), "HYDRO 46",
         "42|ANNA|NA|-|HYDRO 46|HYDRO 46"},
        {"no fluid name", "", Record(4, "WO-1", 42), "", "42|ANNA|WO-1|-|-|-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ini_.Set("SplitChar", c.splitChar);
        const docking::CDockedResult r = Store(c.record, Module({{0, 42, "ANNA"}}), c.fluidName);
        EXPECT_EQ(
            Q("SELECT IFNULL(UserID,'-')||'|'||IFNULL(UserName,'-')||'|'||IFNULL(JobNo,'-')||'|'||"
              "IFNULL(LineNo,'-')||'|'||IFNULL(FluidName,'-')||'|'||IFNULL(FluidArtikelNumber,'-') "
              "FROM FluidTransactions WHERE TransactionNo=" +
              std::to_string(r.transactionNo)),
            c.row);
    }
}

TEST_P(DockedStorageTest, TrimsKeepTheirSpanAndZeroOrBelowKeepsEverything) {
    struct Case {
        const char* key;
        const char* value;
        int highest;            // the highest number stored before
        const char* table;      // the table trimmed
        const char* remaining;  // its lowest number left
    };
    // Worked case: FIFO_FWT 1000 with a new number of 1500 deletes numbers up to 500, so 501 is
    // the lowest left. With a new number of 900 the bound is -100 and nothing goes.
    const Case cases[] = {
        {"FIFO_FWT", "1000", 1499, "FluidTransactions", "501"},  // new 1500: "<=500" deleted
        {"FIFO_FWT", "1000", 899, "FluidTransactions", "1"},     // new 900: nothing
        {"FIFO_Harbex", "1000", 1499, "Harbex", "501"},
        {"FIFO_FWT", "-5", 1499, "FluidTransactions", "1"},  // once deleted the whole table
        {"FIFO_Harbex", "0", 1499, "Harbex", "1"},
    };
    // The record number advances on every pass, so each pass stores a different original number.
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value + " highest " + std::to_string(c.highest));
        Exec("DELETE FROM FluidTransactions");
        Exec("DELETE FROM Harbex");
        // Numbers 1, 400, 501 and the case's highest are put into both tables, so the new
        // transaction always gets highest + 1.
        for (int t : {1, 400, 501, c.highest}) {
            Exec("INSERT INTO FluidTransactions (TransactionNo) VALUES (" + std::to_string(t) +
                 ")");
            Exec("INSERT INTO Harbex (TransactionNo, [Original TransactionNo], Address) VALUES (" +
                 std::to_string(t) + ", 1, 'FFFF')");
        }
        // Both keys are reset to "0" before the case's key is set, so only the table under test
        // can be trimmed.
        ini_.Set("FIFO_FWT", "0").Set("FIFO_Harbex", "0").Set(c.key, c.value);
        const docking::CDockedResult r = Store(Record(number++));
        EXPECT_EQ(r.transactionNo, static_cast<uint32_t>(c.highest + 1));
        EXPECT_EQ(Q(std::string("SELECT Min(TransactionNo) FROM ") + c.table), c.remaining);
        EXPECT_EQ(Q(std::string("SELECT Max(TransactionNo) FROM ") + c.table),
                  std::to_string(c.highest + 1));
    }
}

// Texts from the module and the database go in as values: a quote or a
// percent sign can neither change the statement nor reach the formatter.
TEST_P(DockedStorageTest, QuotesAndPercentSignsAreStoredIntact) {
    // In the SQL literal the quotes are doubled. The stored names hold single quotes along with %
    // and @ signs.
    Exec(
        "INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber) VALUES ('3', 'Oil 10%''W %@01', "
        "'P''1%s')");
    Exec("INSERT INTO User (Name, EmployeNumber) VALUES ('D''Arcy %@04', '42')");
    // Setting "1" makes the store replace the fluid name and part from Fluid by tank number, and
    // the user name from User by employee number.
    ini_.Set("PcFluidNameAndPartNo", "1").Set("PcUserName", "1");
    Store(Record(7, "50%'off %@07", 42, 3), Module({{0, 42, "A'B%"}}), "Mod'ule %");
    EXPECT_EQ(Q("SELECT JobNo||'|'||FluidName||'|'||FluidArtikelNumber||'|'||UserName FROM "
                "FluidTransactions"),
              "50%'off %@07|Oil 10%'W %@01|P'1%s|D'Arcy %@04");
    // Without the database look-ups, the module's own texts.
    ini_.Set("PcFluidNameAndPartNo", "0").Set("PcUserName", "0");
    // With both look-ups off, the module's fluid and operator texts are stored. The second stored
    // row has number 2.
    Store(Record(8, "J", 42, 3), Module({{0, 42, "A'B%"}}), "Mod'ule %");
    EXPECT_EQ(Q("SELECT FluidName||'|'||FluidArtikelNumber||'|'||UserName FROM FluidTransactions "
                "WHERE TransactionNo=2"),
              "Mod'ule %|Mod'ule %|A'B%");
    EXPECT_TRUE(Contains(log_.Lines(), "s-  Db:   SELECT Name FROM User WHERE EmployeNumber='42'"));
}

// The look-ups are on, but Fluid and User have no rows, so each look-up logs that it found none
// and the module's values are stored.
TEST_P(DockedStorageTest, ALookUpWithoutARowKeepsTheModulesValue) {
    ini_.Set("PcFluidNameAndPartNo", "1").Set("PcUserName", "1");
    Store(Record(7, "WO", 42, 3), Module({{0, 42, "ANNA"}}), "HYDRO 46");
    EXPECT_EQ(Q("SELECT FluidName||'|'||FluidArtikelNumber||'|'||UserName FROM FluidTransactions"),
              "HYDRO 46|HYDRO 46|ANNA");
    const auto lines = log_.Lines();
    EXPECT_TRUE(
        Contains(lines,
                 "*-2000:   -> SELECT Name FROM User WHERE EmployeNumber='42' -> no row, the "
                 "module's value is kept"));
    EXPECT_TRUE(
        Contains(lines,
                 "*-2000:   -> SELECT FluidName, ArtikelNumber FROM Fluid WHERE TankNo='3' -> no "
                 "row, the module's value is kept"));
}

TEST_P(DockedStorageTest, AFailingStepLeavesNoRowAndNamesTheStep) {
    struct Case {
        docking::DockStage stage;
        const char* step;
    };
    // Each stage is made to fail in turn. The message must name that step, and both tables must be
    // empty afterwards, even when the failure comes at commit.
    for (const Case c : {Case{docking::DockStage::Numbered, "creating transaction number"},
                         Case{docking::DockStage::Insert, "inserting transaction"},
                         Case{docking::DockStage::Harbex, "inserting Harbex info"},
                         Case{docking::DockStage::Commit, "committing transaction"}}) {
        SCOPED_TRACE(c.step);
        // The hook is replaced on every pass and captures c by reference, so it throws only at the
        // stage of the current case.
        store_.stageHook = [&](docking::DockStage stage) {
            if (stage == c.stage) throw platform::odbc::DbError(-1, "HY000", 10, "disk I/O error");
        };
        EXPECT_EQ(Failure(Record()),
                  std::string("e[CDBException while ") + c.step + "] c[-1] t[disk I/O error]");
        EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "0");
        EXPECT_EQ(Q("SELECT COUNT(*) FROM Harbex"), "0");
    }
}

TEST_P(DockedStorageTest, AnUnreachableDatabaseFailsTheOpening) {
    store_.connectionText = "DSN=NoSuchVantorSource";
    // rfind with position 0 matches only at the start, so this checks that the message begins with
    // the opening step.
    EXPECT_EQ(Failure(Record()).rfind("e[CDBException while opening database] c[", 0), 0u);
}

// A crash between the commit and the bookkeeping: the next pass fetches the
// record again and finds it in the newest Harbex row of its module.
TEST_P(DockedStorageTest, ARecordIsStoredOnce) {
    EXPECT_TRUE(Store(Record(7)).stored);
    // The same record from the same module is skipped, and the result reports the number it was
    // first stored under.
    const docking::CDockedResult again = Store(Record(7));
    EXPECT_FALSE(again.stored);
    EXPECT_EQ(again.transactionNo, 1u);
    EXPECT_TRUE(
        Contains(log_.Lines(),
                 "i-2000:   -> Transaction[7] is already stored as Transaction[1] -> SKIPPED"));
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "1");
    // The same number from another module, and the next record, are new.
    EXPECT_TRUE(Store(Record(7), Module({}, 0x2001)).stored);
    EXPECT_TRUE(Store(Record(8)).stored);
    // Only the newest row of the module counts: its number 7 again (a store
    // that was cleared and counts anew) is a new transaction.
    EXPECT_TRUE(Store(Record(7)).stored);
    EXPECT_EQ(hubro_test::QueryRows(db_,
                                    "SELECT TransactionNo, [Original TransactionNo], Address "
                                    "FROM Harbex ORDER BY TransactionNo"),
              "1|7|2000 2|7|2001 3|8|2000 4|7|2000");
}

// The database service stores a dispense while a docked record is being
// numbered: both take the same write lock, so the numbers differ.
TEST_P(DockedStorageTest, TheDatabaseServiceAndTheDockingServiceNeverShareANumber) {
    // A separate demo database with its own DSN is used, and the docking store is pointed at it,
    // so both stores write to the same tables.
    SystemDatabase demo(GetParam(), {.demo = true, .dsn = "VantorDockingRace"});
    store_.connectionText = demo.ConnectionText();
    hubro::CHubroSettings settings;
    const hubro::CServiceContext context{settings, demo.ConnectionText(), ini_.Path()};
    auto lookups = hubro::MakeDatabaseLookups(nullptr);
    hubro_test::RecordingFollowUp::Calls calls;
    hubro_test::RecordingFollowUp followUp(calls);
    support_test::TempDir spoolDir;
    hubro::CTransactionSpool spool(spoolDir.Path());
    // The database service's own transaction store is built against the same demo database, with
    // recording follow-up calls and a temporary spool.
    hubro::CTransactionStore hubro(context, *lookups, followUp, spool);

    platform::Event docking(true);
    std::jthread dockingWriter;
    // The docking store's hook sets the event at any of its stages, so a set event means a docked
    // record got at least as far as its first stage.
    store_.stageHook = [&](docking::DockStage) { docking.Set(); };
    // The docking store starts only once Hubro's store has its number. Within 300 ms the event
    // must stay unset, which shows the docking side is held back while Hubro has not committed.
    hubro.stageHook = [&](hubro::StoreStage stage) {
        if (stage != hubro::StoreStage::Numbered) return;
        // Hubro has its number and holds the write lock: the docking store
        // starts now and has to wait for the commit.
        dockingWriter = std::jthread([&] { Store(Record(7)); });
        EXPECT_FALSE(docking.Wait(300));  // no docked record gets numbered meanwhile
    };
    hubro_test::RecordBuilder b;
    b.Job("WO-1");
    EXPECT_EQ(hubro.Store(b.Build(), std::time(nullptr)), hubro::StoreResult::Done);
    // The docking thread is joined after Hubro's store returns, so both rows exist before the
    // tables are read.
    dockingWriter.join();
    auto c = demo.Connect();
    // Hubro's dispense holds number 1 and the docked record holds number 2. Only the docked record
    // has a Harbex row, and that row carries number 2.
    EXPECT_EQ(hubro_test::QueryRows(demo,
                                    "SELECT TransactionNo, SphereNo FROM FluidTransactions "
                                    "ORDER BY TransactionNo"),
              "1|3 2|2000");
    EXPECT_EQ(c.QueryValue("SELECT TransactionNo FROM Harbex"), "2");
}

// Both database kinds are run for every test in this suite.
INSTANTIATE_TEST_SUITE_P(BothDatabases, DockedStorageTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
