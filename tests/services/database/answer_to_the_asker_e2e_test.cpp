// Every answer reaches the module that asked, end to end: the engine program
// with Hubro.so on a simulated bus (real timing) and a private database. While
// the service works on one module's question longer than usual (a stall of the
// database behaviours table: a lock another client holds), a second reel starts
// a dispense whose work order the service refuses. The PC keeps the line with
// its 0xFF fill until its reply, so the second reel asks only after that reply
// and gets its own answers: the first dispense is done and stored once, the
// second is refused and never dispensed. The longest silence the PC left
// between a module's last byte and its reply is printed: past the 50 ms after
// which the modules take the line as let go, the second reel may ask during
// the answer, and the engine then keeps that answer for the first reel's
// resend: the outcome is the same.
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

// One run on a fresh bus, engine and database.
class AskerRun {
public:
    explicit AskerRun(const SlowAnswer& s) : slow_(s), db_(s.kind) {}

    // What went wrong, "" when nothing did; `silenceMs` the longest silence
    // the PC left before a reply (-1 when the run did not get that far).
    std::string Run(double* silenceMs) {
        *silenceMs = -1;
        if (bus_.PortsValue().empty()) return "bussim did not start: " + support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfipqstvw", "4000");
        folder_.SetIni("Log", "Flags", "+P");  // the engine's link lines, for a failure's evidence
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        hubro_test::InsertTwoTankRows(db_, "Line Operator");
        auto engine = hubro_test::StartHubroEngine(folder_, {"1000 KVNX310", "1001 KVNX310"});

        // The lock is taken just before the slow question reaches the service.
        const auto hold = std::chrono::milliseconds(slow_.holdMs);
        if (slow_.slow == Slow::Validation) hubro_test::HoldLock(held_, db_, slow_.lock, hold);
        if (bus_.Control("dispense first") != "dispense first started") return "no dispense first";
        if (slow_.slow == Slow::Record) {
            if (!WaitFor([&] { return Logged("HubroS-ITV: Tank[1] Level type[LEVEL_NONE] rvolume[10.00] -> VALID"); },
                         kStartMs))
                return "the first dispense's valve did not open:\n" + HubroLogText();
            hubro_test::HoldLock(held_, db_, slow_.lock, hold);
        }
        // The service has the question (its log line is written as its callback begins).
        const char* question =
            slow_.slow == Slow::Record ? "HubroS: cb[Forward transaction]" : "HubroS: cb[UserValidation]";
        if (!WaitFor([&] { return Logged(question); }, kStartMs)) return "no question reached the service";
        // The second reel starts while the service still works on the first one's question.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        if (bus_.Control("dispense refused") != "dispense refused started") return "no dispense refused";
        const bool startedInsideTheStall = !held_->Released();

        const std::string first = hubro_test::EndedAnswer(bus_, "result", "first");
        const std::string refused = hubro_test::EndedAnswer(bus_, "result", "refused");
        held_.reset();
        WaitFor([&] { return Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='1'") != "0" &&
                             hubro_test::SpoolEmpty(folder_); },
                kReplayMs);
        engine->Signal(SIGTERM);
        const std::optional<int> exit = engine->WaitExit(kStartMs);
        if (!bus_.Quit(5000)) return "bussim did not end";
        const engine_test::LineSilence silence =
            engine_test::LongestSilenceBeforeReply(engine_test::ReadBusRecord(record_), ADDRESS_DATABASE);
        *silenceMs = silence.ms;
        std::printf("longest silence between a module's last byte and the PC's reply: %.2f ms\n", silence.ms);

        std::string failures;
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) failures += what + "\n";
        };
        check(startedInsideTheStall, "the lock was given back before the second reel started");
        check(first == "first done", first);
        check(refused == "refused refused-job", refused);
        check(exit == 0, "the engine did not end by itself, or not with 0");
        // One dispense, one row, the stock booked once; the refused work order never dispensed.
        check(Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='1'") == "1", "reel 1's rows are not 1");
        check(Query("SELECT Stock FROM Fluid WHERE TankNo='1'") == "790", "tank 1's stock is not 790");
        check(Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='2'") == "0", "reel 2 has a row");
        check(Query("SELECT Stock FROM Fluid WHERE TankNo='2'") == "800", "tank 2's stock is not 800");
        // A silence longer than the line's 50 ms let the second reel onto the
        // line during the answer: told, not a failure, as long as each reel
        // got its own answers.
        if (silence.ms > kLongestSilenceMs)
            std::printf("the second reel could take the line during the answer:\n%s", silence.around.c_str());
        if (!failures.empty()) failures += "service log:\n" + HubroLogText();
        return failures;
    }

private:
    bool Logged(const std::string& text) const { return CountContaining(hubro_test::HubroLog(folder_), text) == 1; }
    std::string HubroLogText() const { return hubro_test::HubroLogText(folder_); }
    std::string Query(const std::string& sql) const { return hubro_test::QueryText(db_, sql); }

    const SlowAnswer slow_;
    vantor::testing::SystemDatabase db_;
    engine_test::ProgramFolder folder_;
    const std::string record_ = folder_.File("line.rec");
    engine_test::BusSimulator bus_{folder_.Path(), WriteScenario(folder_),
                                   engine_test::BusOptions{.realTiming = true, .recordFile = record_}};
    std::optional<vantor::testing::HeldLock> held_;
};

class AnswerToTheAskerTest : public ::testing::TestWithParam<SlowAnswer> {};

// Runs once: a loaded machine may keep the engine from its fill for longer
// than the line's 50 ms, and the second reel then gets onto the line during
// the answer; the engine withholds that answer and gives it to the first
// reel's resend, so the run still holds in full. A failed run keeps its
// folder, bus record and rows (the run is still alive when it fails).
TEST_P(AnswerToTheAskerTest, ASecondReelStartedDuringASlowAnswerGetsItsOwnAnswers) {
    AskerRun run(GetParam());
    double silenceMs = -1;
    const std::string failure = run.Run(&silenceMs);
    if (!failure.empty()) ADD_FAILURE() << failure;
}

INSTANTIATE_TEST_SUITE_P(SlowAnswers, AnswerToTheAskerTest, ::testing::ValuesIn(kSlowAnswers),
                         [](const ::testing::TestParamInfo<SlowAnswer>& info) { return std::string(info.param.name); });

}  // namespace
