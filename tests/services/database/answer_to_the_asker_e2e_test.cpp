// Every answer reaches the module that asked, end to end: the engine program
// with Hubro.so on a simulated bus (real timing) and a private database. While
// the service works on one module's question longer than usual (a stall of the
// database behaviours table: a lock another client holds), a second reel starts
// a dispense whose work order the service refuses. The PC keeps the line with
// its 0xFF fill until its reply, so the second reel asks only after that reply
// and gets its own answers: the first dispense is done and stored once, the
// second is refused and never dispensed. The longest silence the PC left
// between a module's last byte and its reply is printed and stays under the
// 50 ms after which the modules take the line as let go.
//
// The installation: reel host 1000 (reel 1, tank 1) and reel host 1001
// (reel 2, tank 2).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include "engineclient/bus_frame.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/held_lock.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;
using support_test::CountContaining;
using vantor::testing::DbKind;

constexpr int kStartMs = 20000;
// The replay worker tries the spool every 5 s.
constexpr int kReplayMs = 40000;
constexpr double kLongestSilenceMs = 50;

constexpr char kScenario[] = R"(
[Bus]
Timing=real
ComPort=1

[Module reel host]
Type=KVNX310
Address=1000
Status=text
Sphere=1
Points=1
Point1.Tank=1
Point1.Reel=1

[Module second reel host]
Type=KVNX310
Address=1001
Status=text
Sphere=1
Points=1
Point1.Tank=2
Point1.Reel=2

[Dispense first]
Module=1000
Point=1
Pin=1234
Job=WO-1
JobCheck=job
TankCheck=bcd
Requested=10.00
Dispensed=10.00
ValveOpenMs=1000

[Dispense refused]
Module=1001
Point=1
Pin=1234
Job=WO-BAD
JobCheck=job
TankCheck=bcd
Requested=1.00
Dispensed=1.00
ValveOpenMs=300
)";

// Which of the first dispense's answers is slow, and how.
enum class Slow {
    Validation,  // its PIN check: another client holds LOCK TABLES User WRITE
    Record,      // its record: another connection holds the tank's row, or SQLite's write lock
};

struct SlowAnswer {
    const char* name;
    DbKind kind;
    Slow slow;
    // How long the lock is held: from just before the PIN check, or from the
    // valve's opening (1 s before the record).
    int holdMs;
};

void PrintTo(const SlowAnswer& s, std::ostream* out) {
    *out << s.name;
}

const SlowAnswer kSlowAnswers[] = {
    {"SlowPinCheck", DbKind::MariaDb, Slow::Validation, 800},
    {"SlowRecordOnTheServer", DbKind::MariaDb, Slow::Record, 3500},
    {"SlowRecordOnSqlite", DbKind::Sqlite, Slow::Record, 3500},
};

std::string WriteScenario(const engine_test::ProgramFolder& folder) {
    const std::string path = folder.File("asker.ini");
    std::ofstream(path) << kScenario;
    return path;
}

class AnswerToTheAskerTest : public ::testing::TestWithParam<SlowAnswer> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty()) << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfipqstvw", "4000");
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        auto db = db_.Connect();
        db.Execute("INSERT INTO User (Name, Pin, EmployeNumber, Rights, EmployeNumberUlx) "
                   "VALUES ('Line Operator', '1234', '7', 'ABCDEFGH', '')");
        db.Execute("INSERT INTO JobNumber (JobNo, LineNo, PartNo, AllocVol, DispVol, Status) "
                   "VALUES ('WO-1', '1', 'OIL-1', 100, 0, 0)");
        for (const char* tank : {"1", "2"}) {
            db.Execute("INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, Stock, Min, Reorder, Max, "
                       "TankType, NumericUpdate, VTRAddress, VTRPort, SolenoidDelay, MessageFlag, "
                       "SupplierID, TankUnit, TankScale, DispenseUnit) "
                       "VALUES (?, 'Oil', ?, 800, 50, 100, 1000, '000', -1, '', '', 5, '', '', 'l', 1, 'l')",
                       {tank, std::string("OIL-") + tank});
        }
    }

    std::unique_ptr<engine_test::ChildProcess> StartEngine() {
        auto engine = folder_.StartEngine();
        EXPECT_TRUE(engine->Started());
        EXPECT_TRUE(WaitFor([&] { return CountContaining(HubroLog(), "HubroS: The connection string") > 0; },
                            kStartMs))
            << folder_.Log();
        EXPECT_TRUE(WaitFor(
            [&] {
                const std::string list = folder_.EngineCtl({"list"}, kStartMs).second;
                return list.find("1000 KVNX310") != std::string::npos &&
                       list.find("1001 KVNX310") != std::string::npos;
            },
            kStartMs));
        return engine;
    }

    void HoldLock(const SlowAnswer& s) {
        const auto hold = std::chrono::milliseconds(s.holdMs);
        if (s.slow == Slow::Validation) {
            held_.emplace(db_.ConnectionText(), std::vector<std::string>{"LOCK TABLES User WRITE"},
                          std::vector<std::string>{"UNLOCK TABLES"}, hold);
        } else if (s.kind == DbKind::MariaDb) {
            held_.emplace(db_.ConnectionText(),
                          std::vector<std::string>{"BEGIN", "SELECT Stock FROM Fluid WHERE TankNo='1' FOR UPDATE"},
                          std::vector<std::string>{"ROLLBACK"}, hold);
        } else {
            held_.emplace(db_.ConnectionText(), std::vector<std::string>{"BEGIN IMMEDIATE"},
                          std::vector<std::string>{"ROLLBACK"}, hold);
        }
    }

    std::vector<std::string> HubroLog() const { return engine_test::LogTexts(folder_.File("hubro.log")); }
    std::string HubroLogText() const { return support_test::ReadFile(folder_.File("hubro.log")); }
    std::string Ended(const std::string& name) const {
        std::string answer;
        WaitFor(
            [&] {
                answer = bus_.Control("result " + name);
                return answer != "result " + name + " none";
            },
            60000);
        return answer.substr(std::string("result ").size());
    }
    std::string Query(const std::string& sql) const {
        try {
            return db_.Connect().QueryValue(sql);
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    bool SpoolEmpty() const {
        struct stat info {};
        const std::string spool = folder_.File("HubroTransactions.spool");
        return ::stat(spool.c_str(), &info) != 0 || info.st_size == 0;
    }

    vantor::testing::SystemDatabase db_{GetParam().kind};
    engine_test::ProgramFolder folder_;
    const std::string record_ = folder_.File("line.rec");
    engine_test::BusSimulator bus_{folder_.Path(), WriteScenario(folder_),
                                   engine_test::BusOptions{.realTiming = true, .recordFile = record_}};
    std::optional<vantor::testing::HeldLock> held_;
};

TEST_P(AnswerToTheAskerTest, ASecondReelStartedDuringASlowAnswerGetsItsOwnAnswers) {
    const SlowAnswer& s = GetParam();
    auto engine = StartEngine();
    ASSERT_TRUE(engine);

    // The lock is taken just before the slow question reaches the service.
    if (s.slow == Slow::Validation) HoldLock(s);
    ASSERT_EQ(bus_.Control("dispense first"), "dispense first started");
    if (s.slow == Slow::Record) {
        ASSERT_TRUE(WaitFor(
            [&] { return CountContaining(HubroLog(), "HubroS-ITV: Tank[1] Level type[LEVEL_NONE] rvolume[10.00] -> VALID") == 1; },
            kStartMs))
            << HubroLogText();
        HoldLock(s);
    }
    // The service has the question (its log line is written as its callback begins).
    const char* question = s.slow == Slow::Record ? "HubroS: cb[Forward transaction]" : "HubroS: cb[UserValidation]";
    ASSERT_TRUE(WaitFor([&] { return CountContaining(HubroLog(), question) == 1; }, kStartMs)) << HubroLogText();
    // The second reel starts while the service still works on the first one's question.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    ASSERT_EQ(bus_.Control("dispense refused"), "dispense refused started");
    const bool startedInsideTheStall = !held_->Released();

    const std::string first = Ended("first");
    const std::string refused = Ended("refused");
    held_.reset();
    EXPECT_TRUE(startedInsideTheStall) << "the lock was given back before the second reel started";
    EXPECT_EQ(first, "first done") << HubroLogText();
    EXPECT_EQ(refused, "refused refused-job") << HubroLogText();

    EXPECT_TRUE(WaitFor([&] { return Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='1'") != "0" && SpoolEmpty(); },
                        kReplayMs))
        << HubroLogText();
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));
    ASSERT_TRUE(bus_.Quit(5000));

    // One dispense, one row, the stock booked once; the refused work order never dispensed.
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='1'"), "1") << HubroLogText();
    EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='1'"), "790");
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='2'"), "0") << HubroLogText();
    EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='2'"), "800");

    const double silenceMs =
        engine_test::LongestSilenceBeforeReplyMs(engine_test::ReadBusRecord(record_), ADDRESS_DATABASE);
    std::printf("longest silence between a module's last byte and the PC's reply: %.2f ms\n", silenceMs);
    EXPECT_GE(silenceMs, 0);
    EXPECT_LE(silenceMs, kLongestSilenceMs);
}

INSTANTIATE_TEST_SUITE_P(SlowAnswers, AnswerToTheAskerTest, ::testing::ValuesIn(kSlowAnswers),
                         [](const ::testing::TestParamInfo<SlowAnswer>& info) { return std::string(info.param.name); });

}  // namespace
