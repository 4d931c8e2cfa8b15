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
// A reply withheld that way is kept for the first reel's resend, which the
// line may hold off past its wait: records of other reels take the line
// first, one of them as long as a second lock lets it wait. The resend is
// still answered from the kept reply, and the dispense stored once.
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
#include <utility>
#include <vector>

#include "engineclient/bus_frame.h"
#include "platform/ini/ini.h"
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
using Reels = std::vector<Reel>;

// Four reels ending within one second.
const Reels kReels = {
    {"reel1", 1000, 1, 1, 1000},
    {"reel2", 1001, 2, 2, 900},
    {"reel3", 1002, 3, 1, 1500},
    {"reel4", 1003, 4, 2, 1900},
};

std::string Scenario(const Reels& reels) {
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
    for (const Reel& r : reels) {
        s += "\n[Dispense " + std::string(r.name) + "]\nModule=" + std::to_string(r.module) +
             "\nPoint=1\nPin=1234\nJob=WO-1\nJobCheck=job\nTankCheck=bcd\nRequested=1.00\nDispensed=1.00\n"
             "ValveOpenMs=" +
             std::to_string(r.valveOpenMs) + "\n";
    }
    return s;
}

// How the engine and the database are held while the reels dispense.
struct Stall {
    // The engine is stopped this long once the first record's answer has
    // begun and the second reel's record is ready; 0: not stopped.
    int stopMs = 0;
    int stopAfterRecordMs = kStopAfterRecordMs;
    // With a stop: a second lock, taken this long after the first record
    // reached the service (0: none) and held secondLockMs; on the server the
    // service's write lock, which every record waits for.
    int secondLockAfterRecordMs = 0;
    int secondLockMs = 0;
};

// One run of the rig: a private database with the installation's rows, the
// program folder with Hubro.so and the engine's link lines, and the simulated
// bus (real timing) with its line record.
class StallRig {
public:
    StallRig(DbKind kind, Reels reels) : kind_(kind), reels_(std::move(reels)) {}

    ::testing::AssertionResult Prepare() {
        if (bus.PortsValue().empty())
            return ::testing::AssertionFailure() << support_test::ReadFile(folder.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder, bus, "+cfipstv", "4000");
        folder.SetIni("Log", "Flags", "+P");  // the engine's link lines: a reply withheld, a kept one used
        folder.OverrideEnvironment(db.ProgramEnvironment());
        hubro_test::InsertTwoTankRows(db, "Stall Operator");
        return ::testing::AssertionSuccess();
    }
    bool Logged(const std::string& text) const { return CountContaining(hubro_test::HubroLog(folder), text) > 0; }
    std::string Query(const std::string& sql) const { return hubro_test::QueryText(db, sql); }
    std::string Evidence() const {
        return "service log:\n" + hubro_test::HubroLogText(folder) + "\nengine log:\n" + folder.Log();
    }

    // The reels dispense, the lock taken as the first valve opens and the
    // engine stopped as `stall` says; returns once every dispense has ended,
    // the spool is stored and the engine and the simulator have ended.
    void Run(const Stall& stall);

    // Every dispense stored once, its stock booked once, no reel done without its row.
    void CheckEveryDispenseStoredOnce() const;

private:
    const DbKind kind_;
    const Reels reels_;

public:
    vantor::testing::SystemDatabase db{kind_};
    engine_test::ProgramFolder folder;
    const std::string record = folder.File("line.rec");
    engine_test::BusSimulator bus{folder.Path(), WriteScenario(),
                                  engine_test::BusOptions{.realTiming = true, .recordFile = record}};
    // What the run left.
    std::vector<std::string> results;  // of each reel, in order
    hubro_test::LineRecordFacts facts;
    std::vector<std::string> engineLog;

private:
    std::string WriteScenario() const {
        const std::string path = folder.File("reels.ini");
        std::ofstream(path) << Scenario(reels_);
        return path;
    }
};

void StallRig::Run(const Stall& stall) {
    auto engine = hubro_test::StartHubroEngine(folder, {"1000 KVNX310", "1001 KVNX310", "1002 KVNX310",
                                                        "1003 KVNX310"});
    auto dispense = [&](const Reel& r) {
        return bus.Control("dispense " + std::string(r.name)) == "dispense " + std::string(r.name) + " started";
    };
    // SQLite: another program's write transaction; the server: tank 1's row,
    // which reels 1 and 3 book, or the service's write lock.
    auto holdALock = [&](std::optional<vantor::testing::HeldLock>& held, hubro_test::Lock serverLock, int ms) {
        hubro_test::HoldLock(held, db, kind_ == DbKind::MariaDb ? serverLock : hubro_test::Lock::SqliteWrite,
                             std::chrono::milliseconds(ms));
    };
    std::optional<vantor::testing::HeldLock> held;
    std::optional<vantor::testing::HeldLock> heldAgain;
    double stoppedMs = 0;
    if (stall.stopMs == 0) {
        for (const Reel& r : reels_) ASSERT_TRUE(dispense(r)) << r.name;
        // The lock is taken as the first valve opens, so that the first record meets it.
        ASSERT_TRUE(WaitFor([&] { return Logged("rvolume[1.00] -> VALID"); }, kStartMs)) << Evidence();
        holdALock(held, hubro_test::Lock::TankRow, kLockMs);
    } else {
        // Reel 1's valve opens, the lock is taken, the others start: reel 1's
        // record comes a second later and waits for the lock (1.4 s) while
        // reel 2's record gets ready.
        ASSERT_TRUE(dispense(reels_[0]));
        ASSERT_TRUE(WaitFor([&] { return Logged("Tank[1] Level type[LEVEL_NONE] rvolume[1.00] -> VALID"); },
                            kStartMs))
            << Evidence();
        holdALock(held, hubro_test::Lock::TankRow, kLockMs);
        for (size_t i = 1; i < reels_.size(); ++i) ASSERT_TRUE(dispense(reels_[i])) << reels_[i].name;
        // Inside that answer, reel 2's record ready: the fill falls silent.
        ASSERT_TRUE(WaitFor([&] { return Logged("HubroS: cb[Forward transaction]"); }, kStartMs)) << Evidence();
        const auto recordCame = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(stall.stopAfterRecordMs));
        const auto stopped = std::chrono::steady_clock::now();
        engine->Signal(SIGSTOP);
        std::this_thread::sleep_for(std::chrono::milliseconds(stall.stopMs));
        engine->Signal(SIGCONT);
        stoppedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopped).count();
        if (stall.secondLockAfterRecordMs > 0) {
            std::this_thread::sleep_until(recordCame + std::chrono::milliseconds(stall.secondLockAfterRecordMs));
            holdALock(heldAgain, hubro_test::Lock::ServerWrite, stall.secondLockMs);
        }
    }

    for (const Reel& r : reels_) results.push_back(hubro_test::EndedAnswer(bus, "result", r.name));
    // How many copies of its record each reel sent: a third means an answer
    // lost twice, which the engine's withholding lines must then explain.
    for (const Reel& r : reels_) std::printf("%s\n", bus.Control(std::string("record ") + r.name).c_str());
    held.reset();
    heldAgain.reset();
    WaitFor([&] { return Query("SELECT COUNT(*) FROM FluidTransactions") == "4" && hubro_test::SpoolEmpty(folder); },
            kReplayMs);
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0);
    ASSERT_TRUE(bus.Quit(5000));
    const engine_test::LineSilence silence =
        engine_test::LongestSilenceBeforeReply(engine_test::ReadBusRecord(record), ADDRESS_DATABASE);
    std::printf("longest silence between a module's last byte and the PC's reply: %.2f ms\n", silence.ms);
    facts = hubro_test::ReadLineFacts(engine_test::ReadBusRecord(record, true));
    std::printf("%s\n", hubro_test::DescribeLineFacts(facts).c_str());
    // Whether the stale fill met a waiting reel's frame depends on the
    // machine: a stop it stretches ends after the frame, and a reel it holds
    // up is not waiting yet. What is checked is the outcome either way.
    if (stall.stopMs > 0) std::printf("the engine was stopped %.1f ms\n", stoppedMs);
    // How often a module got onto the line during an answer, and how often a
    // kept reply answered the asker's resend.
    engineLog = engine_test::LogTexts(folder.File("engine.log"));
    std::printf("replies withheld: %zu, answered from a kept reply: %zu\n", CountContaining(engineLog, "withheld: a"),
                CountContaining(engineLog, "answered with the reply kept for it"));
}

void StallRig::CheckEveryDispenseStoredOnce() const {
    ASSERT_EQ(results.size(), reels_.size());
    for (size_t i = 0; i < reels_.size(); ++i) {
        const Reel& r = reels_[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(results[i], std::string(r.name) + " done") << Evidence();
        EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions WHERE ReelNo='" + std::to_string(r.reel) + "'"), "1")
            << Evidence();
    }
    // Two dispenses of 1.00 l from each tank's 800 l.
    EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='1'"), "798");
    EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='2'"), "798");
}

struct Row {
    const char* name;
    DbKind kind;
    Stall stall;
};

void PrintTo(const Row& r, std::ostream* out) {
    *out << r.name;
}

const Row kRows[] = {
    {"FourReelsEndingInOneSecondSqlite", DbKind::Sqlite, {}},
    {"FourReelsEndingInOneSecondMariaDb", DbKind::MariaDb, {}},
    {"EngineStoppedInsideAStalledAnswerSqlite", DbKind::Sqlite, {.stopMs = 120}},
    {"EngineStoppedInsideAStalledAnswerMariaDb", DbKind::MariaDb, {.stopMs = 120}},
    {"StaleFillOnAWaitingReelsFrameSqlite", DbKind::Sqlite,
     {.stopMs = kStaleFillStopMs, .stopAfterRecordMs = kStaleFillStopAfterRecordMs}},
    {"StaleFillOnAWaitingReelsFrameMariaDb", DbKind::MariaDb,
     {.stopMs = kStaleFillStopMs, .stopAfterRecordMs = kStaleFillStopAfterRecordMs}},
};

class ReelsDuringAStallTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override { ASSERT_TRUE(rig_.Prepare()); }
    StallRig rig_{GetParam().kind, kReels};
};

TEST_P(ReelsDuringAStallTest, EveryDispenseIsStoredOnceAndNoneDoneWithoutItsRow) {
    ASSERT_NO_FATAL_FAILURE(rig_.Run(GetParam().stall));
    rig_.CheckEveryDispenseStoredOnce();
}

INSTANTIATE_TEST_SUITE_P(Rows, ReelsDuringAStallTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The first reel's resend held off by the line. Its answer is withheld as
// above; its record is stored when the first lock goes (1.4 s). Reels 3 and 4
// end their dispenses about 1.6 and 1.9 s after that, a second lock taken
// just before (held 5 s; on the server the service's write lock): they take
// the line before the first reel's resend is due (the simulator's modules
// take it in the order they queued), and the first of them waits for the lock
// as long as its record may (StoreTimeLimit 2.9 s here, under the reels' 3 s;
// on the server the data source's lock wait, 2 s), the other queues behind it
// in the spool. So the resend comes 0.5 to 1.5 s past its wait and 1 s.
const Reels kHeldOffReels = {
    {"reel1", 1000, 1, 1, 1000},
    {"reel2", 1001, 2, 2, 900},
    {"reel3", 1002, 3, 1, 3050},
    {"reel4", 1003, 4, 2, 3350},
};
constexpr Stall kHeldOff{.stopMs = 120, .secondLockAfterRecordMs = 2000, .secondLockMs = 5000};
constexpr int kHeldOffStoreTimeLimitMs = 2900;
constexpr int kModuleWaitMs = 3000;
constexpr int kHeldOffRuns = 3;

// What the line record says of the first reel's record: when each copy ended
// (seconds since bussim started), and whether the PC's answer followed it
// (else another module's frame came first: an answer withheld, or a copy the
// engine left undistributed, whose module then took no answer either).
struct FirstReelCopies {
    std::vector<double> at;
    std::vector<bool> answered;
};

FirstReelCopies CopiesOfTheFirstReel(const hubro_test::LineRecordFacts& facts) {
    FirstReelCopies copies;
    bool afterCopy = false;
    for (const hubro_test::RecordedFrame& f : facts.frames) {
        if (afterCopy) {
            if (f.source == -1 && BusFrame::Address(f.bytes.data()) != ADDRESS_REPLY) continue;
            copies.answered.back() = f.source == -1;
            afterCopy = false;
        }
        if (f.source != 0x1000 || f.bytes.size() != 63 || f.bytes[3] != FRAME_TRANSACTION) continue;
        copies.at.push_back(f.at);
        copies.answered.push_back(false);
        afterCopy = true;
    }
    return copies;
}

class HeldOffResendTest : public ::testing::TestWithParam<DbKind> {};

// Counted only when the run met the premise, read from what it left: the
// engine withheld the first reel's answer (its line, and another module's
// frame after that reel's first copy), and the copy the reel was answered on
// came later than its first copy plus its wait and 1 s (the kept reply's
// life when nothing moves it; 100 ms more, as the first copy's end is a
// little before its distribution began), every copy between them left
// undistributed (no answer after it, one more "not distributed" line each,
// and at most one answer from a kept reply: none was answered from it and
// withheld again). The first dispense is then one row, answered from the
// kept reply.
TEST_P(HeldOffResendTest, TheFirstReelsResendHeldOffByTheLineIsAnsweredFromItsKeptReply) {
    for (int run = 1; run <= kHeldOffRuns; ++run) {
        const auto began = std::chrono::steady_clock::now();
        StallRig rig(GetParam(), kHeldOffReels);
        ASSERT_TRUE(rig.Prepare());
        platform::Ini::WriteString("ForwardTransaction", "StoreTimeLimit", std::to_string(kHeldOffStoreTimeLimitMs),
                                   rig.folder.File("Hubro.ini"));
        ASSERT_NO_FATAL_FAILURE(rig.Run(kHeldOff));
        const FirstReelCopies copies = CopiesOfTheFirstReel(rig.facts);
        const size_t n = copies.at.size();
        const bool withheld = CountContaining(rig.engineLog, "Net: reply to the frame to [2999] withheld") > 0 &&
                              n >= 2 && !copies.answered[0];
        const double lastMs = n < 2 ? 0 : (copies.at.back() - copies.at.front()) * 1000;
        bool betweenLeft = n <= 2 || (CountContaining(rig.engineLog, "not distributed: another frame is being "
                                                                     "distributed") >= n - 1 &&
                                      CountContaining(rig.engineLog, "answered with the reply kept for it") <= 1);
        for (size_t i = 1; i + 1 < n; ++i) betweenLeft = betweenLeft && !copies.answered[i];
        std::printf("run %d (%.0f s): the first reel's copies %zu, its first answer withheld [%s], its last copy %.0f "
                    "ms after the first, the copies between left undistributed [%s]\n",
                    run, std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(), n,
                    withheld ? "yes" : "no", lastMs, betweenLeft ? "yes" : "no");
        if (withheld && betweenLeft && lastMs > kModuleWaitMs + 1000 + 100) {
            rig.CheckEveryDispenseStoredOnce();
            EXPECT_GE(CountContaining(rig.engineLog, "Net: frame to [2999] answered with the reply kept for it"), 1u)
                << rig.Evidence();
            return;
        }
        // The last run's folder is kept with its logs.
        if (run == kHeldOffRuns) FAIL() << "premise not met in " << kHeldOffRuns << " runs";
    }
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, HeldOffResendTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
