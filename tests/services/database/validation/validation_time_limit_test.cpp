// A module's check is answered within the request's time limit when the
// server stops answering (its process stopped, a network link hung): the
// check's database failure refuses, as it always has, but within the limit
// and its last whole second, under the module's 3 s.

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "platform/bytes/little_endian.h"
#include "platform/odbc/connection_text.h"
#include "services/database/service_bus_callback.h"
#include "services/database/validation/validation_handlers.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/support/stalling_proxy.h"
#include "validation_fixture.h"

namespace {

using hubro_test::Field;
using hubro_test::ValidationFrame;
using hubro_test::ValidationTest;

// Only MariaDb is instantiated, because the stall is made by a proxy placed in front of a server's
// TCP port.
class ValidationTimeLimitTest : public ValidationTest {};

TEST_P(ValidationTimeLimitTest, AStalledServerRefusesEachCheckWithinTheLimit) {
    Sql("INSERT INTO User (Name, Pin, EmployeNumber, Rights) VALUES ('A', '1234', '7', 'A')");
    AddJob("WO1", "1");
    AddTank("1", "000", 500, 10);
    support_test::StallingProxy proxy(vantor::testing::CMariaDbServer::Instance().Port());
    // The connection text keeps everything but its port, which is replaced by the proxy's, so
    // every check's connection passes through the proxy.
    const std::string text = platform::odbc::WithoutAttributes(db_.ConnectionText(), {"PORT"}) +
                             ";PORT=" + std::to_string(proxy.Port());
    // The limit is 1500 ms, and each stalled check must return within 2500 ms.
    settings_.storeTimeLimitMs = 1500;
    hubro::CServiceContext service{settings_, text, dir_.File("Hubro.ini")};
    // The driver callback always answers nullopt, so no dealer driver can accept in place of the
    // database.
    hubro::CValidationHandlers handlers(service, [](const std::string&) { return std::nullopt; });

    const struct {
        const char* name;
        std::vector<uint8_t> frame;
    } checks[] = {
        {"operator", ValidationFrame(CMD_VALIDATE_USER, Field("1234"))},
        {"work order", ValidationFrame(CMD_VALIDATE_JOB, Field("WO1"))},
        {"tank", ValidationFrame(CMD_VALIDATE_TANK, {1, 0, 0x00, 0x10, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.name);
        std::array<uint8_t, kReplyBufferSize> reply{};
        // A first call with the proxy passing traffic must give a non-zero result. This shows the
        // check really reaches the database, so the zero after the stall comes from the time
        // limit.
        proxy.Stall(false);
        hubro::ServiceBusCallback(&handlers, c.frame.data(), reply.data());
        EXPECT_NE(platform::ReadLe32(&reply[3]), 0U) << "answered while the server answers";

        // With the proxy stalled, the same frame has to return within 2500 ms with a zero result.
        // The result is read little-endian from offset 3 of the reply.
        proxy.Stall(true);
        const auto start = std::chrono::steady_clock::now();
        hubro::ServiceBusCallback(&handlers, c.frame.data(), reply.data());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
        EXPECT_EQ(reply[2], 8);
        EXPECT_EQ(platform::ReadLe32(&reply[3]), 0U);
    }
    // The proxy is set to pass traffic again before it and the fixture are destroyed.
    proxy.Stall(false);
}

INSTANTIATE_TEST_SUITE_P(Server, ValidationTimeLimitTest,
                         ::testing::Values(vantor::testing::DbKind::MariaDb),
                         vantor::testing::DbKindName());

}  // namespace
