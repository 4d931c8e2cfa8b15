// The lines a module's request writes while the module waits for its answer
// never wait for the log writer: with the writer's lock held (as a writer
// appending and cutting the file beside a flood of lines holds it), the
// request returns, and its lines reach the log once the lock is given back.

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <filesystem>
#include <functional>
#include <string>

#include "hubro_test_support.h"
#include "services/database/service_bus_callback.h"
#include "tests/support/held_log_lock.h"
#include "transaction_service_fixture.h"

namespace {

using hubro_test::TransactionServiceTest;

class RequestLogLinesTest : public TransactionServiceTest {
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

TEST_P(RequestLogLinesTest, ARequestReturnsWhileTheLogWritersLockIsHeld) {
    const struct {
        const char* name;
        const char* ini;
        std::function<void(hubro::CTransactionService&)> request;
        const char* line;
    } cases[] = {
        {"a record with storing off", "[ForwardTransaction]\nEnable=0\n",
         [](hubro::CTransactionService& service) {
             service.ProcessForwardTransaction(Record("J1"));
         },
         "i-HubroS-FWT: TransNo[1] JobNo[J1] t[Forward Transaction Not Enabled]"},
        {"a record without volume", "",
         [](hubro::CTransactionService& service) {
             hubro_test::RecordBuilder b;
             b.Job("J2");
             b.dispensedBcd = 0;
             service.ProcessForwardTransaction(b.Build());
         },
         "i-HubroS-FWT: TransNo[1] JobNo[J2] t[Removing NULL Transaction]"},
        // Another plug-in left the process in another locale: the callback's reset.
        {"the locale reset of the frame callback", "",
         [](hubro::CTransactionService&) {
             ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
             hubro_test::RecordingHandlers handlers;
             std::array<uint8_t, 256> reply{};
             const std::vector<uint8_t> frame = hubro_test::ValidationFrame(
                 0x0B, hubro_test::Cat({hubro_test::Field("1234"), {0}}));
             hubro::DispatchServiceFrame(handlers, frame.data(), reply.data());
         },
         "*-HubroS: error[Setting locale to default[C]] category[LC_ALL] was[\"C.UTF-8\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        hubro_test::WriteFile(ini_, c.ini);
        // Each row on its own: a record an earlier row left in the spool would queue this one.
        std::filesystem::remove_all(spoolFolder_);
        std::filesystem::create_directory(spoolFolder_);
        auto service = MakeService(db_.ConnectionText(), std::chrono::hours(1), {}, false);
        EXPECT_TRUE(support_test::ReturnsWhileLogLockHeld([&] { c.request(*service); }))
            << "the request waited for the log writer";
        EXPECT_TRUE(hubro_test::Contains(log_.Lines(), c.line));
    }
}

INSTANTIATE_TEST_SUITE_P(Sqlite, RequestLogLinesTest,
                         ::testing::Values(vantor::testing::DbKind::Sqlite),
                         vantor::testing::DbKindName());

}  // namespace
