// A module sends its record again only when no answer reached it within its
// wait (ModuleWait, 3 s here). A copy is the module's repeat (answered, not
// stored again) only when the copy before it with the same bytes may have
// missed the module (its callback ran longer than ModuleWait less 250 ms, or
// it was itself a repeat) and this copy comes no later than 1 s after the
// later of that copy's return and its beginning plus ModuleWait. Every other
// copy with the same bytes is a second dispense, also while the first waits
// in the spool. Callbacks take their time on the injectable clock.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/odbc/db_error.h"
#include "platform/time/clock.h"
#include "transaction_service_fixture.h"

namespace {

using hubro::StoreStage;
using hubro_test::TransactionServiceTest;

constexpr const char* kRepeatLine =
    "HubroS-FWT: Transaction Reel[1] Tank[1] repeated by the module -> not stored again";
constexpr const char* kNewDispenseLine = "HubroS-FWT: Transaction Reel[1] Tank[1] same bytes as TransNo[";

class RepeatTest : public TransactionServiceTest {
protected:
    std::string Rows() { return Q("SELECT COUNT(*) FROM FluidTransactions"); }
    std::string Stock() { return Q("SELECT Stock FROM Fluid WHERE TankNo='1'"); }
    void Reset() {
        platform::odbc::Connection c = db_.Connect();
        c.Execute("DELETE FROM FluidTransactions");
        // Each case is a run of its own: the marks of the one before are not its run before.
        c.Execute("DELETE FROM SpooledTransactions");
        c.Execute("UPDATE Fluid SET Stock=800");
        calls_ = {};
        MarkLog();
    }
    platform::ScopedClockOverride clock_{1'000'000};
};

// The callbacks' time is spent on the test clock inside the store: no time
// limit cuts them short.
class TimedRepeatTest : public RepeatTest {
protected:
    TimedRepeatTest() { settings_.storeTimeLimitMs = 0; }
};

TEST_P(TimedRepeatTest, ACopyIsTheModulesRepeatOnlyWhenItsAnswerMayHaveMissedTheModule) {
    const struct {
        const char* name;
        int64_t firstRanMs;  // how long the first copy's callback ran
        int64_t gapMs;       // from each copy's return to the next copy's callback
        int copies;
        int rows;
        int repeats;  // copies taken as the module's repeat
    } cases[] = {
        {"two dispenses, each answered in time, 0.6 s apart", 0, 600, 2, 2, 0},
        {"the demo dispense played again 5 s after its answer", 300, 5000, 2, 2, 0},
        {"an answer of ModuleWait less 250 ms was in time", 2750, 0, 2, 2, 0},
        {"an answer later than that: the module's repeat", 2751, 0, 2, 1, 1},
        {"the repeat 1 s after the late answer", 3500, 1000, 2, 1, 1},
        {"a copy 1.5 s after the late answer is a second dispense", 3500, 1500, 2, 2, 0},
        {"a quick answer, the next copy within the wait", 100, 2000, 2, 2, 0},
        {"a repeat's repeat", 3500, 200, 3, 1, 2},
    };
    settings_.moduleWaitMs = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        int copy = 0;
        auto service = MakeService(
            db_.ConnectionText(), std::chrono::hours(1),
            [&](StoreStage at) {
                if (at == StoreStage::Begin && copy == 0) clock_.AdvanceMs(c.firstRanMs);
            },
            false);
        const std::vector<uint8_t> record = Record("J1");
        for (; copy < c.copies; ++copy) {
            if (copy > 0) clock_.AdvanceMs(c.gapMs);
            service->ProcessForwardTransaction(record);
        }
        EXPECT_EQ(Rows(), std::to_string(c.rows));
        EXPECT_EQ(Stock(), c.rows == 1 ? "787.66" : "775.32");
        ASSERT_TRUE(Forwarded(*service));
        EXPECT_EQ(calls_.forwarded.size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(calls_.receipts.size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(Logged(kRepeatLine), static_cast<size_t>(c.repeats));
        // A second dispense names the copy before it.
        EXPECT_EQ(Logged(kNewDispenseLine), static_cast<size_t>(c.rows - 1));
    }
}

TEST_P(RepeatTest, TheSameRuleHoldsWhileTheFirstCopyWaitsInTheSpool) {
    const struct {
        const char* name;
        int64_t firstRanMs;
        int rows;
    } cases[] = {
        {"spooled after a late answer: the module's repeat", 3000, 1},
        {"spooled and answered in time: a second dispense", 200, 2},
    };
    settings_.moduleWaitMs = 3000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        bool failed = false;
        auto service = MakeService(
            db_.ConnectionText(), std::chrono::hours(1),
            [&](StoreStage at) {
                if (at != StoreStage::Begin || failed) return;
                failed = true;
                clock_.AdvanceMs(c.firstRanMs);
                throw platform::odbc::DbError(-1, "08S01", 2013, "Lost connection to server");
            },
            false);
        const std::vector<uint8_t> record = Record("J1");
        service->ProcessForwardTransaction(record);
        ASSERT_EQ(service->Spool().ReadAll().size(), 1U);
        clock_.AdvanceMs(500);
        service->ProcessForwardTransaction(record);
        EXPECT_EQ(service->Spool().ReadAll().size(), static_cast<size_t>(c.rows));
        ASSERT_TRUE(service->ReplayNow());
        EXPECT_EQ(Rows(), std::to_string(c.rows));
        EXPECT_EQ(Stock(), c.rows == 1 ? "787.66" : "775.32");
    }
}

// A module that waits longer than 3 s is told by ModuleWait: its repeat after a
// 10 s answer is one record.
TEST_P(TimedRepeatTest, ModuleWaitFollowsTheModules) {
    settings_.moduleWaitMs = 12000;
    bool first = true;
    auto service = MakeService(
        db_.ConnectionText(), std::chrono::hours(1),
        [&](StoreStage at) {
            if (at != StoreStage::Begin) return;
            if (first) clock_.AdvanceMs(11900);
            first = false;
        },
        false);
    const std::vector<uint8_t> record = Record("J1");
    service->ProcessForwardTransaction(record);
    clock_.AdvanceMs(500);
    service->ProcessForwardTransaction(record);
    EXPECT_EQ(Rows(), "1");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, RepeatTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());
INSTANTIATE_TEST_SUITE_P(BothDatabases, TimedRepeatTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
