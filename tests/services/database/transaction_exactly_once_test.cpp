// Each record is stored once, whatever answer the database's COMMIT got back:
// the id a record gets as it arrives is the one it keeps in the spool and the
// one its first try writes beside its row, so a replay knows a record whose
// COMMIT landed while its answer was lost. The ids are kept while their record
// may still come back.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "platform/odbc/db_error.h"
#include "transaction_service_fixture.h"

namespace {

using hubro::StoreStage;
using hubro_test::QueryRows;
using hubro_test::TransactionServiceTest;
using platform::odbc::Connection;

class ExactlyOnceTest : public TransactionServiceTest {
protected:
    // A service whose store meets a lost connection once, at `stage`.
    std::unique_ptr<hubro::CTransactionService> LosingOnce(StoreStage stage) {
        return MakeService(
            db_.ConnectionText(), std::chrono::hours(1),
            [this, stage](StoreStage at) {
                if (at != stage || injected_) return;
                injected_ = true;
                throw hubro_test::LostConnection();
            },
            false);
    }
    std::string Rows() { return Q("SELECT COUNT(*) FROM FluidTransactions"); }
    std::string Stock() { return Q("SELECT Stock FROM Fluid WHERE TankNo='1'"); }
    std::string Ids() { return QueryRows(db_, "SELECT SpoolId FROM SpooledTransactions ORDER BY SpoolId"); }

    bool injected_ = false;
};

TEST_P(ExactlyOnceTest, ARecordKeepsItsIdFromArrivalToItsRow) {
    const struct {
        const char* name;
        StoreStage stage;
        bool committed;  // the first try's COMMIT landed
    } cases[] = {
        {"connection lost before the insert", StoreStage::Insert, false},
        {"connection lost before the commit", StoreStage::Commit, false},
        {"the commit's answer lost", StoreStage::Committed, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connection reset = db_.Connect();
        reset.Execute("DELETE FROM FluidTransactions");
        reset.Execute("DELETE FROM SpooledTransactions");
        reset.Execute("UPDATE Fluid SET Stock=800");
        calls_ = {};
        injected_ = false;

        auto service = LosingOnce(c.stage);
        service->ProcessForwardTransaction(Record("J1"));
        ASSERT_TRUE(injected_);
        const std::vector<hubro::CSpoolEntry> spooled = service->Spool().ReadAll();
        ASSERT_EQ(spooled.size(), 1U);
        EXPECT_EQ(Ids(), c.committed ? spooled[0].id : "");
        EXPECT_EQ(Rows(), c.committed ? "1" : "0");

        ASSERT_TRUE(service->ReplayNow());
        EXPECT_EQ(Rows(), "1");
        EXPECT_EQ(Stock(), "787.66");
        EXPECT_EQ(Ids(), spooled[0].id);
        // The replay of a record already stored stores nothing more; the forward
        // its mark owes is done once, with its row's number, whichever try stored it.
        ASSERT_TRUE(Forwarded(*service));
        ASSERT_EQ(calls_.forwarded.size(), 1U);
        EXPECT_EQ(calls_.forwarded[0], "1|Engine oil 5W-30|DEMO-OIL-1|787.66|12.34");
        EXPECT_EQ(calls_.script, 1);
        EXPECT_TRUE(calls_.receipts.empty());
        // Its forward is left to the forwarding thread, which may have found the mark
        // owed before the replay did.
        EXPECT_EQ(hubro_test::Contains(log_.Lines(), "HubroS-FWT: Spooled transaction [" + spooled[0].id +
                                                         "] is already stored"),
                  c.committed);
    }
}

TEST_P(ExactlyOnceTest, EveryStoredRecordLeavesItsIdAndTheTableIsMadeAtStart) {
    db_.Connect().Execute("DROP TABLE SpooledTransactions");
    auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false);
    // Made before the first record, not at the first replay.
    EXPECT_EQ(Q("SELECT COUNT(*) FROM SpooledTransactions"), "0");

    service->ProcessForwardTransaction(Record("J1"));
    service->ProcessForwardTransaction(Record("J2"));
    EXPECT_EQ(Rows(), "2");
    EXPECT_EQ(Q("SELECT COUNT(*) FROM SpooledTransactions"), "2");
}

// Ids older than the keep time are forgotten at start, except those whose record
// still waits in the spool.
TEST_P(ExactlyOnceTest, OnlyOldIdsWhoseRecordLeftTheSpoolAreForgotten) {
    const time_t now = std::time(nullptr);
    const time_t old = now - (hubro::kStoredIdKeepDays + 10) * 24 * 3600;
    const hubro::CSpoolEntry waiting = hubro::MakeSpoolEntry(Record("J1"), old);
    hubro::CTransactionSpool(spoolFolder_).Append(waiting);
    {
        Connection c = db_.Connect();
        const char* insert = "INSERT INTO SpooledTransactions (SpoolId, Stored) VALUES (?, ?)";
        c.Execute(insert, {"old-gone", std::to_string(old - 1)});
        c.Execute(insert, {waiting.id, std::to_string(old)});
        c.Execute(insert, {"young", std::to_string(now - 24 * 3600)});
    }
    auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false);
    EXPECT_EQ(Ids(), QueryRows(db_, "SELECT SpoolId FROM SpooledTransactions WHERE SpoolId IN ('" +
                                        waiting.id + "', 'young') ORDER BY SpoolId"));
    EXPECT_EQ(Q("SELECT COUNT(*) FROM SpooledTransactions"), "2");
    // The waiting record was stored before its answer was lost: the replay skips it.
    ASSERT_TRUE(service->ReplayNow());
    EXPECT_EQ(Rows(), "0");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, ExactlyOnceTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
