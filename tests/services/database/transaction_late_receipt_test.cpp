// A record spooled because a wait ran out (a lock held by a backup, a stalled
// statement), not because the database could not be reached, prints its
// receipt when the replay stores it within 60 s of its arrival: the operator
// may still stand at the printer; so do the records queued behind it, and so
// does one whose COMMIT landed while its answer did not come in time. Later,
// or after an unreachable database, the replay prints none, as before. Time
// runs on the injectable clock.

#include <gtest/gtest.h>

#include <string>

#include "platform/odbc/db_error.h"
#include "platform/time/clock.h"
#include "transaction_service_fixture.h"

namespace {

using hubro::StoreStage;
using hubro_test::TransactionServiceTest;
using platform::odbc::Connection;
using platform::odbc::DbError;

class LateReceiptTest : public TransactionServiceTest {
protected:
    platform::ScopedClockOverride clock_{1'000'000};
};

TEST_P(LateReceiptTest, ARecordSpooledByTheClockPrintsWhenStoredSoon) {
    const DbError statementTimeOut(-1, "HYT00", 0, "Timeout expired");
    const struct {
        const char* name;
        DbError failure;
        StoreStage stage;  // where the first record meets it
        int64_t storedAfterMs;
        size_t receipts;
    } cases[] = {
        {"a statement time-out, stored 30 s later", statementTimeOut, StoreStage::Begin, 30000, 1},
        {"a lock-wait time-out, stored 60 s later",
         DbError(-1, "HY000", 1205, "Lock wait timeout exceeded"), StoreStage::Begin, 60000, 1},
        {"a statement time-out, stored 61 s later", statementTimeOut, StoreStage::Begin, 61000, 0},
        {"the server unreachable, stored 5 s later",
         DbError(-1, "08S01", 2013, "Lost connection to server"), StoreStage::Begin, 5000, 0},
        // The COMMIT landed, its answer did not come in time: the replay finds
        // the record stored and prints it; its forward is done once.
        {"the commit's answer timed out, replayed 30 s later", statementTimeOut,
         StoreStage::Committed, 30000, 1},
        {"the commit's answer timed out, replayed 61 s later", statementTimeOut,
         StoreStage::Committed, 61000, 0},
        {"the commit's answer lost with the server, replayed 5 s later",
         DbError(-1, "08S01", 2013, "Lost connection to server during query"),
         StoreStage::Committed, 5000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection reset = db_.Connect();
        reset.Execute("DELETE FROM FluidTransactions");
        reset.Execute("DELETE FROM SpooledTransactions");
        calls_ = {};
        bool failed = false;
        auto service = MakeService(
            db_.ConnectionText(), std::chrono::hours(1),
            [&](StoreStage at) {
                if (at != c.stage || failed) return;
                failed = true;
                throw c.failure;
            },
            false);
        service->ProcessForwardTransaction(Record("J1"));
        // The next dispense queues behind it, for the same reason.
        service->ProcessForwardTransaction(Record("J2"));
        ASSERT_EQ(service->Spool().ReadAll().size(), 2U);
        clock_.AdvanceMs(c.storedAfterMs);
        ASSERT_TRUE(service->ReplayNow());
        ASSERT_TRUE(Forwarded(*service));
        EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "2");
        EXPECT_EQ(calls_.receipts.size(), 2 * c.receipts);
        EXPECT_EQ(calls_.forwarded.size(), 2U);
        EXPECT_EQ(calls_.script, 2);
        // Nothing is left to print or forward again.
        ASSERT_TRUE(service->ReplayNow());
        ASSERT_TRUE(Forwarded(*service));
        EXPECT_EQ(calls_.receipts.size(), 2 * c.receipts);
        EXPECT_EQ(calls_.forwarded.size(), 2U);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, LateReceiptTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
