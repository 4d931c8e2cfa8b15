// Nothing lost: records the database cannot take go to the spool and are
// stored once each, in order, when it answers again, also after a restart.

#include "services/database/transaction/transaction_spool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "hubro_test_support.h"
#include "platform/odbc/connection.h"
#include "services/database/transaction/transaction_service.h"
#include "support/msg_error.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/support/scoped_file_size_limit.h"
#include "transaction_service_fixture.h"
#include "transaction_test_support.h"

namespace {

using hubro::CSpoolEntry;
using hubro::CTransactionService;
using hubro::CTransactionServiceOptions;
using hubro::CTransactionSpool;
using hubro::MakeSpoolEntry;
using hubro_test::RecordBuilder;
using hubro_test::RecordingFollowUp;
using platform::odbc::Connection;

using vantor::testing::TempDatabaseOptions;

TEST(TransactionSpool, KeepsOrderDropsFirstAndIgnoresATornTail) {
    hubro_test::TempDir dir;
    CTransactionSpool spool(dir.Path());
    EXPECT_TRUE(spool.Empty());
    for (int i = 0; i < 3; ++i)
        spool.Append(CSpoolEntry{CTransactionSpool::NewId(), 100 + i,
                                 std::vector<uint8_t>(59, static_cast<uint8_t>(i))});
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

using hubro_test::TransactionServiceTest;

// The bytes of one entry as the spool writes it.
std::vector<uint8_t> EntryBytes(const CSpoolEntry& entry) {
    hubro_test::TempDir scratch;
    CTransactionSpool spool(scratch.Path());
    spool.Append(entry);
    const std::string text = hubro_test::ReadFile(spool.Path());
    return {text.begin(), text.end()};
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// The damaged bytes the set-aside file holds, in the order they were found.
std::string DamagedBytes(const std::vector<CSpoolEntry>& setAside) {
    std::string out;
    for (const CSpoolEntry& e : setAside)
        if (e.id.starts_with("damaged-")) out += Text(e.record);
    return out;
}

class SpoolDamageTest : public TransactionServiceTest {
protected:
    void Reset() {
        std::filesystem::remove_all(spoolFolder_);
        std::filesystem::create_directory(spoolFolder_);
        Connection c = db_.Connect();
        c.Execute("DELETE FROM FluidTransactions");
        c.Execute("DROP TABLE IF EXISTS SpooledTransactions");
    }
};

// How a spool file was left: whole entries (G), an entry torn after 30 of
// its bytes (T: a crash or a full disk during an append; an older writer
// appended behind it) and a whole entry with one byte of its record changed
// (C). A record then arrives and the spool is replayed.
TEST_P(SpoolDamageTest, DamageNeverHidesTheEntriesAfterIt) {
    const struct {
        const char* layout;
        size_t damagedPieces;
    } cases[] = {{"GT", 1}, {"T", 1}, {"GTGG", 1}, {"GCG", 1}, {"TGTG", 2}, {"GG", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        Reset();
        std::string file;
        std::string damaged;
        std::string expected;
        size_t tornAt = 0;
        int n = 0;
        for (const char* kind = c.layout; *kind != '\0'; ++kind) {
            const std::string job = "J" + std::to_string(++n);
            std::vector<uint8_t> bytes = EntryBytes(MakeSpoolEntry(Record(job), 1700000000));
            if (*kind == 'T') {
                bytes.resize(30);
                tornAt = file.size();
            }
            if (*kind == 'C') bytes[bytes.size() - 20] ^= 0x01;
            (*kind == 'G' ? expected : damaged) += *kind == 'G' ? job + " " : Text(bytes);
            file += Text(bytes);
        }
        hubro_test::WriteFile(CTransactionSpool(spoolFolder_).Path(), file);
        const size_t linesBefore =
            hubro_test::CountContaining(log_.Lines(), " damaged bytes at offset ");
        {
            auto service = MakeService(db_.ConnectionText());
            service->ProcessForwardTransaction(Record("LIVE"));
            ASSERT_TRUE(service->ReplayNow());
        }
        EXPECT_EQ(StoredJobs(), expected + "LIVE");
        EXPECT_EQ(DamagedBytes(SetAside()), damaged);
        EXPECT_TRUE(CTransactionSpool(spoolFolder_).Empty());
        EXPECT_EQ(
            hubro_test::CountContaining(log_.Lines(), " damaged bytes at offset ") - linesBefore,
            c.damagedPieces);
        if (std::string(c.layout) == "GT") {
            EXPECT_TRUE(hubro_test::Contains(log_.Lines(), "] -> 30 damaged bytes at offset " +
                                                               std::to_string(tornAt) +
                                                               " -> SET ASIDE in ["));
        }
    }
}

// A full disk during an append leaves part of the entry behind; the next
// append sets it aside first, so the entry after it is readable.
TEST_P(SpoolDamageTest, ShortWriteOnAFullDiskThenAppend) {
    CTransactionSpool spool(spoolFolder_);
    spool.Append(MakeSpoolEntry(Record("J1"), 1700000000));
    const auto whole = std::filesystem::file_size(spool.Path());
    const CSpoolEntry cut = MakeSpoolEntry(Record("J2"), 1700000000);
    {
        const support_test::ScopedFileSizeLimit diskFull(whole + 25);
        EXPECT_THROW(spool.Append(cut), support::MsgError);
    }
    ASSERT_EQ(std::filesystem::file_size(spool.Path()), whole + 25);
    const CSpoolEntry next = MakeSpoolEntry(Record("J3"), 1700000000);
    spool.Append(next);
    // The torn piece went aside before the append: the file is whole again.
    EXPECT_EQ(std::filesystem::file_size(spool.Path()), whole + EntryBytes(next).size());
    EXPECT_EQ(DamagedBytes(SetAside()), Text(EntryBytes(cut)).substr(0, 25));
    {
        auto service = MakeService(db_.ConnectionText());
        ASSERT_TRUE(service->ReplayNow());
    }
    EXPECT_EQ(StoredJobs(), "J1 J3");
    EXPECT_EQ(SetAside().size(), 1U);
}

// A record that arrives while the spool is replayed waits for the entry in
// hand, not for the rest of the spool: counted in entries, not in time.
TEST_P(SpoolDamageTest, ARecordDuringAReplayWaitsForOneEntryAtMost) {
    for (const int n : {10, 1000}) {
        SCOPED_TRACE(n);
        Reset();
        {
            CTransactionSpool spool(spoolFolder_);
            for (int i = 0; i < n; ++i)
                spool.Append(MakeSpoolEntry(Record("S" + std::to_string(i)), 1700000000));
        }
        std::atomic<CTransactionService*> running{nullptr};
        std::atomic<int> begun{0};
        std::atomic<int> before{-1};
        std::atomic<int> after{-1};
        std::thread live;
        auto hook = [&](hubro::StoreStage stage) {
            if (stage != hubro::StoreStage::Begin || ++begun != 2) return;
            CTransactionService* service = nullptr;
            while ((service = running.load()) == nullptr) std::this_thread::yield();
            live = std::thread([&, service] {
                before = begun.load();
                service->ProcessForwardTransaction(Record("LIVE"));
                after = begun.load();
            });
            // The second entry is in hand until the record waits for the lock
            // (bounded, so a fault fails the test instead of hanging it).
            for (int i = 0; i < 20000 && service->RecordsWaiting() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), hook);
        running = service.get();
        for (int i = 0; i < 60000 && after.load() < 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        service->Stop();
        if (live.joinable()) live.join();
        ASSERT_GE(before.load(), 2);
        EXPECT_LE(after.load() - before.load(), 1);
        // The record went behind the spooled ones.
        const std::vector<CSpoolEntry> left = service->Spool().ReadAll();
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(left.back().record, Record("LIVE"));
        if (n == 10) {
            ASSERT_TRUE(service->ReplayNow());
            EXPECT_EQ(StoredJobs(), "S0 S1 S2 S3 S4 S5 S6 S7 S8 S9 LIVE");
        } else {
            EXPECT_EQ(left.size() + std::stoul(Q("SELECT COUNT(*) FROM FluidTransactions")), 1001U);
        }
    }
}

// A record in the spool whose dispensed volume no module can measure (left
// by a run that did not check it) is kept aside by the replay under its
// spool id; the records behind it are stored.
TEST_P(TransactionServiceTest, AReplayedImpossibleVolumeIsKeptAside) {
    RecordBuilder nan;
    nan.Job("NAN");
    nan.volumeFormat = 1;
    nan.floatVolume = std::numeric_limits<float>::quiet_NaN();
    const CSpoolEntry entry = MakeSpoolEntry(nan.Build(), 1700000000);
    {
        CTransactionSpool spool(spoolFolder_);
        spool.Append(entry);
        spool.Append(MakeSpoolEntry(Record("J2"), 1700000000));
    }
    auto service = MakeService(db_.ConnectionText());
    ASSERT_TRUE(service->ReplayNow());
    ASSERT_TRUE(Forwarded(*service));
    EXPECT_EQ(StoredJobs(), "J2");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "787.66");
    EXPECT_EQ(calls_.forwarded,
              std::vector<std::string>{"1|Engine oil 5W-30|DEMO-OIL-1|787.66|12.34"});
    const std::vector<CSpoolEntry> setAside = SetAside();
    ASSERT_EQ(setAside.size(), 1U);
    EXPECT_EQ(setAside[0].id, entry.id);
    EXPECT_EQ(setAside[0].record, entry.record);
    EXPECT_TRUE(hubro_test::Contains(
        log_.Lines(), "HubroS-FWT: Transaction [" + entry.id +
                          "] dispensed volume [nan] not storable -> SET ASIDE in ["));
}

TEST_P(TransactionServiceTest, AnUnwritableSpoolFolderIsReportedAtStart) {
    const std::string file = dir_.File("plain");
    hubro_test::WriteFile(file, "");
    for (const std::string& folder : {dir_.File("missing"), file}) {
        spoolFolder_ = folder;
        MakeService(db_.ConnectionText());
        EXPECT_TRUE(hubro_test::Contains(
            log_.Lines(), "HubroS-FWT: Spool folder [" + folder + "] cannot be written ("))
            << folder;
    }
    EXPECT_EQ(hubro_test::CountContaining(
                  log_.Lines(), "-> transactions that meet an unreachable database would be LOST"),
              2U);
}

TEST_P(TransactionServiceTest, LockedDatabaseThenFreeStoresAllThreeInOrder) {
    auto service = MakeService(db_.ConnectionText());
    {
        // Another program holds the write lock while three dispenses end.
        Connection holder = db_.Connect();
        holder.BeginTransaction(platform::odbc::TransactionMode::Immediate);
        for (const char* job : {"J1", "J2", "J3"}) service->ProcessForwardTransaction(Record(job));
        EXPECT_EQ(service->Spool().ReadAll().size(), 3U);
        EXPECT_FALSE(service->ReplayNow());
        // Nothing of them is in the database (readers are not held up).
        EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "0");
        EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "800");
        holder.Rollback();
    }
    // The worker may be first; either way the spool ends empty.
    EXPECT_TRUE(service->ReplayNow());
    EXPECT_EQ(hubro_test::QueryRows(
                  db_, "SELECT TransactionNo, JobNo FROM FluidTransactions ORDER BY TransactionNo"),
              "1|J1 2|J2 3|J3");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "762.98");
    // Replayed records are forwarded. The first waited for the lock until its
    // time ran out, the others queued behind it; stored within a minute, each
    // prints its receipt.
    ASSERT_TRUE(Forwarded(*service));
    EXPECT_EQ(calls_.forwarded.size(), 3U);
    EXPECT_EQ(calls_.receipts.size(), 3U);
    // A new record once the spool is empty is stored at once.
    service->ProcessForwardTransaction(Record("J4"));
    EXPECT_EQ(Q("SELECT JobNo FROM FluidTransactions WHERE TransactionNo=4"), "J4");
    EXPECT_EQ(calls_.receipts.size(), 4U);
}

TEST_P(TransactionServiceTest, NewRecordsQueueBehindSpooledOnesAndTheWorkerStoresThem) {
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
    EXPECT_EQ(StoredJobs(), "J1 J2");
    service->Stop();
}

TEST_P(TransactionServiceTest, SpooledBeforeAStopIsStoredOnceAtTheNextStart) {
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

TEST_P(TransactionServiceTest, ACrashAfterStoringNeverStoresTwice) {
    CTransactionSpool spool(spoolFolder_);
    const CSpoolEntry entry{CTransactionSpool::NewId(), 1700000000, Record("J1")};
    spool.Append(entry);
    {
        auto first = MakeService(db_.ConnectionText());
        ASSERT_TRUE(first->ReplayNow());
        ASSERT_TRUE(Forwarded(*first));
    }
    // As if the process had died between the commit and the spool update.
    spool.Append(entry);
    auto second = MakeService(db_.ConnectionText());
    ASSERT_TRUE(second->ReplayNow());
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "1");
    EXPECT_EQ(Q("SELECT Stock FROM Fluid WHERE TankNo='1'"), "787.66");
    EXPECT_TRUE(hubro_test::Contains(log_.Lines(), "is already stored -> SKIPPED"));
}

TEST_P(TransactionServiceTest, ARecordThatCanNeverBeStoredIsSetAside) {
    auto service = MakeService(db_.ConnectionText());
    std::vector<uint8_t> shortRecord = Record("J1");
    shortRecord.resize(20);
    service->ProcessForwardTransaction(shortRecord);
    EXPECT_TRUE(service->Spool().Empty());
    EXPECT_TRUE(std::filesystem::exists(service->Spool().SetAsidePath()));
    // It does not hold up the next one.
    service->ProcessForwardTransaction(Record("J2"));
    EXPECT_EQ(Q("SELECT JobNo FROM FluidTransactions"), "J2");
}

TEST_P(TransactionServiceTest, SpoolFolderDefaultsToTheServiceFolder) {
    EXPECT_EQ(hubro::SpoolFolderSetting(ini_), dir_.Path());
    hubro_test::WriteFile(ini_, "[ForwardTransaction]\nSpoolFolder=" + spoolFolder_ + "\n");
    EXPECT_EQ(hubro::SpoolFolderSetting(ini_), spoolFolder_);
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, TransactionServiceTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());
INSTANTIATE_TEST_SUITE_P(BothDatabases, SpoolDamageTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
