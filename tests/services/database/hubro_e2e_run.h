// What end-to-end runs of Hubro.so on the simulated bus share: the rows of an
// installation with two reels, the engine started and seen ready, and what the
// simulator, the service's log and the database tell afterwards.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/odbc/connection.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/held_lock.h"
#include "tests/services/database/hubro_program_folder.h"

namespace hubro_test {

constexpr int kEngineStartMs = 20000;
// Long enough for the spool to be stored: the replay worker tries it every 5 s.
constexpr int kSpoolStoredMs = 40000;

// The bus of InsertTwoTankRows: reel host 1000 (reel 1, tank 1) and reel host
// 1001 (reel 2, tank 2).
inline const std::string kTwoReelHostsScenario = kOneReelHostScenario + R"(
[Module second reel host]
Type=KVNX310
Address=1001
Status=text
Sphere=1
Points=1
Point1.Tank=2
Point1.Reel=2
)";

// What InsertTwoTankRows gives each tank's stock and the work order.
struct TankRows {
    long long stock = 800;
    long long maximum = 1000;
    long long allocated = 100;  // the work order's AllocVol
};

// An operator with PIN 1234 (employee 7), work order WO-1, and tanks 1 and 2
// with 800 l of stock each (or as `rows` says).
inline void InsertTwoTankRows(const vantor::testing::SystemDatabase& database, const std::string& operatorName,
                              const TankRows& rows = {}) {
    auto db = database.Connect();
    db.Execute("INSERT INTO User (Name, Pin, EmployeNumber, Rights, EmployeNumberUlx) "
               "VALUES (?, '1234', '7', 'ABCDEFGH', '')",
               {operatorName});
    db.Execute("INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) "
               "VALUES ('WO-1', '1', 'OIL-1', ?, 0, 0)",
               {rows.allocated});
    for (const char* tank : {"1", "2"}) {
        db.Execute("INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, "
                   "TankType, NumericUpdate, VTRAddress, VTRPort, SolenoidDelay, MessageFlag, "
                   "SupplierID, TankUnit, TankScale, DispenseUnit) "
                   "VALUES (?, 'Oil', ?, ?, 50, 100, ?, '000', -1, '', '', 5, '', '', 'l', 1, 'l')",
                   {tank, std::string("OIL-") + tank, rows.stock, rows.maximum});
    }
}

// Locks another client holds on the database for a while, as a second PC, a
// dump or a maintenance script does.
enum class Lock {
    TankRow,         // tank 1's row, FOR UPDATE in a transaction (server)
    FluidTableRead,  // LOCK TABLES Fluid READ, as a dump without --single-transaction (server)
    UserTableWrite,  // LOCK TABLES User WRITE: every operator check waits (server)
    SqliteWrite,     // another program's write transaction on the file
    ServerWrite,     // the service's named write lock of the database (server)
};

// Takes the lock on a connection of its own; it is given back after `hold`.
inline void HoldLock(std::optional<vantor::testing::HeldLock>& held, const vantor::testing::SystemDatabase& database,
                     Lock lock, std::chrono::milliseconds hold) {
    using Statements = std::vector<std::string>;
    switch (lock) {
        case Lock::TankRow:
            held.emplace(database.ConnectionText(),
                         Statements{"BEGIN", "SELECT Stock FROM Fluid WHERE TankNo='1' FOR UPDATE"},
                         Statements{"ROLLBACK"}, hold);
            break;
        case Lock::FluidTableRead:
            held.emplace(database.ConnectionText(), Statements{"LOCK TABLES Fluid READ"},
                         Statements{"UNLOCK TABLES"}, hold);
            break;
        case Lock::UserTableWrite:
            held.emplace(database.ConnectionText(), Statements{"LOCK TABLES User WRITE"},
                         Statements{"UNLOCK TABLES"}, hold);
            break;
        case Lock::SqliteWrite:
            held.emplace(database.ConnectionText(), Statements{"BEGIN IMMEDIATE"}, Statements{"ROLLBACK"}, hold);
            break;
        case Lock::ServerWrite:
            held.emplace(database.ConnectionText(),
                         Statements{std::string("SELECT GET_LOCK(") + platform::odbc::kWriteLockNameSql + ", 0)"},
                         Statements{std::string("DO RELEASE_LOCK(") + platform::odbc::kWriteLockNameSql + ")"}, hold);
            break;
    }
}

inline std::vector<std::string> HubroLog(const engine_test::ProgramFolder& folder) {
    return engine_test::LogTexts(folder.File("hubro.log"));
}
inline std::string HubroLogText(const engine_test::ProgramFolder& folder) {
    return support_test::ReadFile(folder.File("hubro.log"));
}

// How an engine is started on the folder: its environment added, its output
// file, and which start of Hubro.so in the folder's log it is (a restart in
// the same folder is the second).
struct EngineStart {
    std::vector<std::string> extraEnv;
    std::string output = "engine.out";
    size_t serviceStart = 1;
};

// The engine on the folder, once Hubro.so has its connection and the engine
// lists every module of `modules` ("1000 KVNX310", ...).
inline std::unique_ptr<engine_test::ChildProcess> StartHubroEngine(const engine_test::ProgramFolder& folder,
                                                                   const std::vector<std::string>& modules,
                                                                   const EngineStart& start = {}) {
    auto engine = folder.StartEngine(start.extraEnv, start.output);
    EXPECT_TRUE(engine->Started());
    EXPECT_TRUE(engine_test::WaitFor(
        [&] {
            return support_test::CountContaining(HubroLog(folder), "HubroS: The connection string") >=
                   start.serviceStart;
        },
        kEngineStartMs))
        << folder.Log();
    EXPECT_TRUE(engine_test::WaitFor(
        [&] {
            const std::string list = folder.EngineCtl({"list"}, kEngineStartMs).second;
            for (const std::string& module : modules)
                if (list.find(module) == std::string::npos) return false;
            return true;
        },
        kEngineStartMs));
    return engine;
}

// The first value of the query, or the failure's text.
inline std::string QueryText(const vantor::testing::SystemDatabase& database, const std::string& sql) {
    try {
        return database.Connect().QueryValue(sql);
    } catch (const std::exception& e) {
        return e.what();
    }
}

}  // namespace hubro_test
