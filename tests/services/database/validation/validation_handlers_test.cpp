// The handler class behind the service address: the dealer drivers asked in
// list order, and Hubro.so itself answering the demo installation's requests
// with the fake engine in its process, so that the tank monitor is read
// through the connection the check opens inside the sink.

#include "services/database/validation/validation_handlers.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "hubro_plugin_fixture.h"
#include "services/database/driverlayer/driver_layer.h"
#include "services/database/service_bus_callback.h"
#include "tests/engine/log_texts.h"
#include "validation_fixture.h"

namespace {

using hubro_test::Cat;
using hubro_test::Field;
using hubro_test::InProcessEngine;
using hubro_test::ReadFile;
using hubro_test::TransactionFrame;
using hubro_test::ValidationFrame;
using hubro_test::ValidationTest;

// Three driver libraries are copied into a temporary program directory and listed in Hubro.ini in
// the order refuse, accept, second. ulx_second.so is a copy of the accepting variant, so a second
// accepting driver shows whether asking stops at the first acceptance.
class DriverOrderTest : public ValidationTest {
protected:
    void SetUp() override {
        namespace fs = std::filesystem;
        for (auto [variant, name] :
             {std::pair{"ulx_refuse", "ulx_refuse.so"}, std::pair{"ulx_accept", "ulx_accept.so"},
              std::pair{"ulx_accept", "ulx_second.so"}}) {
            fs::copy_file(std::string(ULX_TEST_DRIVER_DIR) + "/" + variant + ".so",
                          program_.File(name));
        }
        hubro_test::WriteFile(program_.File("Hubro.ini"),
                              "[ULX]\nULX=ulx_refuse.so;ulx_accept.so;ulx_second.so\n");
        ::setenv("VANTOR_ULX_TEST_LOG", program_.File("calls.log").c_str(), 1);
    }
    // The variable is process-wide, so it is removed again to keep later tests' drivers from
    // logging into this test's file.
    void TearDown() override { ::unsetenv("VANTOR_ULX_TEST_LOG"); }

    // The drivers' IsJobnoValid calls, "file|job" in the order they came.
    std::vector<std::string> JobCalls() const {
        std::vector<std::string> out;
        std::istringstream in(ReadFile(program_.File("calls.log")));
        for (std::string line; std::getline(in, line);) {
            // Each call line reads "file|IsJobnoValid|job". Lines without that marker are skipped.
            const size_t at = line.find("|IsJobnoValid|");
            // at + 14 skips the 14 characters of "|IsJobnoValid|", leaving "file|job".
            if (at != std::string::npos)
                out.push_back(line.substr(0, at) + "|" + line.substr(at + 14));
        }
        return out;
    }

    hubro_test::TempDir program_;
};

TEST_P(DriverOrderTest, DriversAskedInListOrderFirstAcceptDecides) {
    driverlayer::CDriverLayer layer(program_.File("Hubro.ini"), program_.Path());
    // ReloadDrivers loads all three drivers named in the ini, which the next line asserts before
    // any request is made.
    layer.ReloadDrivers();
    ASSERT_EQ(layer.Drivers().size(), 3u);
    AddJob("WO1", "1");
    hubro::CServiceContext service{settings_, db_.ConnectionText(), program_.File("Hubro.ini")};
    // The handlers reach the drivers only through this callback, which forwards each job to the
    // layer's drivers in their loaded order.
    hubro::CValidationHandlers handlers(
        service, [&layer](const std::string& job) { return layer.DriversIsJobnoValid(job); });

    // A work order found in the database is accepted without asking any driver, so no call line is
    // written.
    EXPECT_EQ(handlers.IsJobValid("WO1"), 1u);  // the database knows it: no driver asked
    EXPECT_TRUE(JobCalls().empty());

    // The refusing driver is asked first and the accepting driver second. ulx_second.so is never
    // asked, because the first acceptance ends the search.
    EXPECT_EQ(handlers.IsJobValid("DEALER-1"), 1u);
    EXPECT_EQ(JobCalls(),
              (std::vector<std::string>{"ulx_refuse.so|DEALER-1", "ulx_accept.so|DEALER-1"}));
    EXPECT_TRUE(Logged(
        "v-HubroS-IJV: Work order[DEALER-1] -> VALID source[Accepting ULX [ulx_accept.so]]"));

    // The second job check also falls through to the drivers when validationType is "2", and it
    // logs with its own wording.
    settings_.validationType = "2";
    EXPECT_EQ(handlers.IsJobValid2("1", "DEALER-2"), 1u);
    EXPECT_TRUE(Logged(
        "v-HubroS-IJV2: Work order[DEALER-2] -> source[Accepting ULX [ulx_accept.so]] -> VALID"));

    // Only refusing drivers left: refused, each asked once.
    layer.UnloadDriver("ULX_ACCEPT.so");
    layer.UnloadDriver("ulx_second.so");
    settings_.validationType = "1";
    EXPECT_EQ(handlers.IsJobValid("DEALER-3"), 0u);
    // Only the refusing driver remains, so it is the last and only driver asked for DEALER-3.
    EXPECT_EQ(JobCalls().back(), "ulx_refuse.so|DEALER-3");
    EXPECT_TRUE(Logged(".-HubroS-IJV: Work order[DEALER-3] -> NOTVALID"));
    layer.UnloadAllDrivers();
}

// Hubro.so as the engine runs it, against the demo database.
class DemoInstallationTest : public hubro_test::HubroPluginFixture {
protected:
    // The plugin fixture is set up first, then the demo database, then the in-process engine.
    // Registration is asserted so that no tank request can run against a missing engine.
    void SetUp() override {
        HubroPluginFixture::SetUp();
        db_.emplace(vantor::testing::TempDatabaseOptions{.demo = true});
        engine_.emplace();
        ASSERT_TRUE(engine_->Registered());
    }
    // Teardown runs in the reverse order of SetUp: the plugin, then the engine, then pending RPC
    // is flushed, and the database goes last.
    void TearDown() override {
        Unload();
        engine_.reset();
        platform::FlushRpc();
        db_.reset();
    }
    // The frame is delivered through the fake engine's state. Anything but exactly one reply
    // becomes an empty vector, which matches no expected reply.
    std::vector<uint8_t> Ask(const std::vector<uint8_t>& frame) {
        auto replies = fake::DeliverFrame(engine_->State(), frame.data());
        return replies.size() == 1 ? replies[0] : std::vector<uint8_t>{};
    }
    // The expected bytes are built with the same MakeValidationReply the handlers use, so a
    // comparison checks only the result value.
    static std::vector<uint8_t> Reply(uint32_t result) {
        hubro::ValidationReply r = hubro::MakeValidationReply(result);
        return {r.begin(), r.end()};
    }

    std::optional<vantor::testing::TempDatabase> db_;
    std::optional<InProcessEngine> engine_;
};

TEST_F(DemoInstallationTest, ModuleRequestsGetTheAnswersOfTheDemoData) {
    // Every log category is turned on, because the checks at the end look for lines from several
    // categories.
    hubro_test::WriteFile(dir_.File("Hubro.ini"),
                          "[Log]\nFileName=" + log_ + "\nMaxLines=2000\nFlags=+cfistvw\n");
    ASSERT_TRUE(Load());
    ASSERT_EQ(Fn<int()>("ExecuteService")(), 1);

    // The tank request carries the tank number and a 0, the BCD volume 10.00 and ten zero bytes.
    // The second tank request carries the tank number, the job field, the float volume 5.5 and a
    // trailing 0.
    const std::vector<uint8_t> bcd10{0x00, 0x10, 0x00, 0x00};    // 10.00
    const std::vector<uint8_t> float55{0x00, 0x00, 0xB0, 0x40};  // 5.5
    const auto tank = [&](uint8_t number) {
        return ValidationFrame(0x0C, Cat({{number, 0}, bcd10, std::vector<uint8_t>(10, 0)}));
    };
    const auto tank2 = [&](uint8_t number, const char* job) {
        return ValidationFrame(0x0E, Cat({{number}, Field(job), float55, {0}}));
    };

    // 0x00FF0001 is employee 1 in the low 16 bits with mask 0xFF for A to H above it, the same
    // packing IsUserValid returns.
    EXPECT_EQ(Ask(ValidationFrame(0x0B, Field("1234"))), Reply(0x00FF0001));  // employee 1, A to H
    EXPECT_EQ(Ask(ValidationFrame(0x0B, Field("4321"))), Reply(0));
    EXPECT_EQ(Ask(ValidationFrame(0x0A, Field("WO-1"))), Reply(1));
    EXPECT_EQ(Ask(ValidationFrame(0x0A, Field("WO-2"))), Reply(0));
    EXPECT_EQ(Ask(ValidationFrame(0x0D, Cat({{2}, Field("WO-1"), {0}}))), Reply(1));
    // Tank 1 has no level source: its stock of 800 over a minimum of 50 decides.
    EXPECT_EQ(Ask(tank(1)), Reply(1));
    // Tank 2 is on port 2 of the tank monitor at 8000: offline until it reports.
    EXPECT_EQ(Ask(tank(2)), Reply(0));
    // The port word now reports, so the stock decides tank 2 and both tank requests pass. The log
    // line checked below shows this read.
    engine_->SetPort(0x8000, 2, 12);  // fresh, OK, pump off
    EXPECT_EQ(Ask(tank(2)), Reply(1));
    EXPECT_EQ(Ask(tank2(2, "WO-1")), Reply(1));
    // With the empty word, both the plain tank request and the request with a work order refuse
    // tank 2.
    engine_->SetPort(0x8000, 2, 0);  // empty
    EXPECT_EQ(Ask(tank(2)), Reply(0));
    EXPECT_EQ(Ask(tank2(2, "WO-1")), Reply(0));
    EXPECT_EQ(Ask(tank(3)), Reply(0));  // no such tank
    EXPECT_EQ(Ask(TransactionFrame()), (std::vector<uint8_t>{0x00, 0x00, 0x04, 0x04}));

    // The log is read only after the service has stopped and the plugin has unloaded.
    Fn<void()>("StopService")();
    Unload();
    const std::vector<std::string> lines = Log();
    EXPECT_TRUE(hubro_test::Contains(
        lines,
        "v-HubroS-IUV: Pin[****] -> UserId[1] Group[255] Rights[ABCDEFGH] -> source[HUBRO] "
        "-> SEND_TO_REEL"));
    EXPECT_TRUE(hubro_test::Contains(
        lines,
        "f-       VtrS: VTR module at adress [8000], port[2] as FRESH -> c[12] t[D-Level OK "
        "pump OFF] -> VALID"));
    EXPECT_TRUE(hubro_test::Contains(
        lines, "t-HubroS-ITV: Tank[1] Level type[LEVEL_NONE] rvolume[10.00] -> VALID"));
    // No line may show the PIN 1234 as a number.
    for (const std::string& line : lines) EXPECT_FALSE(engine_test::ShowsNumber(line, "1234")) << line;
}

// Only DriverOrderTest is parameterized. DemoInstallationTest is a TEST_F and runs once against
// its own demo database.
INSTANTIATE_TEST_SUITE_P(BothDatabases, DriverOrderTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
