// The roads of one dispense that do not end in a plain stored row, end to
// end: the engine program with Hubro.so on a simulated bus and a private
// database, a SQLite file or a MariaDB server's. Each road checks what the
// module got back, what the database holds afterwards and what the service
// logged.
//
// The installation: a reel host at 1000 (point 1: reel 1, sphere 1), a
// printer module at 2000 (receipts for reel 1, sphere 1) and a tank monitor
// at 8000 whose port 2 reports the level EMPTY and port 3 the level OK.
// Dispenses pick their tank with Tank=, so every tank is reached through
// point 1.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/bytes/little_endian.h"
#include "platform/ini/ini.h"
#include "services/database/transaction/transaction_spool.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;
using support_test::Contains;
using support_test::CountContaining;
using vantor::testing::DbKind;

constexpr int kStartMs = 20000;
// The replay worker tries the spool every 5 s; a dispense takes a few.
constexpr int kReplayMs = 30000;

const std::string kScenario = hubro_test::kOneReelHostScenario + hubro_test::kPrinterModuleScenario + R"(

[Module tank monitor]
Type=VTR310
Address=8000
Status=text
Points=3
Point1.Tank=1
Point2.Tank=2
Point3.Tank=3
Pair.P2/ab=0
Pair.P3/ab=3
)";

// Every dispense runs on point 1 of the reel host; "slow" keeps its valve
// open long enough to take the database away before its record,
// "unchecked" (and "unchecked5", other bytes) asks nothing, so only its record
// talks to the database, and "nan" is a faulty module's record whose float
// volume is not a number.
struct ScenarioDispense {
    const char* name;
    const char* pin;
    const char* job;
    const char* jobCheck;
    const char* tankCheck;
    const char* tank;  // "": the point's tank
    const char* volume;
    int valveOpenMs;
    const char* extra = "";  // further keys of the section
};
constexpr ScenarioDispense kDispenses[] = {
    {"reel", "1234", "WO-1", "job", "bcd", "", "10.00", 300},
    {"again", "1234", "WO-1", "job", "bcd", "", "10.00", 300},
    {"small", "1234", "WO-1", "job", "bcd", "", "1.00", 300},
    {"stranger", "9999", "WO-1", "job", "bcd", "", "10.00", 300},
    {"line1", "1234", "WO-1", "job", "none", "", "3.00", 300},
    {"line2", "1234", "WO-2", "job", "none", "", "3.00", 300},
    {"tank2", "1234", "WO-1", "none", "bcd", "2", "10.00", 300},
    {"tank3", "1234", "WO-1", "none", "bcd", "3", "10.00", 300},
    {"tank4", "1234", "WO-1", "none", "bcd", "4", "10.00", 300},
    {"tank5", "1234", "WO-1", "none", "bcd", "5", "10.00", 300},
    {"slow", "1234", "WO-1", "job", "bcd", "", "4.00", 4000},
    {"unchecked", "", "WO-1", "none", "none", "", "2.00", 300},
    {"unchecked5", "", "WO-1", "none", "none", "", "5.00", 300},
    {"nan", "1234", "WO-1", "none", "none", "", "3.00", 300, "DispensedFloat=nan\n"},
};

// Tanks 1, 4 and 5 have no level source, so their stock against their
// minimum decides; 2 and 3 sit on the tank monitor's discrete inputs.
constexpr const char* kRows[] = {
    "INSERT INTO User (Name, Pin, EmployeNumber, Rights, EmployeNumberUlx) "
    "VALUES ('Road Operator', '1234', '7', 'ABCDEFGH', '')",
    "INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) "
    "VALUES ('WO-1', '1', 'OIL-1', 100, 0, 0)",
    "INSERT INTO ReceiptTable (PrintID, Reel, SphereNo, Receipt, QAAddress, WinPrint) "
    "VALUES (1, '1', '1', '', '2000', 0)",
};

struct TankRow {
    const char* tank;
    const char* type;
    const char* address;
    const char* port;
    int stock;
};
constexpr TankRow kTanks[] = {
    {"1", "000", "", "", 800},
    {"2", "010", "8000", "2", 400},
    {"3", "010", "8000", "3", 300},
    {"4", "000", "", "", 55},
    {"5", "000", "", "", 60},
};
constexpr int kMinimum = 50;

std::string WriteScenario(const engine_test::ProgramFolder& folder) {
    const std::string path = folder.File("roads.ini");
    std::ofstream out(path);
    out << kScenario;
    for (const ScenarioDispense& d : kDispenses) {
        out << "\n[Dispense " << d.name << "]\nModule=1000\nPoint=1\nPin=" << d.pin << "\nJob=" << d.job
            << "\nJobCheck=" << d.jobCheck << "\nTankCheck=" << d.tankCheck << "\n";
        if (*d.tank != '\0') out << "Tank=" << d.tank << "\n";
        out << "Requested=" << d.volume << "\nDispensed=" << d.volume
            << "\nValveOpenMs=" << d.valveOpenMs << "\n"
            << d.extra;
    }
    return path;
}

class DispenseRoadsTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty()) << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfipqstvw", "4000");
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        // A receipt piece lost on a busy test machine's pseudo-terminal is sent again.
        SetHubro("Service", "PmPrintRetries", "2");
        auto db = db_.Connect();
        for (const char* sql : kRows) db.Execute(sql);
        for (const TankRow& t : kTanks) {
            db.Execute("INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, "
                       "TankType, NumericUpdate, VTRAddress, VTRPort, SolenoidDelay, MessageFlag, "
                       "SupplierID, TankUnit, TankScale, DispenseUnit) "
                       "VALUES (?, 'Oil', ?, ?, ?, 100, 1000, ?, -1, ?, ?, 5, '', '', 'l', 1, 'l')",
                       {t.tank, std::string("OIL-") + t.tank, std::to_string(t.stock),
                        std::to_string(kMinimum), t.type, t.address, t.port});
        }
    }

    void SetHubro(const char* section, const char* key, const char* value) const {
        platform::Ini::WriteString(section, key, value, folder_.File("Hubro.ini"));
    }

    // Starts the engine and waits until the service has come up (for the
    // n-th time in this folder) and the engine knows the modules.
    std::unique_ptr<engine_test::ChildProcess> StartEngine(const std::string& output = "engine.out",
                                                           size_t start = 1) {
        auto engine = folder_.StartEngine({}, output);
        EXPECT_TRUE(engine->Started());
        const bool up = WaitFor(
            [&] { return CountContaining(HubroLog(), "HubroS: The connection string") >= start; }, kStartMs);
        EXPECT_TRUE(up) << folder_.Log() << support_test::ReadFile(folder_.File(output));
        const bool modules = WaitFor(
            [&] {
                const std::string list = EngineCtl({"list"}).second;
                return list.find("1000 KVNX310") != std::string::npos &&
                       list.find("2000 QA410") != std::string::npos &&
                       list.find("8000 VTR310") != std::string::npos;
            },
            kStartMs);
        EXPECT_TRUE(modules) << EngineCtl({"list"}).second;
        return engine;
    }

    void StopEngine(engine_test::ChildProcess& engine, const std::string& output = "engine.out") const {
        engine.Signal(SIGTERM);
        EXPECT_EQ(engine.WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File(output));
    }

    // enginectl's exit status and output.
    std::pair<int, std::string> EngineCtl(std::vector<std::string> args) const {
        return folder_.EngineCtl(std::move(args), kStartMs);
    }

    // The dispense's outcome as the module saw it: "NAME <outcome>".
    std::string Dispense(const std::string& name) const {
        const std::string result = bus_.Dispense(name, kStartMs);
        return result.starts_with("result ") ? result.substr(7) : result;
    }

    std::vector<std::string> HubroLog() const { return engine_test::LogTexts(folder_.File("hubro.log")); }
    std::string HubroLogText() const { return support_test::ReadFile(folder_.File("hubro.log")); }

    // "tank volume job line user" per stored transaction, in number order;
    // nothing when the database cannot be read.
    std::vector<std::string> Transactions() const {
        std::vector<std::string> out;
        try {
            auto db = db_.Connect();
            auto rows = db.Query(
                "SELECT FluidNo, \"Disp Volume\" AS Volume, JobNo, LineNo, UserID "
                "FROM FluidTransactions ORDER BY TransactionNo");
            while (rows.Next()) {
                out.push_back(rows.Get("FluidNo") + " " + rows.Get("Volume") + " " + rows.Get("JobNo") + " " +
                              rows.Get("LineNo") + " " + rows.Get("UserID"));
            }
        } catch (const std::exception&) {
            return {};
        }
        return out;
    }

    std::string Stock(const std::string& tank) const {
        try {
            return db_.Connect().QueryValue("SELECT Stock FROM Fluid WHERE TankNo=?", {tank});
        } catch (const std::exception&) {
            return {};
        }
    }

    // What the printer module has printed, and how many receipts.
    std::string ReceiptsText() const { return bus_.Receipts("2000"); }
    int Receipts() const {
        const std::string answer = ReceiptsText();
        const size_t at = answer.rfind("--- ");
        return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 4);
    }

    vantor::testing::SystemDatabase db_{GetParam()};
    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_{folder_.Path(), WriteScenario(folder_)};
};

TEST_P(DispenseRoadsTest, UnknownPinIsRefusedAtTheModuleAndNothingIsStored) {
    auto engine = StartEngine();

    EXPECT_EQ(Dispense("stranger"), "stranger refused-user") << HubroLogText();
    // The known operator still gets through: the refusal is the PIN's.
    EXPECT_EQ(Dispense("reel"), "reel done") << HubroLogText();

    StopEngine(*engine);
    EXPECT_EQ(Transactions(), (std::vector<std::string>{"1 10 WO-1 NA 7"}));
    EXPECT_EQ(Stock("1"), "790");
    const std::vector<std::string> log = HubroLog();
    EXPECT_TRUE(Contains(log, "HubroS-IUV: Pin[****] -> Operator does not exist -> source[HUBRO] -> NOTVALID"))
        << HubroLogText();
    for (const std::string& line : log) EXPECT_FALSE(engine_test::ShowsNumber(line, "9999")) << line;
}

TEST_P(DispenseRoadsTest, ClosedWorkOrderLineIsRefusedWhenItsStatusIsChecked) {
    // Job texts "<work order>-<line>", checked against the line's status.
    SetHubro("Service", "SplitChar", "-");
    SetHubro("JobValidation", "CheckDepleted", "1");
    {
        auto db = db_.Connect();
        db.Execute("DELETE FROM JobNumber");
        db.Execute("INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) "
                   "VALUES ('WO', '1', 'OIL-1', 100, 100, -1), ('WO', '2', 'OIL-1', 100, 0, 0)");
    }
    auto engine = StartEngine();

    const struct {
        const char* dispense;
        const char* result;
    } cases[] = {
        {"line1", "line1 refused-job"},  // WO-1: line 1 is closed
        {"line2", "line2 done"},         // WO-2: line 2 is open
    };
    for (const auto& c : cases) EXPECT_EQ(Dispense(c.dispense), c.result) << HubroLogText();

    StopEngine(*engine);
    // Only the open line's dispense is stored, split into work order and line.
    EXPECT_EQ(Transactions(), (std::vector<std::string>{"1 3 WO 2 7"}));
    EXPECT_EQ(Stock("1"), "797");
    const std::vector<std::string> log = HubroLog();
    EXPECT_TRUE(Contains(log, "HubroS: Check work order status on IJV [1] -> ACTIVE")) << HubroLogText();
    EXPECT_TRUE(Contains(log, "HubroS-IJV: Work order[WO] Line number[1] -> NOTVALID")) << HubroLogText();
    EXPECT_TRUE(Contains(log, "HubroS-IJV: Work order[WO] Line number[2] -> source[HUBRO] record[2] -> VALID"))
        << HubroLogText();
}

TEST_P(DispenseRoadsTest, TankAtItsStopLevelIsRefused) {
    auto engine = StartEngine();
    // The engine has the tank monitor's port words before the reel asks:
    // port 2 EMPTY (0), port 3 OK (level 3 in bits 2-3).
    ASSERT_EQ(bus_.Control("status 8000"), "ok");
    ASSERT_TRUE(WaitFor([&] { return EngineCtl({"status", "8000"}).second == "8000 00000000 00000000 0000000C 00000000\n"; },
                        kStartMs))
        << EngineCtl({"status", "8000"}).second;

    const struct {
        const char* tank;
        const char* result;
        const char* stock;  // afterwards
        const char* line;
    } cases[] = {
        // No level source: the stock less the volume must stay at the minimum or above.
        {"4", "refused-tank", "55", "*-HubroS-ITV: Tank[4] type[LEVEL_NONE] rvolume[10.00] -> NOTVALID"},
        {"5", "done", "50", "t-HubroS-ITV: Tank[5] Level type[LEVEL_NONE] rvolume[10.00] -> VALID"},
        // The tank monitor's discrete level decides.
        {"2", "refused-tank", "400", "i-HubroS-ITV: Tank[2] Level type[LEVEL_DESCRET] vtr[STOP] -> NOTVALID"},
        {"3", "done", "290", "i-HubroS-ITV: Tank[3] Level type[LEVEL_DESCRET] vtr[OK] -> VALID"},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("tank") + c.tank;
        EXPECT_EQ(Dispense(name), name + " " + c.result) << HubroLogText();
    }

    StopEngine(*engine);
    EXPECT_EQ(Transactions(), (std::vector<std::string>{"5 10 WO-1 NA 7", "3 10 WO-1 NA 7"}));
    const std::vector<std::string> log = HubroLog();
    for (const auto& c : cases) {
        EXPECT_EQ(Stock(c.tank), c.stock) << "tank " << c.tank;
        EXPECT_TRUE(Contains(log, c.line)) << c.line << "\n" << HubroLogText();
    }
    EXPECT_TRUE(Contains(log, "VtrS: VTR module at adress [8000], port[2] as FRESH -> c[0] t[D-Level EMPTY pump OFF] -> NOTVALID"))
        << HubroLogText();
}

TEST_P(DispenseRoadsTest, RecordsSpooledWhileTheDatabaseIsAwayAreStoredOnceInOrderWithoutReceipts) {
    auto engine = StartEngine();

    // A stored dispense prints its receipt on the printer module.
    EXPECT_EQ(Dispense("reel"), "reel done") << HubroLogText();
    ASSERT_TRUE(WaitFor([&] { return Receipts() == 1; }, kStartMs)) << ReceiptsText();

    // The database goes away after the checks of the next dispense, while its
    // valve is open: only its record meets the outage.
    ASSERT_EQ(bus_.Control("dispense slow"), "dispense slow started");
    ASSERT_TRUE(WaitFor([&] { return CountContaining(HubroLog(), "HubroS-ITV: Tank[1] Level type[LEVEL_NONE] rvolume[4.00] -> VALID") == 1; },
                        kStartMs))
        << HubroLogText();
    ASSERT_TRUE(db_.GoAway());
    ASSERT_TRUE(WaitFor([&] { return bus_.Control("result slow") != "result slow none"; }, kStartMs));
    // The module is acknowledged: the record is safe in the spool.
    EXPECT_EQ(bus_.Control("result slow"), "result slow done") << HubroLogText();
    // A record arriving meanwhile waits behind it.
    EXPECT_EQ(Dispense("unchecked"), "unchecked done") << HubroLogText();
    const std::string spool = folder_.File("HubroTransactions.spool");
    struct stat info {};
    ASSERT_EQ(::stat(spool.c_str(), &info), 0);
    EXPECT_GT(info.st_size, 0);
    // The service logs from threads of their own: the lines may follow the acknowledgement.
    EXPECT_TRUE(WaitFor([&] { return Contains(HubroLog(), "HubroS-FWT: Database not reachable -> transaction ["); },
                        kStartMs))
        << HubroLogText();
    EXPECT_TRUE(WaitFor(
        [&] { return Contains(HubroLog(), "HubroS-FWT: Transactions wait in the spool -> transaction ["); }, kStartMs))
        << HubroLogText();

    // Back: the replay worker stores both, in the order they came.
    ASSERT_TRUE(db_.ComeBack());
    const std::vector<std::string> expected{"1 10 WO-1 NA 7", "1 4 WO-1 NA 7", "1 2 WO-1 NA "};
    EXPECT_TRUE(WaitFor([&] { return Transactions() == expected; }, kReplayMs)) << HubroLogText();
    EXPECT_TRUE(WaitFor([&] { return ::stat(spool.c_str(), &info) == 0 && info.st_size == 0; }, kStartMs));

    // A later dispense is stored at once and prints; the replayed records
    // printed nothing before it.
    EXPECT_EQ(Dispense("small"), "small done") << HubroLogText();
    EXPECT_TRUE(WaitFor([&] { return Receipts() == 2; }, kStartMs)) << ReceiptsText();

    StopEngine(*engine);
    EXPECT_EQ(Receipts(), 2) << ReceiptsText();
    EXPECT_EQ(Transactions(), (std::vector<std::string>{"1 10 WO-1 NA 7", "1 4 WO-1 NA 7", "1 2 WO-1 NA ",
                                                        "1 1 WO-1 NA 7"}));
    EXPECT_EQ(Stock("1"), "783");
    const std::vector<std::string> log = HubroLog();
    EXPECT_EQ(CountContaining(log, "HubroS-FWT: Database not reachable -> transaction ["), 1u) << HubroLogText();
    EXPECT_EQ(CountContaining(log, "HubroS-FWT: Transactions wait in the spool -> transaction ["), 1u) << HubroLogText();
    EXPECT_EQ(CountContaining(log, "] -> STORED"), 2u) << HubroLogText();
    EXPECT_TRUE(Contains(log, "HubroS-FWT: TransNo[2] replayed from the spool -> no receipt printed")) << HubroLogText();
    EXPECT_TRUE(Contains(log, "HubroS-FWT: TransNo[3] replayed from the spool -> no receipt printed")) << HubroLogText();
}

TEST_P(DispenseRoadsTest, ARecordKeptNowhereIsNotAcknowledgedUntilACopyIsKept) {
    // The spool folder a plain file: with the database away a record is kept nowhere.
    const std::string spoolFolder = folder_.File("spool");
    support_test::WriteFile(spoolFolder, "");
    SetHubro("ForwardTransaction", "SpoolFolder", spoolFolder.c_str());
    auto engine = StartEngine();
    ASSERT_TRUE(db_.GoAway());
    const char* kNotAcknowledged = "-> LOST -> not acknowledged";
    const char* kSentAgain = "HubroS-FWT: Transaction Reel[1] Tank[1] sent again after no acknowledgement";

    // No copy is answered: the reel shows it after its last one.
    EXPECT_EQ(Dispense("unchecked"), "unchecked record-not-acknowledged") << HubroLogText();
    EXPECT_EQ(bus_.Control("record unchecked"), "record unchecked sent 3 ack-ms -1");
    EXPECT_TRUE(WaitFor([&] { return CountContaining(HubroLog(), kNotAcknowledged) == 3; }, kStartMs))
        << HubroLogText();
    EXPECT_EQ(CountContaining(HubroLog(), kSentAgain), 2u) << HubroLogText();

    // The spool back before the module's next copy: that copy is kept and answered.
    ASSERT_EQ(bus_.Control("dispense unchecked5"), "dispense unchecked5 started");
    ASSERT_TRUE(WaitFor([&] { return CountContaining(HubroLog(), kNotAcknowledged) == 4; }, kStartMs))
        << HubroLogText();
    std::filesystem::remove(spoolFolder);
    std::filesystem::create_directory(spoolFolder);
    EXPECT_EQ(hubro_test::EndedAnswer(bus_, "result", "unchecked5"), "unchecked5 done") << HubroLogText();
    EXPECT_EQ(bus_.Control("record unchecked5").rfind("record unchecked5 sent 2 ack-ms ", 0), 0u)
        << bus_.Control("record unchecked5");

    ASSERT_TRUE(db_.ComeBack());
    EXPECT_TRUE(WaitFor([&] { return Transactions() == std::vector<std::string>{"1 5 WO-1 NA "}; }, kReplayMs))
        << HubroLogText();
    StopEngine(*engine);
    EXPECT_EQ(Stock("1"), "795");
    const std::vector<std::string> log = HubroLog();
    EXPECT_EQ(CountContaining(log, kNotAcknowledged), 4u) << HubroLogText();
    EXPECT_EQ(CountContaining(log, kSentAgain), 3u) << HubroLogText();
    EXPECT_EQ(CountContaining(log, "HubroS-FWT: Database not reachable -> transaction ["), 1u) << HubroLogText();
}

TEST_P(DispenseRoadsTest, ANonNumberVolumeIsKeptAsideAndTheNextDispenseIsStored) {
    auto engine = StartEngine();
    // Both records are acknowledged (00 00 04 04): the module does not send
    // the faulty one for ever.
    EXPECT_EQ(Dispense("nan"), "nan done") << HubroLogText();
    EXPECT_EQ(Dispense("reel"), "reel done") << HubroLogText();
    ASSERT_TRUE(WaitFor([&] { return Receipts() == 1; }, kStartMs)) << ReceiptsText();
    StopEngine(*engine);

    // Only the valid one is booked, numbered 1, and printed.
    EXPECT_EQ(Transactions(), (std::vector<std::string>{"1 10 WO-1 NA 7"}));
    EXPECT_EQ(Stock("1"), "790");
    EXPECT_EQ(Receipts(), 1) << ReceiptsText();
    const auto setAside =
        hubro::CTransactionSpool::ReadEntries(folder_.File("HubroTransactions.setaside"));
    ASSERT_EQ(setAside.size(), 1u);
    ASSERT_EQ(setAside[0].record.size(), 59u);
    EXPECT_TRUE(std::isnan(std::bit_cast<float>(platform::ReadLe32(setAside[0].record.data() + 1))));
    EXPECT_TRUE(Contains(HubroLog(), "HubroS-FWT: Transaction [" + setAside[0].id +
                                         "] dispensed volume [nan] not storable -> SET ASIDE in ["))
        << HubroLogText();
}

TEST_P(DispenseRoadsTest, DispenseAfterAnEngineRestartIsStored) {
    auto engine = StartEngine();
    EXPECT_EQ(Dispense("reel"), "reel done") << HubroLogText();
    StopEngine(*engine);
    EXPECT_TRUE(Contains(HubroLog(), " is unloaded")) << HubroLogText();

    // Same bus, same database: the modules are found again and the service
    // holds 0x2999 once more.
    engine = StartEngine("engine2.out", 2);
    const auto [status, output] = EngineCtl({"map", "2999"});
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("MapAddress refused"), std::string::npos) << output;
    EXPECT_EQ(Dispense("again"), "again done") << HubroLogText();
    StopEngine(*engine, "engine2.out");

    EXPECT_EQ(Transactions(), (std::vector<std::string>{"1 10 WO-1 NA 7", "1 10 WO-1 NA 7"}));
    EXPECT_EQ(Stock("1"), "780");
}

TEST_P(DispenseRoadsTest, RecordSpooledBeforeAnEngineRestartIsStoredByTheNextRun) {
    auto engine = StartEngine();
    ASSERT_TRUE(db_.GoAway());
    EXPECT_EQ(Dispense("unchecked"), "unchecked done") << HubroLogText();
    StopEngine(*engine);
    EXPECT_TRUE(Contains(HubroLog(), "HubroS-FWT: Database not reachable -> transaction [")) << HubroLogText();

    ASSERT_TRUE(db_.ComeBack());
    engine = StartEngine("engine2.out", 2);
    EXPECT_TRUE(WaitFor([&] { return Transactions() == std::vector<std::string>{"1 2 WO-1 NA "}; }, kReplayMs))
        << HubroLogText();
    StopEngine(*engine, "engine2.out");

    EXPECT_EQ(Stock("1"), "798");
    const std::vector<std::string> log = HubroLog();
    EXPECT_TRUE(Contains(log, "HubroTransactions.spool] holds transactions -> they are stored when the database answers"))
        << HubroLogText();
    EXPECT_EQ(CountContaining(log, "] -> STORED"), 1u) << HubroLogText();
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, DispenseRoadsTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
