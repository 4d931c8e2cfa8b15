// What the database does while a dispense is stored, end to end: the engine
// program with Hubro.so on a simulated bus and a private database (a SQLite
// file or a MariaDB server's). Each row of the table stalls the database in
// one way while a dispense's valve is open, so that its record meets the
// stall; the module repeats its record as a real one does (3 s a try, three
// tries). Whatever the database did, the dispense is stored once (one row,
// the stock booked once, one SphereNo, at most one receipt), the module's
// record is acknowledged within its first try, and a second reel that starts
// a dispense meanwhile gets its answers.
//
// The stalls wait on real time (a lock held, a server stopped): each row is
// as short as the behaviour allows and runs as a test of its own.
//
// The installation: reel host 1000 (reel 1, tank 1) and its printer module
// 2000, reel host 1001 (reel 2, tank 2).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "platform/ini/ini.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/lost_commit_answer.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/held_lock.h"
#include "tests/fixtures/server_data_source.h"
#include "tests/services/database/hubro_e2e_run.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;
using support_test::CountContaining;
using vantor::testing::DbKind;

constexpr int kStartMs = hubro_test::kEngineStartMs;
constexpr int kReplayMs = hubro_test::kSpoolStoredMs;
// The module's wait for the acknowledgement of one copy of its record.
constexpr int kModuleWaitMs = 3000;

const std::string kScenario = hubro_test::kTwoReelHostsScenario + hubro_test::kPrinterModuleScenario + R"(
[Dispense stalled]
Module=1000
Point=1
Pin=1234
Job=WO-1
JobCheck=job
TankCheck=bcd
Requested=10.00
Dispensed=10.00
ValveOpenMs=3000

[Dispense second]
Module=1001
Point=1
Pin=1234
Job=WO-1
JobCheck=job
TankCheck=bcd
Requested=1.00
Dispensed=1.00
ValveOpenMs=300
)";

enum class Stall {
    RowLock,          // another connection holds the tank's row
    TableLock,        // LOCK TABLES ... READ, as a dump without --single-transaction
    Frozen,           // the server stopped (SIGSTOP) and continued
    LostAnswer,       // frozen right after the COMMIT left: the answer never comes
    Killed,           // the server killed and started again
    SqliteWriteLock,  // another program's write transaction on the file
};

struct Behaviour {
    const char* name;
    DbKind kind;
    Stall stall;
    int holdMs;  // how long the stall lasts from its start
};

void PrintTo(const Behaviour& b, std::ostream* out) {
    *out << b.name;
}

const Behaviour kBehaviours[] = {
    {"RowLockHeld", DbKind::MariaDb, Stall::RowLock, 25000},
    {"TableLockHeld", DbKind::MariaDb, Stall::TableLock, 25000},
    {"ServerFrozenDuringTheValveTime", DbKind::MariaDb, Stall::Frozen, 20000},
    {"ServerFrozenRightAfterTheCommitLeft", DbKind::MariaDb, Stall::LostAnswer, 12000},
    {"ServerKilledDuringTheValveTimeAndStartedAgain", DbKind::MariaDb, Stall::Killed, 12000},
    {"SqliteWriteLockHeldByAnotherProgram", DbKind::Sqlite, Stall::SqliteWriteLock, 25000},
};

std::string WriteScenario(const engine_test::ProgramFolder& folder) {
    const std::string path = folder.File("behaviours.ini");
    std::ofstream(path) << kScenario;
    return path;
}

class DatabaseBehaviourTest : public ::testing::TestWithParam<Behaviour> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty()) << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfipqstvw", "4000");
        folder_.SetIni("Log", "Flags", "+P");  // the engine's link lines: a copy left for its module
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        platform::Ini::WriteString("Service", "PmPrintRetries", "2", folder_.File("Hubro.ini"));
        hubro_test::InsertTwoTankRows(db_, "Stall Operator");
        db_.Connect().Execute("INSERT INTO ReceiptTable (PrintID, Reel, SphereNo, Receipt, QAAddress, WinPrint) "
                              "VALUES (1, '1', '1', '', '2000', 0)");
    }

    // The programs reach the server through the relay that loses a COMMIT's answer.
    void ConnectThroughTheRelay() {
        relayOdbc_.emplace("vantor-odbc-relay");
        std::filesystem::copy_file(vantor::testing::TempDatabase::OdbcConfigFolder() + "/odbcinst.ini",
                                   relayOdbc_->File("odbcinst.ini"));
        std::ofstream(relayOdbc_->File("odbc.ini"))
            << "[VantorDB]\n" << vantor::testing::ServerDataSourceEntry(relay_->Through(db_.ConnectionText()));
        folder_.OverrideEnvironment(
            {"ODBCSYSINI=" + relayOdbc_->Path(), "ODBCINI=" + relayOdbc_->File("odbc.ini")});
    }

    std::unique_ptr<engine_test::ChildProcess> StartEngine() {
        return hubro_test::StartHubroEngine(folder_, {"1000 KVNX310", "1001 KVNX310", "2000 QA410"});
    }

    // Only the server's rows start a server.
    static vantor::testing::CMariaDbServer& Server() { return vantor::testing::CMariaDbServer::Instance(); }

    // The stall begins; it ends by itself (a held lock) or in EndStall().
    void BeginStall(Stall stall, int holdMs) {
        const auto hold = std::chrono::milliseconds(holdMs);
        switch (stall) {
            case Stall::RowLock:
                hubro_test::HoldLock(held_, db_, hubro_test::Lock::TankRow, hold);
                break;
            case Stall::TableLock:
                hubro_test::HoldLock(held_, db_, hubro_test::Lock::FluidTableRead, hold);
                break;
            case Stall::SqliteWriteLock:
                hubro_test::HoldLock(held_, db_, hubro_test::Lock::SqliteWrite, hold);
                break;
            case Stall::Frozen:
                Server().Freeze();
                break;
            case Stall::Killed:
                Server().Stop(true);
                break;
            case Stall::LostAnswer:
                relay_->Arm("FluidTransactions");
                break;
        }
    }
    void EndStall(Stall stall) {
        switch (stall) {
            case Stall::Frozen:
                Server().Continue();
                break;
            case Stall::Killed:
                EXPECT_TRUE(Server().Restart()) << Server().Error();
                break;
            case Stall::LostAnswer:
                relay_->Continue();
                break;
            default:
                held_.reset();  // waits until it is given back
                break;
        }
    }

    std::vector<std::string> HubroLog() const { return hubro_test::HubroLog(folder_); }
    std::string HubroLogText() const { return hubro_test::HubroLogText(folder_); }
    // The answer of the simulator's `result` or `record` for a dispense,
    // without the command's word, once the dispense has ended.
    std::string Ended(const std::string& what, const std::string& name) const {
        return hubro_test::EndedAnswer(bus_, what, name);
    }
    std::string Query(const std::string& sql) const { return hubro_test::QueryText(db_, sql); }
    int Receipts() const {
        const std::string answer = bus_.Receipts("2000");
        const size_t at = answer.rfind("--- ");
        return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 4);
    }
    bool SpoolEmpty() const { return hubro_test::SpoolEmpty(folder_); }

    vantor::testing::SystemDatabase db_{GetParam().kind};
    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_{folder_.Path(), WriteScenario(folder_)};
    std::optional<vantor::testing::LostCommitAnswer> relay_;
    std::optional<support_test::TempDir> relayOdbc_;
    std::optional<vantor::testing::HeldLock> held_;
};

TEST_P(DatabaseBehaviourTest, TheDispenseIsStoredOnceAndEveryModuleIsAnsweredInTime) {
    const Behaviour& b = GetParam();
    if (b.stall == Stall::LostAnswer) {
        relay_.emplace();
        ConnectThroughTheRelay();
    }
    auto engine = StartEngine();
    ASSERT_TRUE(engine);

    // The stall begins once the dispense's checks are answered, while its valve is open.
    ASSERT_EQ(bus_.Control("dispense stalled"), "dispense stalled started");
    ASSERT_TRUE(WaitFor(
        [&] { return CountContaining(HubroLog(), "HubroS-ITV: Tank[1] Level type[LEVEL_NONE] rvolume[10.00] -> VALID") == 1; },
        kStartMs))
        << HubroLogText();
    BeginStall(b.stall, b.holdMs);
    auto stallStart = std::chrono::steady_clock::now();
    if (b.stall == Stall::LostAnswer) {
        // Its time runs from the moment the answer is lost.
        ASSERT_TRUE(WaitFor([&] { return relay_->Caught(); }, kStartMs)) << HubroLogText();
        stallStart = std::chrono::steady_clock::now();
    } else {
        ASSERT_TRUE(WaitFor([&] { return CountContaining(HubroLog(), "HubroS: cb[Forward transaction]") >= 1; },
                            kStartMs))
            << HubroLogText();
    }
    const std::string stalled = Ended("result", "stalled");
    const std::string record = Ended("record", "stalled");
    // A second reel starts a dispense while the stall goes on. Not before the record is
    // answered: a reply carries no address, and the simulated bus hands it to the module
    // whose frame came last.
    ASSERT_EQ(bus_.Control("dispense second"), "dispense second started");
    const std::string second = Ended("result", "second");
    std::this_thread::sleep_until(stallStart + std::chrono::milliseconds(b.holdMs));
    EndStall(b.stall);

    EXPECT_EQ(stalled, "stalled done") << HubroLogText();
    // "stalled sent N ack-ms M": one copy, acknowledged within the module's wait;
    // or one more for each copy the engine left for its module. The module sends
    // a copy again no sooner than its wait after the one before, so the answered
    // copy's own wait is at most what is left of the time from the first copy.
    const int sent = hubro_test::RecordCopies(record);
    const int ackMs = std::atoi(record.c_str() + record.find(" ack-ms ") + 8);
    const size_t left = hubro_test::FramesLeftForTheirModules(folder_);
    EXPECT_GE(sent, 1) << record;
    EXPECT_LE(sent, 1 + static_cast<int>(left))
        << record << "; copies the engine left for their modules " << left << "\n" << HubroLogText();
    EXPECT_GE(ackMs, 0) << record;
    EXPECT_LT(ackMs - (sent - 1) * kModuleWaitMs, kModuleWaitMs) << record;
    EXPECT_NE(second, "second no-reply") << HubroLogText();

    // Once the database is back, the spool is stored and empty.
    EXPECT_TRUE(WaitFor([&] { return Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='1'") != "0" && SpoolEmpty(); },
                        kReplayMs))
        << HubroLogText();
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));

    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='1'"), "1") << HubroLogText();
    EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='1'"), "790");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='1' AND SphereNo='1'"), "1");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo<>'1' AND SphereNo IS NOT NULL"),
              second == "second done" ? "1" : "0");
    EXPECT_LE(Receipts(), 1) << bus_.Receipts("2000");
    // The second reel's dispense, when it went through, is stored once as well.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='2'"), second == "second done" ? "1" : "0")
        << HubroLogText();
    EXPECT_TRUE(SpoolEmpty());
}

INSTANTIATE_TEST_SUITE_P(Stalls, DatabaseBehaviourTest, ::testing::ValuesIn(kBehaviours),
                         [](const ::testing::TestParamInfo<Behaviour>& info) { return std::string(info.param.name); });

}  // namespace
