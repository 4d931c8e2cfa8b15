// A module that got no answer in time sends its record again: the same bytes
// within the repeat window after the first copy's answer are answered and not
// handled again, also while the first copy waits in the spool. Two dispenses
// with the same bytes further apart are two records. Time runs on the
// injectable clock.

#include <gtest/gtest.h>

#include <string>

#include "platform/odbc/db_error.h"
#include "platform/time/clock.h"
#include "transaction_service_fixture.h"

namespace {

using hubro::StoreStage;
using hubro_test::TransactionServiceTest;

constexpr const char* kRepeatLine =
    "HubroS-FWT: Transaction Reel[1] Tank[1] repeated by the module -> not stored again";

class RepeatTest : public TransactionServiceTest {
protected:
    std::string Rows() { return Q("SELECT COUNT(*) FROM FluidTransactions"); }
    platform::ScopedClockOverride clock_{1'000'000};
};

TEST_P(RepeatTest, TheSameBytesAreOneRecordWithinTheWindowOnly) {
    const struct {
        const char* name;
        int windowSeconds;
        int64_t apartMs;  // from the first copy's answer to the second copy
        const char* rows;
    } cases[] = {
        {"the module's repeat after 3 s", 10, 3000, "1"},
        {"a repeat at the window's end", 10, 10000, "1"},
        {"a second dispense 20 s later", 10, 20000, "2"},
        {"no window", 0, 3000, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db_.Connect().Execute("DELETE FROM FluidTransactions");
        calls_ = {};
        settings_.repeatWindowSeconds = c.windowSeconds;
        auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false);
        const std::vector<uint8_t> record = Record("J1");
        service->ProcessForwardTransaction(record);
        clock_.AdvanceMs(c.apartMs);
        service->ProcessForwardTransaction(record);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(calls_.forwarded.size(), std::stoul(c.rows));
        EXPECT_EQ(calls_.receipts.size(), std::stoul(c.rows));
    }
    EXPECT_EQ(hubro_test::CountContaining(log_.Lines(), kRepeatLine), 2U);
}

TEST_P(RepeatTest, ARepeatOfARecordWaitingInTheSpoolIsNotSpooledAgain) {
    bool failed = false;
    auto service = MakeService(
        db_.ConnectionText(), std::chrono::hours(1),
        [&](StoreStage at) {
            if (at != StoreStage::Begin || failed) return;
            failed = true;
            throw platform::odbc::DbError(-1, "08S01", 2013, "Lost connection to server");
        },
        false);
    const std::vector<uint8_t> record = Record("J1");
    service->ProcessForwardTransaction(record);
    ASSERT_EQ(service->Spool().ReadAll().size(), 1U);
    // Each copy's answer starts the window again: the module's third try is a repeat too.
    for (int copy = 0; copy < 2; ++copy) {
        clock_.AdvanceMs(6000);
        service->ProcessForwardTransaction(record);
    }
    EXPECT_EQ(service->Spool().ReadAll().size(), 1U);
    EXPECT_EQ(hubro_test::CountContaining(log_.Lines(), kRepeatLine), 2U);
    ASSERT_TRUE(service->ReplayNow());
    EXPECT_EQ(Rows(), "1");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, RepeatTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
