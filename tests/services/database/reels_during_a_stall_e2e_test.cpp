// Reels that end their dispenses together while the database stalls, end to
// end: the engine program with Hubro.so on the simulated bus (real timing)
// and a private database. Another client holds the write lock 1.4 s from
// just before the first record, so the first record's answer is slow while
// the others are ready; when the PC's fill falls silent (a loaded machine, or
// here the engine stopped 120 ms by SIGSTOP inside that answer) the next reel
// takes the line and sends its record inside the answer. Every dispense must
// still be stored once, its stock booked once, and no reel end "done" without
// its row.
//
// Stopped for 58 ms instead, the engine resumes while that reel's frame (its
// status frame after the valve closed, or its record) is on the line: the 0xFF
// fill it then writes for the 0xFF it finds (the stale fill) lands on the
// frame's bytes. As on a real line, every station hears the AND of the two,
// which is the frame's own byte, so the engine and the modules take it alike.
//
// The installation: reel hosts 1000 and 1002 on tank 1, 1001 and 1003 on
// tank 2 (reels 1 to 4).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engineclient/bus_frame.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/services/database/hubro_e2e_run.h"
#include "tests/services/database/hubro_program_folder.h"
#include "tests/services/database/line_record.h"

namespace {

using engine_test::WaitFor;
using support_test::CountContaining;
using vantor::testing::DbKind;

constexpr int kStartMs = hubro_test::kEngineStartMs;
constexpr int kReplayMs = hubro_test::kSpoolStoredMs;
// From the first valve's opening: its second of dispensing, then the 1.4 s
// stall of its record.
constexpr int kLockMs = 1000 + 1400;
// The engine is stopped this long after reel 1's record reached the service
// (it waits at least a second for the lock), when reel 2, started as reel 1's
// valve opened, has its record ready.
constexpr int kStopAfterRecordMs = 300;
// A stop after which the engine resumes inside the frame a waiting reel sends
// once the fill has been silent for 50 ms: a text status frame (29 bytes, 15 ms
// on the line) or its record (63 bytes, 33 ms). It comes later in the stalled
// answer, when a loaded machine has surely let reel 2 end its dispense.
constexpr int kStaleFillStopMs = 58;
constexpr int kStaleFillStopAfterRecordMs = 700;

struct Reel {
    const char* name;
    int module;
    int reel;
    int tank;
    int valveOpenMs;  // all start together: each ends this long after
};

// Four reels ending within one second.
const Reel kReels[] = {
    {"reel1", 1000, 1, 1, 1000},
    {"reel2", 1001, 2, 2, 900},
    {"reel3", 1002, 3, 1, 1500},
    {"reel4", 1003, 4, 2, 1900},
};

std::string Scenario() {
    std::string s = hubro_test::kTwoReelHostsScenario + R"(
[Module third reel host]
Type=KVNX310
Address=1002
Status=text
Sphere=1
Points=1
Point1.Tank=1
Point1.Reel=3

[Module fourth reel host]
Type=KVNX310
Address=1003
Status=text
Sphere=1
Points=1
Point1.Tank=2
Point1.Reel=4
)";
    for (const Reel& r : kReels) {
        s += "\n[Dispense " + std::string(r.name) + "]\nModule=" + std::to_string(r.module) +
             "\nPoint=1\nPin=1234\nJob=WO-1\nJobCheck=job\nTankCheck=bcd\nRequested=1.00\nDispensed=1.00\n"
             "ValveOpenMs=" +
             std::to_string(r.valveOpenMs) + "\n";
    }
    return s;
}

struct Row {
    const char* name;
    DbKind kind;
    // The engine is stopped this long once the first record's answer has
    // begun and the second reel's record is ready; 0: not stopped.
    int stopMs;
    int stopAfterRecordMs = kStopAfterRecordMs;
};

void PrintTo(const Row& r, std::ostream* out) {
    *out << r.name;
}

const Row kRows[] = {
    {"FourReelsEndingInOneSecondSqlite", DbKind::Sqlite, 0},
    {"FourReelsEndingInOneSecondMariaDb", DbKind::MariaDb, 0},
    {"EngineStoppedInsideAStalledAnswerSqlite", DbKind::Sqlite, 120},
    {"EngineStoppedInsideAStalledAnswerMariaDb", DbKind::MariaDb, 120},
    {"StaleFillOnAWaitingReelsFrameSqlite", DbKind::Sqlite, kStaleFillStopMs, kStaleFillStopAfterRecordMs},
    {"StaleFillOnAWaitingReelsFrameMariaDb", DbKind::MariaDb, kStaleFillStopMs, kStaleFillStopAfterRecordMs},
};

class ReelsDuringAStallTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty()) << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfipstv", "4000");
        folder_.SetIni("Log", "Flags", "+P");  // the engine's link lines: a reply withheld, a kept one used
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        hubro_test::InsertTwoTankRows(db_, "Stall Operator");
    }
    bool Logged(const std::string& text) const { return CountContaining(hubro_test::HubroLog(folder_), text) > 0; }
    std::string Query(const std::string& sql) const { return hubro_test::QueryText(db_, sql); }
    std::string Evidence() const {
        return "service log:\n" + hubro_test::HubroLogText(folder_) + "\nengine log:\n" + folder_.Log();
    }

    vantor::testing::SystemDatabase db_{GetParam().kind};
    engine_test::ProgramFolder folder_;
    const std::string record_ = folder_.File("line.rec");
    engine_test::BusSimulator bus_{folder_.Path(), WriteScenario(),
                                   engine_test::BusOptions{.realTiming = true, .recordFile = record_}};

private:
    std::string WriteScenario() const {
        const std::string path = folder_.File("reels.ini");
        std::ofstream(path) << Scenario();
        return path;
    }
};

TEST_P(ReelsDuringAStallTest, EveryDispenseIsStoredOnceAndNoneDoneWithoutItsRow) {
    const Row& row = GetParam();
    auto engine = hubro_test::StartHubroEngine(folder_, {"1000 KVNX310", "1001 KVNX310", "1002 KVNX310",
                                                         "1003 KVNX310"});
    auto dispense = [&](const Reel& r) {
        return bus_.Control("dispense " + std::string(r.name)) == "dispense " + std::string(r.name) + " started";
    };
    auto holdTheWriteLock = [&](std::optional<vantor::testing::HeldLock>& held) {
        // SQLite: another program's write transaction; the server: tank 1's
        // row, which reels 1 and 3 book.
        hubro_test::HoldLock(held, db_, row.kind == DbKind::MariaDb ? hubro_test::Lock::TankRow
                                                                    : hubro_test::Lock::SqliteWrite,
                             std::chrono::milliseconds(kLockMs));
    };
    std::optional<vantor::testing::HeldLock> held;
    double stoppedMs = 0;
    if (row.stopMs == 0) {
        for (const Reel& r : kReels) ASSERT_TRUE(dispense(r)) << r.name;
        // The lock is taken as the first valve opens, so that the first record meets it.
        ASSERT_TRUE(WaitFor([&] { return Logged("rvolume[1.00] -> VALID"); }, kStartMs)) << Evidence();
        holdTheWriteLock(held);
    } else {
        // Reel 1's valve opens, the lock is taken, the others start: reel 1's
        // record comes a second later and waits for the lock (1.4 s) while
        // reel 2's record gets ready.
        ASSERT_TRUE(dispense(kReels[0]));
        ASSERT_TRUE(WaitFor([&] { return Logged("Tank[1] Level type[LEVEL_NONE] rvolume[1.00] -> VALID"); },
                            kStartMs))
            << Evidence();
        holdTheWriteLock(held);
        for (size_t i = 1; i < std::size(kReels); ++i) ASSERT_TRUE(dispense(kReels[i])) << kReels[i].name;
        // Inside that answer, reel 2's record ready: the fill falls silent.
        ASSERT_TRUE(WaitFor([&] { return Logged("HubroS: cb[Forward transaction]"); }, kStartMs)) << Evidence();
        std::this_thread::sleep_for(std::chrono::milliseconds(row.stopAfterRecordMs));
        const auto stopped = std::chrono::steady_clock::now();
        engine->Signal(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(row.stopMs));
        engine->Signal(SIGCONT);
        stoppedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopped).count();
    }

    std::vector<std::string> results;
    for (const Reel& r : kReels) results.push_back(hubro_test::EndedAnswer(bus_, "result", r.name));
    // How many copies of its record each reel sent: a third means an answer
    // lost twice, which the engine's withholding lines must then explain.
    for (const Reel& r : kReels) std::printf("%s\n", bus_.Control(std::string("record ") + r.name).c_str());
    held.reset();
    WaitFor([&] { return Query("SELECT COUNT(*) FROM FluidTransactions") == "4" && hubro_test::SpoolEmpty(folder_); },
            kReplayMs);
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
    ASSERT_TRUE(bus_.Quit(5000));
    const engine_test::LineSilence silence =
        engine_test::LongestSilenceBeforeReply(engine_test::ReadBusRecord(record_), ADDRESS_DATABASE);
    std::printf("longest silence between a module's last byte and the PC's reply: %.2f ms\n", silence.ms);
    const hubro_test::LineRecordFacts facts = hubro_test::ReadLineFacts(engine_test::ReadBusRecord(record_, true));
    std::printf("%s\n", hubro_test::DescribeLineFacts(facts).c_str());
    // Whether the stale fill met a waiting reel's frame depends on the
    // machine: a stop it stretches ends after the frame, and a reel it holds
    // up is not waiting yet. What is checked is the outcome either way.
    if (row.stopMs > 0) std::printf("the engine was stopped %.1f ms\n", stoppedMs);
    // How often a module got onto the line during an answer, and how often a
    // kept reply answered the asker's resend.
    const std::vector<std::string> engineLog = engine_test::LogTexts(folder_.File("engine.log"));
    std::printf("replies withheld: %zu, answered from a kept reply: %zu\n",
                CountContaining(engineLog, "withheld: a"),
                CountContaining(engineLog, "answered with the reply kept for it"));

    for (size_t i = 0; i < std::size(kReels); ++i) {
        const Reel& r = kReels[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(results[i], std::string(r.name) + " done") << Evidence();
        EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='" + std::to_string(r.reel) + "'"), "1")
            << Evidence();
    }
    // Two dispenses of 1.00 l from each tank's 800 l.
    EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='1'"), "798");
    EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='2'"), "798");
}

INSTANTIATE_TEST_SUITE_P(Rows, ReelsDuringAStallTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
