// A record's handling, arrival to answer, stays within the store time limit
// whatever the database waits for: a lock held by another program, or a step
// that takes the time up. What does not finish in time is spooled and stored
// once from there. The data source here would let each lock wait 30 s.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "transaction_service_fixture.h"

namespace {

using hubro::StoreStage;
using hubro_test::TransactionServiceTest;
using platform::odbc::Connection;
using platform::odbc::TransactionMode;
using vantor::testing::DbKind;

constexpr int kLimitMs = 1500;

class TimeLimitTest : public TransactionServiceTest {
protected:
    std::string Rows() { return Q("SELECT COUNT(*) FROM FluidTransactions"); }
    std::string Stock() { return Q("SELECT Stock FROM Fluid WHERE TankNo='1'"); }
    std::string PatientText() { return db_.ConnectionText() + ";Timeout=30000"; }
};

struct Blocker {
    const char* name;
    bool sqlite;
    bool server;
    std::function<void(Connection&)> hold;
    std::function<void(Connection&)> release;
};

TEST_P(TimeLimitTest, ARecordWaitingOnAnotherProgramsLockIsAnsweredInTimeAndSpooled) {
    const auto rollback = [](Connection& c) { c.Rollback(); };
    const Blocker blockers[] = {
        {"the write lock", true, true, [](Connection& c) { c.BeginTransaction(TransactionMode::Immediate); },
         rollback},
        {"the tank's row", false, true,
         [](Connection& c) {
             c.BeginTransaction();
             c.QueryValue("SELECT Stock FROM Fluid WHERE TankNo='1' FOR UPDATE");
         },
         rollback},
        {"the tank table, as a dump takes it", false, true,
         [](Connection& c) { c.Execute("LOCK TABLES Fluid READ"); },
         [](Connection& c) { c.Execute("UNLOCK TABLES"); }},
    };
    settings_.storeTimeLimitMs = kLimitMs;
    for (const Blocker& b : blockers) {
        if (GetParam() == DbKind::Sqlite ? !b.sqlite : !b.server) continue;
        SCOPED_TRACE(b.name);
        Connection other(PatientText());
        b.hold(other);
        auto service = MakeService(PatientText(), std::chrono::hours(1), {}, false);

        const auto start = std::chrono::steady_clock::now();
        service->ProcessForwardTransaction(Record("J1"));
        const auto took = std::chrono::steady_clock::now() - start;
        // Whole-second waits take what remains rounded down, at least 1 s.
        EXPECT_LT(took, std::chrono::milliseconds(kLimitMs + 1000));
        EXPECT_EQ(service->Spool().ReadAll().size(), 1U);

        b.release(other);
        EXPECT_EQ(Rows(), "0");
        EXPECT_EQ(Stock(), "800");
        ASSERT_TRUE(service->ReplayNow());
        EXPECT_EQ(Rows(), "1");
        EXPECT_EQ(Stock(), "787.66");
        db_.Connect().Execute("DELETE FROM FluidTransactions");
        db_.Connect().Execute("UPDATE Fluid SET Stock=800");
    }
}

// The clock is one for the whole handling: a step that takes the time up leaves
// none for the next, and the record is rolled back and spooled.
TEST_P(TimeLimitTest, TheTimeIsOneForTheWholeHandling) {
    settings_.storeTimeLimitMs = kLimitMs;
    auto service = MakeService(
        PatientText(), std::chrono::hours(1),
        [](StoreStage at) {
            if (at == StoreStage::Insert)
                std::this_thread::sleep_for(std::chrono::milliseconds(kLimitMs + 100));
        },
        false);
    const auto start = std::chrono::steady_clock::now();
    service->ProcessForwardTransaction(Record("J1"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLimitMs + 1000));
    EXPECT_EQ(service->Spool().ReadAll().size(), 1U);
    EXPECT_EQ(Rows(), "0");
    EXPECT_EQ(Stock(), "800");
    EXPECT_TRUE(hubro_test::Contains(log_.Lines(), "The time limit of the operation has passed"));
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, TimeLimitTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
