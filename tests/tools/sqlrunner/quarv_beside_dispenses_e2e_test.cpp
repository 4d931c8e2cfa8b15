// Quarv beside dispenses on the server, end to end: while the engine with Hubro.so stores
// 20 dispenses of a simulated reel in a MariaDB server's database, Quarv runs maintenance
// scripts that insert rows into the same table. The database numbers every row; the
// service's number for its row is the one it logs, marks with the sphere, prints and
// forwards, so a script's row landing between the service's numbering and its insert would
// give a dispense another row's number. Each dispense's logged number, SphereNo and
// receipt number are its own row's.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;
using support_test::CountContaining;

constexpr int kStartMs = 20000;
constexpr int kDispenses = 20;
constexpr int kScriptLines = 1500;

const std::string kInstallation = hubro_test::kOneReelHostScenario + R"(
[Module printer]
Type=QA410
Address=2000
Status=text
Paper=ok
)";

std::string Name(int i) {
    return "d" + std::to_string(i);
}

std::string WriteScenario(const engine_test::ProgramFolder& folder) {
    const std::string path = folder.File("beside.ini");
    std::ofstream out(path);
    out << kInstallation;
    // Volumes of their own: identical records this close together would be the module's
    // repeats of one record.
    for (int i = 1; i <= kDispenses; ++i) {
        out << "\n[Dispense " << Name(i)
            << "]\nModule=1000\nPoint=1\nPin=1234\nJob=WO-1\nJobCheck=none\nTankCheck=none\n"
               "Requested=2.00\nDispensed=2."
            << (i < 10 ? "0" : "") << i << "\nValveOpenMs=100\n";
    }
    return path;
}

class QuarvBesideDispensesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty()) << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfipqstvw", "20000");
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        auto db = db_.Connect();
        db.Execute("INSERT INTO User (Name, Pin, EmployeNumber, Rights, EmployeNumberUlx) "
                   "VALUES ('Script Neighbour', '1234', '7', 'ABCDEFGH', '')");
        db.Execute("INSERT INTO ReceiptTable (PrintID, Reel, SphereNo, Receipt, QAAddress, WinPrint) "
                   "VALUES (1, '1', '1', '', '2000', 0)");
        db.Execute("INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, TankType, "
                   "NumericUpdate, VTRAddress, VTRPort, SolenoidDelay, MessageFlag, SupplierID, TankUnit, "
                   "TankScale, DispenseUnit) "
                   "VALUES ('1', 'Oil', 'OIL-1', 800, 50, 100, 1000, '000', -1, '', '', 5, '', '', 'l', 1, 'l')");
        // The maintenance script: the data source the programs use, then rows of its own.
        std::ofstream script(folder_.File("script.txt"));
        script << "VantorDB\n";
        for (int i = 0; i < kScriptLines; ++i) {
            script << "INSERT INTO FluidTransactions ([Date], [JobNo], [ReelNo], [FluidNo], [Req Volume], "
                      "[Disp Volume]) VALUES ('2026-01-01 00:00:00', 'SCRIPT', '9', '9', 0.5, 0.5)\n";
        }
    }

    int Receipts() const {
        const std::string answer = bus_.Receipts("2000");
        const size_t at = answer.rfind("--- ");
        return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 4);
    }
    std::string HubroLogText() const { return support_test::ReadFile(folder_.File("hubro.log")); }
    std::string Query(const std::string& sql) const { return db_.Connect().QueryValue(sql); }

    vantor::testing::SystemDatabase db_{vantor::testing::DbKind::MariaDb};
    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_{folder_.Path(), WriteScenario(folder_)};
};

TEST_F(QuarvBesideDispensesTest, EveryDispenseLogsMarksAndPrintsItsOwnRowsNumber) {
    auto engine = folder_.StartEngine();
    ASSERT_TRUE(engine->Started());
    ASSERT_TRUE(WaitFor(
        [&] {
            return CountContaining(engine_test::LogTexts(folder_.File("hubro.log")), "HubroS: The connection string") > 0;
        },
        kStartMs))
        << folder_.Log();
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string list = folder_.EngineCtl({"list"}, kStartMs).second;
            return list.find("1000 KVNX310") != std::string::npos && list.find("2000 QA410") != std::string::npos;
        },
        kStartMs));

    // Scripts run one after the other for as long as the dispenses go on.
    std::atomic<bool> dispensing{true};
    std::atomic<int> scripts{0};
    std::thread runner([&] {
        while (dispensing) {
            const int n = ++scripts;
            engine_test::ChildProcess quarv({std::string(VANTOR_DIST_DIR) + "/Quarv", folder_.File("script.txt")},
                                            folder_.Environment(), folder_.File("quarv" + std::to_string(n) + ".out"));
            quarv.WaitExit(120000);
        }
    });
    for (int i = 1; i <= kDispenses; ++i) {
        const std::string result = bus_.Dispense(Name(i), 60000);
        EXPECT_EQ(result, "result " + Name(i) + " done") << HubroLogText();
        // Each receipt is printed before the next dispense: receipts of dispenses that
        // follow each other closer than a receipt takes interleave on the printer module.
        const bool printed = WaitFor([&] { return Receipts() >= i; }, kStartMs);
        EXPECT_TRUE(printed) << bus_.Receipts("2000") << HubroLogText();
        if (!printed) break;
    }
    dispensing = false;
    runner.join();
    ASSERT_TRUE(WaitFor([&] { return CountContaining(support_test::ReadLines(folder_.File("quarv1.out")), "...OK [INSERT") > 0; },
                        kStartMs));
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));

    // The numbers the service logged for its rows.
    const std::regex added(R"(Add transaction: TransNo\[(\d+)\].* -> SUCCESS)");
    std::set<std::string> logged;
    for (const std::string& line : engine_test::LogTexts(folder_.File("hubro.log"))) {
        std::smatch m;
        if (std::regex_search(line, m, added)) logged.insert(m[1]);
    }
    EXPECT_EQ(logged.size(), static_cast<size_t>(kDispenses)) << HubroLogText();
    for (const std::string& t : logged) {
        EXPECT_EQ(Query("SELECT JobNo FROM FluidTransactions WHERE TransactionNo=" + t), "WO-1") << "TransNo " << t;
    }
    // Only the dispenses' rows carry the sphere.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions WHERE JobNo='WO-1' AND SphereNo='1'"),
              std::to_string(kDispenses));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions WHERE JobNo='SCRIPT' AND SphereNo IS NOT NULL"), "0");
    // Each receipt carries its dispense's number.
    const std::regex printed(R"(TransNo:\s+(\d+))");
    std::set<std::string> receipts;
    const std::string text = bus_.Receipts("2000");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), printed); it != std::sregex_iterator(); ++it)
        receipts.insert((*it)[1]);
    EXPECT_EQ(receipts, logged) << text;
    // The scripts ran beside them.
    EXPECT_GT(std::stoi(Query("SELECT COUNT(*) FROM FluidTransactions WHERE JobNo='SCRIPT'")), 0);
}

}  // namespace
