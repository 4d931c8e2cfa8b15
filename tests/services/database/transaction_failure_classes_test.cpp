// Which failures of the database keep a record for later, which stay inside
// their step and which refuse the record: each class injected at the start of
// the write transaction, inside the insert step and at the commit, for a
// record as it arrives and for one replayed from the spool.

#include <gtest/gtest.h>

#include <string>

#include "platform/odbc/db_error.h"
#include "transaction_service_fixture.h"

namespace {

using hubro::StoreStage;
using hubro_test::TransactionServiceTest;
using platform::odbc::DbError;

// A failure as the SQLite driver reports it, with its result code.
DbError SqliteFailure(long code, const std::string& text) {
    return DbError(-1, "HY000", code, text, false, true);
}

constexpr long kBusy = 5;
constexpr long kLocked = 6;
constexpr long kNoMemory = 7;
constexpr long kReadOnly = 8;
constexpr long kIoError = 10;
constexpr long kCorrupt = 11;
constexpr long kFull = 13;
constexpr long kConstraint = 19;

class FailureClassTest : public TransactionServiceTest {
protected:
    // A service whose store fails once, at `stage`, with `code`. It has no
    // replay worker: the spool is replayed only by the test's own calls, so
    // the one failure falls into the call the test makes.
    std::unique_ptr<hubro::CTransactionService> FailingOnce(StoreStage stage, long code) {
        injected_ = false;
        return MakeService(
            db_.ConnectionText(), std::chrono::hours(1),
            [this, stage, code](StoreStage at) {
                if (at != stage || injected_) return;
                injected_ = true;
                throw SqliteFailure(code, "injected failure " + std::to_string(code));
            },
            false);
    }

    void Reset() {
        std::filesystem::remove_all(spoolFolder_);
        std::filesystem::create_directory(spoolFolder_);
        platform::odbc::Connection c = db_.Connect();
        c.Execute("DELETE FROM FluidTransactions");
        c.Execute("DROP TABLE IF EXISTS SpooledTransactions");
        c.Execute("UPDATE Fluid SET Stock=800");
        calls_ = {};
    }

    std::string Stock() { return Q("SELECT Stock FROM Fluid WHERE TankNo='1'"); }
    std::string Rows() { return Q("SELECT COUNT(*) FROM FluidTransactions"); }

    bool injected_ = false;
};

TEST_P(FailureClassTest, ARecordAsItArrives) {
    enum Outcome { kSpooled, kStored, kSetAside };
    const struct {
        const char* name;
        StoreStage stage;
        long code;
        Outcome outcome;
    } cases[] = {
        {"locked at begin", StoreStage::Begin, kBusy, kSpooled},
        {"disk full at begin", StoreStage::Begin, kFull, kSpooled},
        {"refused as data at begin", StoreStage::Begin, kConstraint, kSetAside},
        {"locked in the insert", StoreStage::Insert, kLocked, kSpooled},
        {"read-only in the insert", StoreStage::Insert, kReadOnly, kSpooled},
        {"out of memory in the insert", StoreStage::Insert, kNoMemory, kSpooled},
        // The step logs it and the rest of the record goes on: no row.
        {"refused as data in the insert", StoreStage::Insert, kConstraint, kStored},
        {"I/O error at commit", StoreStage::Commit, kIoError, kSpooled},
        {"corrupt file at commit", StoreStage::Commit, kCorrupt, kSpooled},
        {"disk full at commit", StoreStage::Commit, kFull, kSpooled},
        {"refused as data at commit", StoreStage::Commit, kConstraint, kSetAside},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        auto service = FailingOnce(c.stage, c.code);
        service->ProcessForwardTransaction(Record("J1"));
        ASSERT_TRUE(injected_);
        ASSERT_TRUE(Forwarded(*service));

        EXPECT_EQ(service->Spool().ReadAll().size(), c.outcome == kSpooled ? 1U : 0U);
        EXPECT_EQ(Rows(), "0");
        // Only a stored record booked the stock, printed and was forwarded.
        EXPECT_EQ(Stock(), c.outcome == kStored ? "787.66" : "800");
        EXPECT_EQ(calls_.receipts.size(), c.outcome == kStored ? 1U : 0U);
        EXPECT_EQ(calls_.forwarded.size(), c.outcome == kStored ? 1U : 0U);
        // A record refused as data is set aside; a stored one whose row alone
        // failed is kept there too, for its row.
        EXPECT_EQ(SetAside().size(), c.outcome == kSpooled ? 0U : 1U);

        // What was kept is stored once by the replay; it prints its receipt only
        // when a lock's wait ran out (the database was there, the operator may
        // still be at the printer).
        ASSERT_TRUE(service->ReplayNow());
        ASSERT_TRUE(Forwarded(*service));
        if (c.outcome == kSpooled) {
            EXPECT_EQ(Rows(), "1");
            EXPECT_EQ(Stock(), "787.66");
            EXPECT_EQ(calls_.forwarded.size(), 1U);
            EXPECT_EQ(calls_.receipts.size(), c.code == kBusy || c.code == kLocked ? 1U : 0U);
        }
    }
    const std::vector<std::string> lines = log_.Lines();
    EXPECT_EQ(
        hubro_test::CountContaining(lines, "HubroS-FWT: Database not reachable -> transaction ["),
        3U);
    EXPECT_EQ(
        hubro_test::CountContaining(lines, "HubroS-FWT: Database could not take transaction ["),
        5U);
    EXPECT_EQ(hubro_test::CountContaining(
                  lines, "] could not be stored -> SET ASIDE in [" +
                             hubro::CTransactionSpool(spoolFolder_).SetAsidePath() + "]"),
              2U);
}

TEST_P(FailureClassTest, OnReplayOnlyADataRefusalSetsARecordAside) {
    const struct {
        const char* name;
        StoreStage stage;
        long code;
        bool setAside;
    } cases[] = {
        {"locked at begin", StoreStage::Begin, kBusy, false},
        {"disk full at commit", StoreStage::Commit, kFull, false},
        {"corrupt file in the insert", StoreStage::Insert, kCorrupt, false},
        {"refused as data at begin", StoreStage::Begin, kConstraint, true},
        {"refused as data at commit", StoreStage::Commit, kConstraint, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        const hubro::CSpoolEntry entry = hubro::MakeSpoolEntry(Record("J1"), 1700000000);
        hubro::CTransactionSpool(spoolFolder_).Append(entry);
        auto service = FailingOnce(c.stage, c.code);

        const bool empty = service->ReplayNow();
        ASSERT_TRUE(injected_);
        EXPECT_EQ(empty, c.setAside);
        EXPECT_EQ(Rows(), "0");
        EXPECT_EQ(Stock(), "800");
        if (c.setAside) {
            ASSERT_EQ(SetAside().size(), 1U);
            EXPECT_EQ(SetAside()[0].id, entry.id);
            EXPECT_TRUE(hubro_test::Contains(log_.Lines(),
                                             "HubroS-FWT: Spooled transaction [" + entry.id +
                                                 "] refused by the database -> SET ASIDE in [" +
                                                 service->Spool().SetAsidePath() + "]"));
        } else {
            // Kept: the next try stores it.
            EXPECT_EQ(service->Spool().ReadAll().size(), 1U);
            EXPECT_TRUE(SetAside().empty());
            ASSERT_TRUE(service->ReplayNow());
            EXPECT_EQ(Rows(), "1");
            EXPECT_EQ(Stock(), "787.66");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, FailureClassTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
