// A record that neither the database nor the spool could keep is not
// acknowledged: the module sends it again after its wait (ModuleWait, 3 s
// here), and that copy is tried under the first copy's id, so that a record
// whose COMMIT landed while its answer was lost is stored once. A record the
// service kept, refused or set aside is acknowledged as always. The spool
// folder is replaced by a plain file to make the spool fail: the tests run as
// root, who writes into a read-only folder. Callbacks take their time on the
// injectable clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/odbc/db_error.h"
#include "platform/time/clock.h"
#include "transaction_service_fixture.h"

namespace {

using hubro::StoreStage;
using hubro_test::LostConnection;
using hubro_test::QueryRows;
using hubro_test::TransactionServiceTest;
using platform::odbc::DbError;

constexpr const char* kNotAcknowledgedLine = "-> LOST -> not acknowledged";
constexpr const char* kResendLine =
    "HubroS-FWT: Transaction Reel[1] Tank[1] sent again after no acknowledgement -> transaction [";
constexpr const char* kRepeatLine = "repeated by the module -> not stored again";
constexpr const char* kNewDispenseLine = "-> a new dispense";

// A failure as the SQLite driver reports it, with its result code.
DbError SqliteFailure(long code) {
    return DbError(-1, "HY000", code, "injected failure " + std::to_string(code), false, true);
}

constexpr long kFull = 13;
constexpr long kConstraint = 19;

class KeptNowhereTest : public TransactionServiceTest {
protected:
    KeptNowhereTest() {
        settings_.moduleWaitMs = 3000;
        // The callbacks' time is spent on the test clock: no time limit cuts them short.
        settings_.storeTimeLimitMs = 0;
    }

    // A service whose store fails once, at `stage`, with `failure`, after
    // spending `ranMs`; the spool is replayed only by the test.
    std::unique_ptr<hubro::CTransactionService> FailingOnce(StoreStage stage,
                                                            const DbError& failure,
                                                            int64_t ranMs = 0) {
        injected_ = false;
        return MakeService(
            db_.ConnectionText(), std::chrono::hours(1),
            [this, stage, failure, ranMs](StoreStage at) {
                if (at != stage || injected_) return;
                injected_ = true;
                clock_.AdvanceMs(ranMs);
                throw failure;
            },
            false);
    }

    void Reset() {
        MendSpool();
        platform::odbc::Connection c = db_.Connect();
        c.Execute("DELETE FROM FluidTransactions");
        c.Execute("DELETE FROM SpooledTransactions");
        c.Execute("UPDATE Fluid SET Stock=800");
        calls_ = {};
        MarkLog();
    }
    // Nothing can be written in the spool folder, the set-aside file included.
    void BreakSpool() {
        std::filesystem::remove_all(spoolFolder_);
        hubro_test::WriteFile(spoolFolder_, "");
    }
    void MendSpool() {
        std::filesystem::remove_all(spoolFolder_);
        std::filesystem::create_directory(spoolFolder_);
    }

    std::string Rows() { return Q("SELECT COUNT(*) FROM FluidTransactions"); }
    std::string Stock() { return Q("SELECT Stock FROM Fluid WHERE TankNo='1'"); }
    std::string Ids() {
        return QueryRows(db_, "SELECT SpoolId FROM SpooledTransactions ORDER BY SpoolId");
    }

    platform::ScopedClockOverride clock_{1'000'000};
    bool injected_ = false;
};

TEST_P(KeptNowhereTest, ARecordKeptNowhereIsNotAcknowledgedAndItsResendIsStoredOnce) {
    const struct {
        const char* name;
        StoreStage stage;
        DbError failure;
        bool committed;  // the first copy's COMMIT landed
        bool spoolBack;  // the spool can be written again when the resend comes
    } cases[] = {
        {"database not reachable, the spool back", StoreStage::Begin, LostConnection(), false,
         true},
        {"disk full at commit, the spool back", StoreStage::Commit, SqliteFailure(kFull), false,
         true},
        {"the commit's answer lost, the spool back", StoreStage::Committed, LostConnection(), true,
         true},
        // The resend finds its row: nothing to keep, so it is answered.
        {"the commit's answer lost, the spool still failing", StoreStage::Committed,
         LostConnection(), true, false},
    };
    const std::vector<uint8_t> record = Record("J1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        auto service = FailingOnce(c.stage, c.failure);
        BreakSpool();

        EXPECT_FALSE(service->ProcessForwardTransaction(record));
        ASSERT_TRUE(injected_);
        EXPECT_EQ(Rows(), c.committed ? "1" : "0");
        EXPECT_EQ(
            Logged("*-HubroS-FWT: Spool transaction -> e[CString] Open spool [" +
                   service->Spool().Path() + "] -> Not a directory -> LOST -> not acknowledged"),
            1U);
        const std::string firstId = Ids();

        if (c.spoolBack) MendSpool();
        clock_.AdvanceMs(3000);
        EXPECT_TRUE(service->ProcessForwardTransaction(record));
        EXPECT_EQ(Logged(kResendLine), 1U);
        EXPECT_EQ(Logged(kRepeatLine), 0U);
        EXPECT_EQ(Logged(kNewDispenseLine), 0U);
        EXPECT_TRUE(service->Spool().ReadAll().empty());
        EXPECT_EQ(Rows(), "1");
        EXPECT_EQ(Stock(), "787.66");
        if (c.committed) {
            EXPECT_EQ(Ids(), firstId);
        }
        // Printed once, by the copy that was answered, and forwarded once.
        ASSERT_TRUE(Forwarded(*service));
        EXPECT_EQ(calls_.receipts.size(), 1U);
        EXPECT_EQ(calls_.forwarded.size(), 1U);
    }
}

// The module's next copy of a record that got no answer is its resend when it
// comes within ModuleWait and 1 s of that copy's return, however long that
// copy's callback ran; a later copy with the same bytes is a dispense of its own.
TEST_P(KeptNowhereTest, TheNextCopyWithinTheModulesWaitIsTheResend) {
    const struct {
        const char* name;
        StoreStage stage;
        int64_t firstRanMs;  // how long the unanswered copy's callback ran
        int64_t gapMs;       // from its return to the next copy's callback
        bool resend;
        int rows;
    } cases[] = {
        {"the resend after the module's wait", StoreStage::Committed, 0, 3000, true, 1},
        {"the resend at the wait and 1 s", StoreStage::Committed, 0, 4000, true, 1},
        // Not the module's repeat of an answer that came late: there was none.
        {"the resend of a copy that ran past the wait", StoreStage::Begin, 3500, 500, true, 1},
        {"a copy later than the wait and 1 s", StoreStage::Committed, 0, 4001, false, 2},
    };
    const std::vector<uint8_t> record = Record("J1");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        auto service = FailingOnce(c.stage, LostConnection(), c.firstRanMs);
        BreakSpool();
        EXPECT_FALSE(service->ProcessForwardTransaction(record));
        MendSpool();

        clock_.AdvanceMs(c.gapMs);
        EXPECT_TRUE(service->ProcessForwardTransaction(record));
        EXPECT_EQ(Rows(), std::to_string(c.rows));
        EXPECT_EQ(Stock(), c.rows == 1 ? "787.66" : "775.32");
        EXPECT_EQ(Logged(kResendLine), c.resend ? 1U : 0U);
        EXPECT_EQ(Logged(kRepeatLine), 0U);
        EXPECT_EQ(Logged("same bytes as TransNo[not acknowledged]"), c.resend ? 0U : 1U);
    }
}

// The resend's bound is moved by the holds of the line as the repeat's is:
// another record's callback begun no later than 1 s after the resend was due
// kept the module from sending until it returned.
TEST_P(KeptNowhereTest, AnotherRecordsCallbackMovesTheResendsBound) {
    const struct {
        const char* name;
        int64_t otherAfterMs;  // from the unanswered copy's return to the other record's callback
        int64_t copyAfterMs;   // from the other's return (5 s later) to the next copy's callback
        bool resend;
        const char* rows;
    } cases[] = {
        {"another record's callback begun at the wait and 1 s", 4000, 1000, true, "2"},
        {"another record's callback begun after the line was free 1 s", 4001, 500, false, "3"},
    };
    const std::vector<uint8_t> record = Record("J1");
    hubro_test::RecordBuilder otherReel;
    otherReel.Job("J1").reel = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        injected_ = false;
        int64_t ranMs = 0;
        auto service = MakeService(
            db_.ConnectionText(), std::chrono::hours(1),
            [&](StoreStage at) {
                if (at == StoreStage::Begin) clock_.AdvanceMs(std::exchange(ranMs, 0));
                if (at != StoreStage::Committed || injected_) return;
                injected_ = true;
                throw LostConnection();
            },
            false);
        BreakSpool();
        EXPECT_FALSE(service->ProcessForwardTransaction(record));
        MendSpool();
        clock_.AdvanceMs(c.otherAfterMs);
        ranMs = 5000;
        EXPECT_TRUE(service->ProcessForwardTransaction(otherReel.Build()));
        clock_.AdvanceMs(c.copyAfterMs);
        EXPECT_TRUE(service->ProcessForwardTransaction(record));
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Logged(kResendLine), c.resend ? 1U : 0U);
        EXPECT_EQ(Logged("same bytes as TransNo[not acknowledged]"), c.resend ? 0U : 1U);
    }
}

// Only a record kept nowhere goes unanswered: one refused as data, whose
// set-aside file cannot be written either, would be refused again.
TEST_P(KeptNowhereTest, ARefusedRecordIsAcknowledgedThoughNothingCanBeSetAside) {
    const struct {
        const char* name;
        StoreStage stage;
        const char* stock;
    } cases[] = {
        {"refused as data at begin", StoreStage::Begin, "800"},
        {"its row refused as data, the stock booked", StoreStage::Insert, "787.66"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        auto service = FailingOnce(c.stage, SqliteFailure(kConstraint));
        BreakSpool();
        EXPECT_TRUE(service->ProcessForwardTransaction(Record("J1")));
        ASSERT_TRUE(injected_);
        EXPECT_EQ(Rows(), "0");
        EXPECT_EQ(Stock(), c.stock);
        EXPECT_EQ(Logged(kNotAcknowledgedLine), 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, KeptNowhereTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
