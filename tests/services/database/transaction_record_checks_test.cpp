// The checks inside a transaction record never turn a failure of the database
// into a verdict about the dispense: a second work-order check the database
// could not answer, or an operator look-up that met a lock-wait time-out,
// leaves the record for the spool with nothing booked, and the replay stores
// it once, whole. A work order the database really does not know still ends
// the record without its row. Both need a server to stall or lock.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/odbc/connection_text.h"
#include "services/database/validation/validation_handlers.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/fixtures/odbcdb/held_lock.h"
#include "tests/support/stalling_proxy.h"
#include "transaction_service_fixture.h"

namespace {

using hubro_test::TransactionServiceTest;

class RecordChecksTest : public TransactionServiceTest {
protected:
    std::string Rows() { return Q("SELECT COUNT(*) FROM FluidTransactions"); }
    std::string Stock() { return Q("SELECT Stock FROM Fluid WHERE TankNo='1'"); }
    bool WaitForRows(const std::string& rows) {
        for (int i = 0; i < 500; ++i) {
            if (Rows() == rows && hubro::CTransactionSpool(spoolFolder_).Empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
};

// Validation=1: the server stops answering as the record arrives and is back
// once the check has failed (the drivers, asked after the database, thaw it),
// so today's store would meet a working database right after a "not valid".
TEST_P(RecordChecksTest, TheSecondWorkOrderCheckAnswersThreeWays) {
    const struct {
        const char* name;
        const char* job;
        bool stalled;
        const char* rows;
        const char* line;
    } cases[] = {
        {"the server stalled during the check: stored after the thaw", "WO-1", true, "1",
         "HubroS-FWT: Spooled transaction ["},
        {"a work order the database does not know: no row", "WO-NONE", false, "0",
         "t[Error while double checking jobno]"},
        {"a known work order", "WO-1", false, "1", "Add transaction: TransNo[1] WorkOrder[WO-1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            platform::odbc::Connection reset = db_.Connect();
            reset.Execute("DELETE FROM FluidTransactions");
            reset.Execute("UPDATE Fluid SET Stock=800");
        }
        support_test::StallingProxy proxy(vantor::testing::CMariaDbServer::Instance().Port());
        const std::string text = platform::odbc::WithoutAttributes(db_.ConnectionText(), {"PORT"}) +
                                 ";PORT=" + std::to_string(proxy.Port());
        hubro_test::WriteFile(
            ini_, "[ForwardTransaction]\nValidation=1\nSpoolFolder=" + spoolFolder_ + "\n");
        settings_.storeTimeLimitMs = 1500;
        const hubro::CServiceContext context{settings_, text, ini_};
        auto handlers = hubro::MakeTransactionHandlers(
            context, std::make_unique<hubro::CValidationHandlers>(context, [&](const std::string&) {
                proxy.Stall(false);
                return std::optional<std::string>();
            }));
        // As the service starts them: the replay worker with the run.
        handlers->RunStarts();
        proxy.Stall(c.stalled);
        hubro_test::RecordBuilder b;
        b.Job(c.job);
        handlers->ProcessForwardTransaction(b.Build());
        if (c.stalled) {
            // Nothing booked by the try that met the failure.
            EXPECT_EQ(Stock(), "800");
            EXPECT_EQ(Rows(), "0");
        }
        EXPECT_TRUE(WaitForRows(c.rows));
        handlers->Stop();
        EXPECT_EQ(Rows(), c.rows);
        // Stocked once, whatever the check said.
        EXPECT_EQ(Stock(), "787.66");
        EXPECT_TRUE(hubro_test::Contains(log_.Lines(), c.line)) << c.line;
    }
}

// Another client holds the User table (a maintenance script, a second PC):
// the operator look-up meets a lock-wait time-out. The record waits in the
// spool and is stored with its operator's name once the lock is gone.
TEST_P(RecordChecksTest, ALockWaitInTheOperatorLookUpSpoolsTheRecord) {
    std::optional<vantor::testing::HeldLock> held;
    held.emplace(db_.ConnectionText(), std::vector<std::string>{"LOCK TABLES User WRITE"},
                 std::vector<std::string>{"UNLOCK TABLES"}, std::chrono::milliseconds(3000));
    // The server's lock wait (1 s, the data source's) ends before the record's time does.
    settings_.storeTimeLimitMs = 4000;
    auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false);
    service->ProcessForwardTransaction(Record("WO-1"));
    EXPECT_EQ(service->Spool().ReadAll().size(), 1U) << ::testing::PrintToString(log_.Lines());
    EXPECT_EQ(Rows(), "0");
    EXPECT_EQ(Stock(), "800");
    held.reset();
    ASSERT_TRUE(service->ReplayNow());
    EXPECT_EQ(hubro_test::QueryRows(db_, "SELECT UserName FROM FluidTransactions"),
              "Demo Operator");
    EXPECT_EQ(Stock(), "787.66");
}

INSTANTIATE_TEST_SUITE_P(Server, RecordChecksTest,
                         ::testing::Values(vantor::testing::DbKind::MariaDb),
                         vantor::testing::DbKindName());

}  // namespace
