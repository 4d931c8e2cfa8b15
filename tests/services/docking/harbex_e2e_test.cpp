// The docking service end to end: the engine program with Hubro.so and
// Harbex.so on the bus simulator's demo installation, whose printer module
// at 2000 holds transactions, and the demo database.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "platform/ini/ini.h"
#include "tests/engine/app/engine_process.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;

constexpr int kPassMs = 60000;  // the first pass comes 5 s after the start

class HarbexEndToEndTest : public ::testing::TestWithParam<vantor::testing::DbKind> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty())
            << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfiqstvw");
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        folder_.SetIni("Service", "Service", "Hubro.dll;Harbex.dll");
        // A copy, not the link: the plug-in finds its INI file beside its real path.
        std::filesystem::remove(folder_.File("Harbex.so"));
        std::filesystem::copy_file(std::string(VANTOR_DIST_DIR) + "/Harbex.so",
                                   folder_.File("Harbex.so"));
        platform::Ini::WriteString("Log", "FileName", folder_.File("harbex.log"), Ini());
        platform::Ini::WriteString("Log", "MaxLines", "5000", Ini());
        platform::Ini::WriteString("Log", "Flags", "+imst", Ini());
    }
    std::string Ini() const { return folder_.File("Harbex.ini"); }
    std::string Q(const std::string& sql) { return db_.Connect().QueryValue(sql); }
    std::string Logs() const {
        return support_test::ReadFile(folder_.File("harbex.log")) + folder_.Log() +
               support_test::ReadFile(folder_.File("engine.out"));
    }
    bool WaitForHarbexRows(const std::string& count) {
        return WaitFor([&] { return Q("SELECT COUNT(*) FROM Harbex") == count; }, kPassMs);
    }
    void StopEngine(engine_test::ChildProcess& engine) {
        engine.Signal(SIGTERM);
        EXPECT_EQ(engine.WaitExit(kPassMs), 0) << Logs();
    }

    vantor::testing::SystemDatabase db_{GetParam(), {.demo = true}};
    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_{folder_.Path()};
};

TEST_P(HarbexEndToEndTest, ThePrinterModulesTransactionsReachTheDatabaseOnce) {
    ASSERT_EQ(bus_.Control("transactions 2000 add 20"), "transactions 2000 next 21");
    {
        auto engine = folder_.StartEngine();
        ASSERT_TRUE(engine->Started());
        ASSERT_TRUE(WaitForHarbexRows("20")) << Logs();
        EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions WHERE SphereNo='2000'"), "20");
        // The demo printer module knows operator 1 and the fluids of tanks 1 and 2.
        EXPECT_EQ(
            Q("SELECT UserName||'|'||FluidName||'|'||JobNo||'|'||ReelNo||'|'||[Req Volume] FROM "
              "FluidTransactions WHERE TransactionNo=(SELECT TransactionNo FROM Harbex WHERE "
              "[Original TransactionNo]=2)"),
            "DEMO OP|Gear oil ATF|WO-1|2|10");
        EXPECT_TRUE(
            WaitFor([&] { return platform::Ini::GetString("Modules", "2000", "", Ini()) == "20"; },
                    kPassMs));
        StopEngine(*engine);
    }

    // Three more while the engine was away; after its restart a dispense at
    // reel 1 is stored by the database service beside them.
    ASSERT_EQ(bus_.Control("transactions 2000 add 3"), "transactions 2000 next 24");
    auto engine = folder_.StartEngine();
    ASSERT_TRUE(engine->Started());
    EXPECT_EQ(bus_.Dispense("reel1", kPassMs), "result reel1 done") << Logs();
    ASSERT_TRUE(WaitForHarbexRows("23")) << Logs();
    EXPECT_EQ(Q("SELECT COUNT(DISTINCT [Original TransactionNo])||'|'||Min([Original "
                "TransactionNo])||'|'||"
                "Max([Original TransactionNo]) FROM Harbex"),
              "23|1|23");
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions"), "24");
    // Every Harbex row names a row of its own module; the dispense's row is not one.
    EXPECT_EQ(Q("SELECT COUNT(*) FROM Harbex h JOIN FluidTransactions f ON "
                "f.TransactionNo=h.TransactionNo "
                "WHERE f.SphereNo='2000'"),
              "23");
    EXPECT_EQ(Q("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='1' AND JobNo='WO-1' AND "
                "SphereNo<>'2000'"),
              "1");
    StopEngine(*engine);
    EXPECT_EQ(platform::Ini::GetString("Modules", "2000", "", Ini()), "23");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, HarbexEndToEndTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
