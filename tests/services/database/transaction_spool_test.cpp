// Nothing lost: records the database cannot take go to the spool and are
// stored once each, in order, when it answers again, also after a restart.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "hubro_test_support.h"
#include "platform/odbc/connection.h"
#include "services/database/transaction/transaction_service.h"
#include "services/database/transaction/transaction_spool.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "transaction_test_support.h"

namespace {

using hubro::CSpoolEntry;
using hubro::CTransactionService;
using hubro::CTransactionServiceOptions;
using hubro::CTransactionSpool;
using hubro_test::RecordBuilder;
using hubro_test::RecordingFollowUp;
using platform::odbc::Connection;
using vantor::testing::TempDatabase;
using vantor::testing::TempDatabaseOptions;

TEST(TransactionSpool, KeepsOrderDropsFirstAndIgnoresATornTail) {
    hubro_test::TempDir dir;
    CTransactionSpool spool(dir.Path());
    EXPECT_TRUE(spool.Empty());
    for (int i = 0; i < 3; ++i)
        spool.Append(CSpoolEntry{CTransactionSpool::NewId(), 100 + i, std::vector<uint8_t>(59, static_cast<uint8_t>(i))});
    auto entries = spool.ReadAll();
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_NE(entries[0].id, entries[1].id);
    EXPECT_EQ(entries[2].received, 102);
    EXPECT_EQ(entries[2].record, std::vector<uint8_t>(59, 2));
    spool.RemoveFirst();
    entries = spool.ReadAll();
    ASSERT_EQ(entries.size(), 2U);
    EXPECT_EQ(entries[0].received, 101);
    // A crash in the middle of an append leaves a piece of an entry behind.
    std::filesystem::resize_file(spool.Path(), std::filesystem::file_size(spool.Path()) - 5);
    entries = spool.ReadAll();
    ASSERT_EQ(entries.size(), 1U);
    EXPECT_EQ(entries[0].received, 101);
}

class TransactionServiceTest : public ::testing::Test {
protected:
    TransactionServiceTest()
        : db_(TempDatabaseOptions{.demo = true, .lockTimeoutMs = 100}),
          ini_(dir_.File("Hubro.ini")),
          spoolFolder_(dir_.File("spool")) {
        hubro_test::WriteFile(ini_, "");
        std::filesystem::create_directory(spoolFolder_);
    }

    std::unique_ptr<CTransactionService> MakeService(const std::string& connectionText,
                                                     std::chrono::milliseconds retry = std::chrono::hours(1)) {
        contexts_.push_back(std::make_unique<hubro::CServiceContext>(
            hubro::CServiceContext{settings_, connectionText, ini_}));
        return std::make_unique<CTransactionService>(
            *contexts_.back(), hubro::MakeDatabaseLookups(nullptr),
            std::make_unique<RecordingFollowUp>(calls_),
            CTransactionServiceOptions{spoolFolder_, retry});
    }

    static std::vector<uint8_t> Record(const std::string& job) {
        RecordBuilder b;
        b.Job(job);
        return b.Build();
    }

    std::string Q(const std::string& sql) {
        Connection c = db_.Connect();
        return c.QueryValue(sql);
    }

    bool WaitForEmptySpool(CTransactionSpool& spool) {
        for (int i = 0; i < 500; ++i) {
            if (spool.Empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    hubro_test::ScopedTestLog log_;
    hubro_test::TempDir dir_;
    TempDatabase db_;
    std::string ini_;
    std::string spoolFolder_;
    hubro::CHubroSettings settings_;
    std::vector<std::unique_ptr<hubro::CServiceContext>> contexts_;
    RecordingFollowUp::Calls calls_;
};

TEST_F(TransactionServiceTest, LockedDatabaseThenFreeStoresAllThreeInOrder) {
    auto service = MakeService(db_.ConnectionText());
    {
        // Another program holds the write lock while three dispenses end.
        Connection holder = db_.Connect();
        holder.BeginTransaction(platform::odbc::TransactionMode::Immediate);
        for (const char* job : {"J1", "J2", "J3"}) service->ProcessForwardTransaction(Record(job));
        EXPECT_EQ(service->Spool().ReadAll().size(), 3U);
        EXPECT_FALSE(service->ReplayNow());
        holder.Rollback();
    }
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "0");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "800");
    EXPECT_TRUE(service->ReplayNow());
    EXPECT_EQ(Q("SELECT group_concat(TransactionNo||JobNo, ' ') FROM (SELECT * FROM FluidTransactions "
                "ORDER BY TransactionNo)"),
              "1J1 2J2 3J3");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "762.98");
    // Replayed records are forwarded but print no receipt.
    EXPECT_EQ(calls_.forwarded.size(), 3U);
    EXPECT_TRUE(calls_.receipts.empty());
    // A new record once the spool is empty is stored at once.
    service->ProcessForwardTransaction(Record("J4"));
    EXPECT_EQ(Q("SELECT JobNo FROM FluidTransactions WHERE TransactionNo=4"), "J4");
    EXPECT_EQ(calls_.receipts.size(), 1U);
}

TEST_F(TransactionServiceTest, NewRecordsQueueBehindSpooledOnesAndTheWorkerStoresThem) {
    auto service = MakeService(db_.ConnectionText(), std::chrono::milliseconds(20));
    {
        Connection holder = db_.Connect();
        holder.BeginTransaction(platform::odbc::TransactionMode::Immediate);
        service->ProcessForwardTransaction(Record("J1"));
        holder.Rollback();
    }
    // Reachable again, but J1 waits: J2 goes behind it.
    service->ProcessForwardTransaction(Record("J2"));
    ASSERT_TRUE(WaitForEmptySpool(service->Spool()));
    EXPECT_EQ(Q("SELECT group_concat(JobNo, ' ') FROM (SELECT * FROM FluidTransactions ORDER BY TransactionNo)"),
              "J1 J2");
    service->Stop();
}

TEST_F(TransactionServiceTest, SpooledBeforeAStopIsStoredOnceAtTheNextStart) {
    {
        auto down = MakeService("DSN=NoSuchVantorSource");
        down->ProcessForwardTransaction(Record("J1"));
        EXPECT_EQ(down->Spool().ReadAll().size(), 1U);
    }  // ends like a killed engine: the record stays in the spool
    auto up = MakeService(db_.ConnectionText());
    ASSERT_TRUE(WaitForEmptySpool(up->Spool()));
    EXPECT_EQ(Q("SELECT COUNT(*)||JobNo FROM FluidTransactions"), "1J1");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "787.66");
}

TEST_F(TransactionServiceTest, ACrashAfterStoringNeverStoresTwice) {
    CTransactionSpool spool(spoolFolder_);
    const CSpoolEntry entry{CTransactionSpool::NewId(), 1700000000, Record("J1")};
    spool.Append(entry);
    {
        auto first = MakeService(db_.ConnectionText());
        ASSERT_TRUE(first->ReplayNow());
    }
    // As if the process had died between the commit and the spool update.
    spool.Append(entry);
    auto second = MakeService(db_.ConnectionText());
    ASSERT_TRUE(second->ReplayNow());
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "1");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "787.66");
    EXPECT_TRUE(hubro_test::Contains(log_.Lines(), "is already stored -> SKIPPED"));
}

TEST_F(TransactionServiceTest, SpoolFolderDefaultsToTheServiceFolder) {
    EXPECT_EQ(hubro::SpoolFolderSetting(ini_), dir_.Path());
    hubro_test::WriteFile(ini_, "[ForwardTransaction]\nSpoolFolder=" + spoolFolder_ + "\n");
    EXPECT_EQ(hubro::SpoolFolderSetting(ini_), spoolFolder_);
}

}  // namespace
