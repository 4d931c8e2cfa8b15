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

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>

#include "engineclient/bus_frame.h"
#include "tests/engine/app/engine_process.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/services/database/hubro_e2e_run.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using engine_test::WaitFor;
using support_test::CountContaining;
using vantor::testing::DbKind;

constexpr int kStartMs = hubro_test::kEngineStartMs;
constexpr int kReplayMs = hubro_test::kSpoolStoredMs;
constexpr double kLongestSilenceMs = 50;

const std::string kScenario = hubro_test::kTwoReelHostsScenario + R"(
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
    Validation,  // its PIN check
    Record,      // its record
};

struct SlowAnswer {
    const char* name;
    DbKind kind;
    Slow slow;
    hubro_test::Lock lock;  // another client's, which makes it slow
    // How long the lock is held: from just before the PIN check, or from the
    // valve's opening (1 s before the record).
    int holdMs;
};

void PrintTo(const SlowAnswer& s, std::ostream* out) {
    *out << s.name;
}

const SlowAnswer kSlowAnswers[] = {
    {"SlowPinCheck", DbKind::MariaDb, Slow::Validation, hubro_test::Lock::UserTableWrite, 800},
    {"SlowRecordOnTheServer", DbKind::MariaDb, Slow::Record, hubro_test::Lock::TankRow, 3500},
    {"SlowRecordOnSqlite", DbKind::Sqlite, Slow::Record, hubro_test::Lock::SqliteWrite, 3500},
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
        hubro_test::InsertTwoTankRows(db_, "Line Operator");
    }

    std::vector<std::string> HubroLog() const { return hubro_test::HubroLog(folder_); }
    std::string HubroLogText() const { return hubro_test::HubroLogText(folder_); }
    std::string Ended(const std::string& name) const { return hubro_test::Ended(bus_, "result", name); }
    std::string Query(const std::string& sql) const { return hubro_test::QueryText(db_, sql); }

    vantor::testing::SystemDatabase db_{GetParam().kind};
    engine_test::ProgramFolder folder_;
    const std::string record_ = folder_.File("line.rec");
    engine_test::BusSimulator bus_{folder_.Path(), WriteScenario(folder_),
                                   engine_test::BusOptions{.realTiming = true, .recordFile = record_}};
    std::optional<vantor::testing::HeldLock> held_;
};

TEST_P(AnswerToTheAskerTest, ASecondReelStartedDuringASlowAnswerGetsItsOwnAnswers) {
    const SlowAnswer& s = GetParam();
    auto engine = hubro_test::StartHubroEngine(folder_, {"1000 KVNX310", "1001 KVNX310"});
    ASSERT_TRUE(engine);

    // The lock is taken just before the slow question reaches the service.
    const auto hold = std::chrono::milliseconds(s.holdMs);
    if (s.slow == Slow::Validation) hubro_test::HoldLock(held_, db_, s.lock, hold);
    ASSERT_EQ(bus_.Control("dispense first"), "dispense first started");
    if (s.slow == Slow::Record) {
        ASSERT_TRUE(WaitFor(
            [&] { return CountContaining(HubroLog(), "HubroS-ITV: Tank[1] Level type[LEVEL_NONE] rvolume[10.00] -> VALID") == 1; },
            kStartMs))
            << HubroLogText();
        hubro_test::HoldLock(held_, db_, s.lock, hold);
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

    EXPECT_TRUE(WaitFor([&] { return Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='1'") != "0" &&
                                   hubro_test::SpoolEmpty(folder_); },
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
