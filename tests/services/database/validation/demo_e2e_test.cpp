// The demo installation end to end: the engine program with Hubro.so on the
// bus simulator's demo scenario and the demo database. The simulated reels
// ask for PIN, job and tank as modules do; tank 1 has no level source, tank 2
// sits on port 2 of the tank monitor at 8000, so its check reads the engine's
// module table through the connection opened inside the service's sink.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include "platform/ini/ini.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;
using support_test::Contains;

constexpr int kStartMs = 20000;

class DemoEndToEndTest : public ::testing::TestWithParam<vantor::testing::DbKind> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty())
            << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfiqstvw");
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        // A receipt piece lost on a busy test machine's pseudo-terminal is sent again.
        platform::Ini::WriteString("Service", "PmPrintRetries", "2", folder_.File("Hubro.ini"));
    }

    std::string Dispense(const std::string& name) { return bus_.Dispense(name, kStartMs); }

    vantor::testing::SystemDatabase db_{GetParam(), {.demo = true}};
    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_{folder_.Path()};
};

TEST_P(DemoEndToEndTest, SimulatedReelsGetTheAnswersOfTheDemoData) {
    // The environment carries the private data source of the demo database.
    auto engine = folder_.StartEngine();
    ASSERT_TRUE(engine->Started());
    const std::string hubroLog = folder_.File("hubro.log");
    ASSERT_TRUE(WaitFor(
        [&] { return Contains(engine_test::LogTexts(hubroLog), "HubroS: The connection string"); },
        kStartMs))
        << folder_.Log() << support_test::ReadFile(folder_.File("engine.out"));
    // The engine has heard the tank monitor before the reels ask: the
    // simulator's "ok" only says a status frame was queued, the engine's
    // module table says it was taken (port 2 holds tank 2).
    ASSERT_EQ(bus_.Control("status 8000"), "ok");
    {
        auto link = engine_test::ConnectToEngine(folder_, kStartMs);
        ASSERT_TRUE(link) << folder_.Log();
        const auto heard = [&] { return engine_test::ModulePortKnown(link.Get(), 0x8000, 2); };
        ASSERT_TRUE(WaitFor(heard, kStartMs)) << folder_.Log();
    }

    // Reel 1: PIN 1234, work order WO-1, tank 1 (stock 800, minimum 50) for 10.00.
    EXPECT_EQ(Dispense("reel1"), "result reel1 done") << support_test::ReadFile(hubroLog);
    // Stored before the module's acknowledgement, with the tank's stock booked.
    {
        auto db = db_.Connect();
        EXPECT_EQ(db.QueryValue(
                      "SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='1' AND JobNo='WO-1' "
                      "AND \"Disp Volume\"=10 AND UserName='Demo Operator'"),
                  "1")
            << support_test::ReadFile(hubroLog);
        EXPECT_EQ(db.QueryValue("SELECT Stock FROM Fluid WHERE TankNo='1'"), "790");
    }
    // The receipt prints after the acknowledgement, on the printer module the
    // receipt row names for reel 1 in sphere 1.
    ASSERT_TRUE(WaitFor(
        [&] { return Contains(engine_test::LogTexts(hubroLog), "HubroS-RUN-PRQ: Print done"); },
        kStartMs))
        << support_test::ReadFile(hubroLog);
    {
        const std::string receipts = bus_.Receipts("2000");
        for (const char* field : {"TransNo:  1\n", "Name:  Demo Operator\n", "Reel:  1\n",
                                  "Tank: 1 Engine oil 5W-30\n", "JobNo: WO-1\n", "Volume: 10.00"})
            EXPECT_NE(receipts.find(field), std::string::npos) << field << "\n" << receipts;
        EXPECT_NE(receipts.find("--- 1 receipt(s) ---"), std::string::npos) << receipts;
    }
    // The same dispense again, seconds after the first was answered: the same
    // bytes, but a dispense of its own (the first answer came in time, so the
    // module had no reason to repeat it).
    EXPECT_EQ(Dispense("reel1"), "result reel1 done") << support_test::ReadFile(hubroLog);
    EXPECT_EQ(db_.Connect().QueryValue("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='1'"), "2")
        << support_test::ReadFile(hubroLog);
    EXPECT_EQ(db_.Connect().QueryValue("SELECT Stock FROM Fluid WHERE TankNo='1'"), "780");
    ASSERT_TRUE(WaitFor([&] { return bus_.Receipts("2000").find("--- 2 receipt(s) ---") != std::string::npos; },
                        kStartMs))
        << bus_.Receipts("2000");
    // Reel 2: the same operator and work order with the tank on the tank monitor,
    // whose port 2 reports level OK with the pump off: the port's status word as
    // the engine knows it lets the dispense go, and the stock follows it.
    EXPECT_EQ(Dispense("reel2"), "result reel2 done") << support_test::ReadFile(hubroLog);
    EXPECT_EQ(db_.Connect().QueryValue("SELECT Stock FROM Fluid WHERE TankNo='2'"), "394.75");
    // Reel 2 has no receipt row: nothing more is printed.
    EXPECT_NE(bus_.Receipts("2000").find("--- 2 receipt(s) ---"), std::string::npos);

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));

    const std::vector<std::string> log = engine_test::LogTexts(hubroLog);
    EXPECT_TRUE(Contains(log,
                         "v-HubroS-IUV: Pin[****] -> UserId[1] Group[255] Rights[ABCDEFGH] -> "
                         "source[HUBRO] -> SEND_TO_REEL"));
    EXPECT_TRUE(Contains(log,
                         "v-HubroS-IJV: Work order[WO-1] Line number[NA] -> source[HUBRO] "
                         "record[WO-1] -> VALID "));
    EXPECT_TRUE(
        Contains(log, "t-HubroS-ITV: Tank[1] Level type[LEVEL_NONE] rvolume[10.00] -> VALID"));
    EXPECT_TRUE(Contains(log,
                         "VtrS: VTR module at adress [8000], port[2] as FRESH -> c[12] t[D-Level "
                         "OK pump OFF] -> VALID"))
        << support_test::ReadFile(hubroLog);
    EXPECT_TRUE(Contains(log, "i-HubroS-ITV: Tank[2] Level type[LEVEL_DESCRET] vtr[OK] -> VALID"));
    EXPECT_FALSE(Contains(log, "HasValidDescretLevel COM server -> e[No connection]"));
    for (const std::string& line : log) EXPECT_FALSE(engine_test::ShowsNumber(line, "1234")) << line;
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, DemoEndToEndTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
