// Storage on a MariaDB server that other PCs write at the same time: two services
// storing dispenses at once, a deadlock that picks the service's transaction, and the
// server going down in the middle of a dispense. Nothing is lost, nothing stored twice,
// no number given twice and the stock is exact.

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/odbc/connection.h"
#include "services/database/transaction/transaction_store.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "transaction_service_fixture.h"
#include "transaction_test_support.h"

namespace {

using hubro::StoreResult;
using hubro::StoreStage;
using hubro_test::RecordBuilder;
using hubro_test::RecordingFollowUp;
using platform::odbc::Connection;
using vantor::testing::DbKind;

class ServerStorageTest : public hubro_test::TransactionServiceTest {
protected:
    // A database made before the service kept its table of replayed records: the first
    // replay creates it.
    void WithoutTheReplayTable() { db_.Connect().Execute("DROP TABLE SpooledTransactions"); }
};

// One storing service of its own: its settings, look-ups, follow-up and set-aside file.
struct Writer {
    Writer(const std::string& connectionText, const std::string& ini, const std::string& folder)
        : context{settings, connectionText, ini}, setAside(folder) {}
    hubro::CHubroSettings settings;
    hubro::CServiceContext context;
    std::unique_ptr<hubro::ITransactionLookups> lookups = hubro::MakeDatabaseLookups(nullptr);
    RecordingFollowUp::Calls calls;
    RecordingFollowUp followUp{calls};
    hubro::CTransactionSpool setAside;
    hubro::CTransactionStore store{context, *lookups, followUp, setAside};
};

TEST_P(ServerStorageTest, TwoServicesStoringAtOnceNeverShareANumber) {
    constexpr int kEach = 8;
    hubro_test::TempDir folderA, folderB;
    Writer a(db_.ConnectionText(), ini_, folderA.Path());
    Writer b(db_.ConnectionText(), ini_, folderB.Path());
    // Each record names its writer and its place in the work order and in the sphere
    // column, so that a sphere number set on another writer's row shows.
    auto run = [](Writer& w, char name, int sphereBase) {
        std::vector<StoreResult> results;
        for (int i = 0; i < kEach; ++i) {
            RecordBuilder r;
            r.Job(std::string(1, name) + std::to_string(i));
            r.sphere = static_cast<uint8_t>(sphereBase + i);
            results.push_back(w.store.Store(r.Build(), std::time(nullptr)));
        }
        return results;
    };
    auto first = std::async(std::launch::async, run, std::ref(a), 'A', 10);
    auto second = std::async(std::launch::async, run, std::ref(b), 'B', 50);
    for (auto* results : {&first, &second}) {
        for (StoreResult r : results->get()) EXPECT_EQ(r, StoreResult::Done);
    }

    Connection c = db_.Connect();
    EXPECT_EQ(c.QueryValue("SELECT Count(DISTINCT TransactionNo) FROM FluidTransactions"),
              std::to_string(2 * kEach));
    EXPECT_EQ(c.QueryValue("SELECT Max(TransactionNo) FROM FluidTransactions"),
              std::to_string(2 * kEach));
    auto rows = c.Query("SELECT JobNo, SphereNo FROM FluidTransactions");
    int seen = 0;
    while (rows.Next()) {
        const std::string job = rows.Get("JobNo");
        const int base = job[0] == 'A' ? 10 : 50;
        EXPECT_EQ(rows.Get("SphereNo"), std::to_string(base + std::stoi(job.substr(1)))) << job;
        ++seen;
    }
    EXPECT_EQ(seen, 2 * kEach);
    // 800 - 16 * 12.34, give or take the doubles' rounding of sixteen subtractions.
    EXPECT_NEAR(std::stod(c.QueryValue("SELECT Stock FROM Fluid WHERE TankNo='1'")), 602.56, 1e-9);
    EXPECT_TRUE(hubro::CTransactionSpool::ReadEntries(a.setAside.SetAsidePath()).empty());
    EXPECT_TRUE(hubro::CTransactionSpool::ReadEntries(b.setAside.SetAsidePath()).empty());
}

// Another program's transaction and the service's wait for each other's rows: the
// server rolls the service's back (the other has done more work). The record goes to the
// spool as for a busy database and is stored once from there, from BEGIN. Nothing here
// waits on a clock: the circle closes whichever of the two asks second (the server picks
// the lighter transaction either way), every lock wait and the record's own time are far
// longer than a loaded machine needs, and the other program asks once, in the record.
TEST_P(ServerStorageTest, ADeadlockVictimsDispenseIsSpooledAndStoredOnce) {
    WithoutTheReplayTable();
    settings_.storeTimeLimitMs = hubro::kMaxStoreTimeLimitMs;
    Connection other(db_.ConnectionText() + ";Timeout=30000");
    other.BeginTransaction();
    // Work that makes the other transaction the dearer one to roll back.
    for (int i = 0; i < 50; ++i) {
        other.Execute("INSERT INTO TankFillingHistory (TankNo, VolumeAdded) VALUES ('2', ?)", {i});
    }
    // Holds the end of the transaction table: no row can be added behind it.
    other.QueryValue("SELECT Max(TransactionNo) FROM FluidTransactions FOR UPDATE");

    std::future<std::string> otherWaits;
    bool asked = false;
    auto service = MakeService(
        db_.ConnectionText() + ";Timeout=30000", std::chrono::hours(1),
        [&](StoreStage stage) {
            if (stage != StoreStage::Insert || asked) return;
            asked = true;
            // The service has booked tank 1; the other program now wants that row.
            otherWaits = std::async(std::launch::async, [&] {
                try {
                    other.Execute("UPDATE Fluid SET Stock=Stock WHERE TankNo='1'");
                    return std::string("updated");
                } catch (const platform::odbc::DbError& e) {
                    return e.Text();
                }
            });
        },
        false);
    service->ProcessForwardTransaction(Record("J1"));
    ASSERT_TRUE(asked);
    EXPECT_EQ(otherWaits.get(), "updated");
    other.Commit();

    EXPECT_EQ(service->Spool().ReadAll().size(), 1U);
    EXPECT_TRUE(hubro_test::Contains(log_.Lines(), "Deadlock found when trying to get lock"));
    EXPECT_TRUE(
        hubro_test::Contains(log_.Lines(), "HubroS-FWT: Database not reachable -> transaction ["));
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "0");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "800");

    ASSERT_TRUE(service->ReplayNow());
    EXPECT_EQ(StoredJobs(), "J1");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "787.66");
    ASSERT_TRUE(service->ReplayNow());
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "1");
}

// The server is killed while the service is inside a dispense's transaction and comes
// back: the dispense waits in the spool and is stored once, with the stock booked once.
TEST_P(ServerStorageTest, TheServerStoppedDuringADispenseAndStartedAgain) {
    WithoutTheReplayTable();
    auto& server = vantor::testing::CMariaDbServer::Instance();
    bool stopped = false;
    auto service = MakeService(
        db_.ConnectionText(), std::chrono::hours(1),
        [&](StoreStage stage) {
            if (stage != StoreStage::Insert || stopped) return;
            stopped = true;
            server.Stop(/*crash=*/true);
        },
        false);
    service->ProcessForwardTransaction(Record("J1"));
    ASSERT_TRUE(stopped);
    EXPECT_EQ(service->Spool().ReadAll().size(), 1U);
    // While it is down, another dispense queues behind the first.
    service->ProcessForwardTransaction(Record("J2"));
    EXPECT_EQ(service->Spool().ReadAll().size(), 2U);
    EXPECT_FALSE(service->ReplayNow());

    ASSERT_TRUE(server.Restart()) << server.Error();
    ASSERT_TRUE(service->ReplayNow());
    EXPECT_EQ(StoredJobs(), "J1 J2");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "775.32");
    EXPECT_TRUE(service->ReplayNow());
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "2");
}

// Another program inserts without the write lock (its row numbered by the server's
// trigger) between the service's numbering and its insert: the service's row would get
// another number than the one it logs, marks, prints and forwards. It is rolled back and
// stored from the spool under its own number.
TEST_P(ServerStorageTest, ARowNumberedBeforeTheServicesOwnIsRolledBackAndStoredUnderItsOwn) {
    bool inserted = false;
    auto service = MakeService(
        db_.ConnectionText(), std::chrono::hours(1),
        [&](StoreStage stage) {
            if (stage != StoreStage::Numbered || inserted) return;
            inserted = true;
            db_.Connect().Execute("INSERT INTO FluidTransactions (JobNo) VALUES ('RUNNER')");
        },
        false);
    service->ProcessForwardTransaction(Record("J1"));
    ASSERT_TRUE(inserted);
    EXPECT_TRUE(hubro_test::Contains(
        log_.Lines(), "HubroS-FWT: TransNo[1] taken by another writer -> row numbered [2] ROLLED BACK"));
    EXPECT_EQ(service->Spool().ReadAll().size(), 1U);
    EXPECT_EQ(StoredJobs(), "RUNNER");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "800");
    ASSERT_TRUE(Forwarded(*service));
    EXPECT_TRUE(calls_.forwarded.empty());

    ASSERT_TRUE(service->ReplayNow());
    EXPECT_EQ(hubro_test::QueryRows(db_, "SELECT TransactionNo, JobNo, SphereNo FROM FluidTransactions "
                                         "ORDER BY TransactionNo"),
              "1|RUNNER| 2|J1|3");
    ASSERT_TRUE(Forwarded(*service));
    ASSERT_EQ(calls_.forwarded.size(), 1U);
    EXPECT_EQ(calls_.forwarded[0].substr(0, 2), "2|");
}

INSTANTIATE_TEST_SUITE_P(Server, ServerStorageTest, ::testing::Values(DbKind::MariaDb),
                         vantor::testing::DbKindName());

}  // namespace
