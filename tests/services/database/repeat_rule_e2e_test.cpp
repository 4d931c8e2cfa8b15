// Which copy of a dispense's record is stored, end to end: the engine program
// with Hubro.so on a simulated bus and a private database (a SQLite file or a
// MariaDB server's). Two real dispenses with the same bytes, each answered in
// time, are two rows; a record whose answer came after the module's 3 s wait,
// because another client held the tank's row, is repeated by the module and
// stored once, also when it waits in the spool meanwhile.
//
// The other client's lock is taken before the dispense begins (the checks of the
// dispense only read), not when the service's log shows the tank check: that
// log is written by a low-priority thread, which a loaded machine may leave
// behind the record itself. It is given back on a fact, the module's reply
// wait and a second after the log shows the record's callback, so that the
// answer is late however long the dispense took; a line the log thread
// writes late only lengthens the hold.
//
// The simulated module claims the line only after 50 ms of silence, as a
// module reading the line by its receive states does, so that its repeat
// mostly follows the late answer instead of landing inside the service's call.
//
// The installation: reel host 1000 (reel 1, tank 1).

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/ini/ini.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/held_lock.h"
#include "tests/services/database/hubro_e2e_run.h"
#include "tests/services/database/hubro_program_folder.h"
#include "tests/services/database/line_record.h"

namespace {

using engine_test::WaitFor;
using support_test::CountContaining;
using vantor::testing::DbKind;

constexpr int kStartMs = hubro_test::kEngineStartMs;
constexpr int kReplayMs = hubro_test::kSpoolStoredMs;
// The silence a module's receive states ask for after a 0xFF or a frame to a module.
constexpr int kClaimGapMs = 50;
// The reel's wait for the answer to its record (the scenario's default), and
// the other client's lock, should the test never give it back.
constexpr auto kModuleReplyWait = std::chrono::milliseconds(3000);
constexpr auto kLockBound = std::chrono::seconds(60);

// A dispense of reel 1 by the operator for WO-1, 1.00 l: every one has the same bytes.
std::string SameBytesDispense(const std::string& name) {
    return "\n[Dispense " + name + R"(]
Module=1000
Point=1
Pin=1234
Job=WO-1
JobCheck=job
TankCheck=bcd
Requested=1.00
Dispensed=1.00
ValveOpenMs=600
)";
}

const std::string kScenario =
    hubro_test::kOneReelHostScenario + SameBytesDispense("first") + SameBytesDispense("second");

// The tank's row, held from before the first dispense (its checks only read) by
// another client, is given back:
enum class Release {
    NotHeld,
    // the module's reply wait and a second after the record's callback line is read
    AfterTheModulesWait,
    // once the record waits in the spool
    WhenSpooled,
};

struct Row {
    const char* name;
    DbKind kind;
    Release release;
    int storeTimeLimitMs;  // [ForwardTransaction] StoreTimeLimit
    bool secondDispense;   // the same dispense again once the first is done
    const char* rows;
    const char* stock;
};

void PrintTo(const Row& r, std::ostream* out) {
    *out << r.name;
}

const Row kRows[] = {
    {"TwoDispensesEachAnsweredInTimeSqlite", DbKind::Sqlite, Release::NotHeld, 1500, true, "2", "798"},
    {"TwoDispensesEachAnsweredInTimeMariaDb", DbKind::MariaDb, Release::NotHeld, 1500, true, "2", "798"},
    // The record waits for the row past the module's wait, within the row's lock
    // wait (10 s) and the record's time limit: answered late, repeated, stored once.
    {"AnswerLateTheRepeatIsStoredOnceSqlite", DbKind::Sqlite, Release::AfterTheModulesWait, 12000, false, "1", "799"},
    {"AnswerLateTheRepeatIsStoredOnceMariaDb", DbKind::MariaDb, Release::AfterTheModulesWait, 12000, false, "1",
     "799"},
    // The record's time runs out first: spooled, repeated, stored after the lock.
    {"RepeatOfACopyWaitingInTheSpoolSqlite", DbKind::Sqlite, Release::WhenSpooled, 5000, false, "1", "799"},
    {"RepeatOfACopyWaitingInTheSpoolMariaDb", DbKind::MariaDb, Release::WhenSpooled, 5000, false, "1", "799"},
};

std::string WriteScenario(const engine_test::ProgramFolder& folder) {
    const std::string path = folder.File("repeats.ini");
    std::ofstream(path) << kScenario;
    return path;
}

class RepeatRuleTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty())
            << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfistv", "4000");
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        platform::Ini::WriteString("ForwardTransaction", "StoreTimeLimit",
                                   std::to_string(GetParam().storeTimeLimitMs),
                                   folder_.File("Hubro.ini"));
        // Tank 2 has no reel here; its row is not used.
        hubro_test::InsertTwoTankRows(db_, "Repeat Operator");
    }

    std::vector<std::string> HubroLog() const { return hubro_test::HubroLog(folder_); }
    std::string HubroLogText() const { return hubro_test::HubroLogText(folder_); }
    std::string Ended(const std::string& what, const std::string& name) const {
        return hubro_test::EndedAnswer(bus_, what, name);
    }
    std::string Query(const std::string& sql) const { return hubro_test::QueryText(db_, sql); }
    bool SpoolEmpty() const { return hubro_test::SpoolEmpty(folder_); }

    // A lock wait longer than any row's.
    vantor::testing::SystemDatabase db_{GetParam().kind, {.lockTimeoutMs = 10000}};
    engine_test::ProgramFolder folder_;
    engine_test::BusSimulator bus_{
        folder_.Path(),
        WriteScenario(folder_),
        {.realTiming = false, .recordFile = "", .claimGapMs = kClaimGapMs}};
};

TEST_P(RepeatRuleTest, EachDispenseIsOneRow) {
    const Row& r = GetParam();
    auto engine = folder_.StartEngine();
    ASSERT_TRUE(engine->Started());
    ASSERT_TRUE(WaitFor(
        [&] { return CountContaining(HubroLog(), "HubroS: The connection string") > 0; }, kStartMs))
        << folder_.Log();

    std::optional<vantor::testing::HeldLock> held;
    if (r.release != Release::NotHeld) {
        // The service's own writes at its start (the ids of stored records it
        // forgets) come before it answers the modules: they are done first.
        ASSERT_TRUE(WaitFor(
            [&] { return CountContaining(HubroLog(), "HubroS-FWT: Stored transaction ids before") > 0; },
            kStartMs))
            << HubroLogText();
        // Taken before the dispense, so that the record meets it whenever it comes.
        hubro_test::HoldLock(held, db_,
                             r.kind == DbKind::MariaDb ? hubro_test::Lock::TankRow
                                                       : hubro_test::Lock::SqliteWrite,
                             kLockBound);
    }
    ASSERT_EQ(bus_.Control("dispense first"), "dispense first started");
    switch (r.release) {
        case Release::NotHeld:
            break;
        case Release::AfterTheModulesWait:
            ASSERT_TRUE(WaitFor(
                [&] { return CountContaining(HubroLog(), "HubroS: cb[Forward transaction]") > 0; },
                kStartMs))
                << HubroLogText();
            std::this_thread::sleep_for(kModuleReplyWait + std::chrono::seconds(1));
            held->GiveBackNow();
            break;
        case Release::WhenSpooled:
            // The record's time ran out: it waits in the spool, its module answered.
            EXPECT_TRUE(WaitFor([&] { return !SpoolEmpty(); }, static_cast<int>(kLockBound.count() * 1000)))
                << HubroLogText();
            held->GiveBackNow();
            break;
    }
    EXPECT_EQ(Ended("result", "first"), "first done") << HubroLogText();
    const std::string record = Ended("record", "first");
    if (r.secondDispense) {
        ASSERT_EQ(bus_.Control("dispense second"), "dispense second started");
        EXPECT_EQ(Ended("result", "second"), "second done") << HubroLogText();
    }
    held.reset();

    EXPECT_TRUE(WaitFor(
        [&] { return Query("SELECT COUNT(*) FROM FluidTransactions") == r.rows && SpoolEmpty(); },
        kReplayMs))
        << record << "\n"
        << HubroLogText();
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));

    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions"), r.rows) << record << "\n"
                                                                       << HubroLogText();
    EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='1'"), r.stock);
    if (r.release != Release::NotHeld) {
        // The module did repeat its record, and the repeat was told apart: by
        // the service, or by the engine, which keeps a repeat that comes while
        // the service still works on the record from the service (it comes
        // there when the engine's fill bytes leave the line silent longer than
        // the module's claim gap, as a loaded machine may) and answers it with
        // the record's own answer.
        ASSERT_NE(record.find(" sent "), std::string::npos) << record;
        EXPECT_GE(hubro_test::RecordCopies(record), 2) << record;
        const size_t toldByTheService =
            CountContaining(HubroLog(), "repeated by the module -> not stored again");
        const size_t keptByTheEngine = CountContaining(
            folder_.LogTexts(),
            "Net: frame to [2999] not distributed: another frame is being distributed");
        EXPECT_GE(toldByTheService + keptByTheEngine, 1U) << HubroLogText() << folder_.Log();
    } else {
        EXPECT_EQ(CountContaining(HubroLog(), "same bytes as TransNo[1]"), 1U) << HubroLogText();
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RepeatRuleTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

// A dealer-system driver slow to take a forward (the suite's ulx_slow_forward.so,
// which holds each ForwardTransaction until the test's release file exists, at
// most the bound the test gives it) never holds a module's answer nor the bus: the records are answered
// once stored and forwarded after, in TransNo order, each once. Reel A's record
// is forwarded first; while the driver holds it, reel B's record is stored and
// answered, a third reel host's PIN question is answered, and a work-order
// question only the driver accepts waits for that one call, ahead of the forwards
// queued behind it. With Validation=1 a record whose work order only the driver
// accepts does not wait for the forward in hand past its time: it is spooled,
// answered, and stored, printed and forwarded after that forward.
//
// The premise, that all this came while the driver held A's forward, is read from
// the facts: the release file is made only after the reels ended and the question
// came, and before the driver's own bound could end the call (from the last look at
// its log that did not show the call yet).
//
// The installation: reel hosts 1000 (reel 1, tank 1), 1001 (reel 2, tank 2) and
// 1002 (reel 3, tank 1), a printer module 2000 with a receipt for reel 2.

const std::string kSlowDealerScenario = hubro_test::kTwoReelHostsScenario + hubro_test::kPrinterModuleScenario + R"(
[Module third reel host]
Type=KVNX310
Address=1002
Status=text
Sphere=1
Points=1
Point1.Tank=1
Point1.Reel=3

[Dispense a]
Module=1000
Point=1
Pin=1234
Job=WO-1
JobCheck=job
TankCheck=bcd
Requested=1.00
Dispensed=1.00
ValveOpenMs=300

[Dispense b]
Module=1001
Point=1
Pin=1234
Job=WO-1
JobCheck=job
TankCheck=bcd
Requested=2.00
Dispensed=2.00
ValveOpenMs=300

[Dispense pin]
Module=1002
Point=1
Pin=1234
JobCheck=none
TankCheck=none
Requested=3.00
Dispensed=3.00
ValveOpenMs=300

[Dispense dealerjob]
Module=1002
Point=1
Pin=
Job=DLR-7
JobCheck=job
TankCheck=none
Requested=4.00
Dispensed=4.00
ValveOpenMs=300

[Dispense dealerrecord]
Module=1001
Point=1
Pin=1234
Job=DLR-7
JobCheck=none
TankCheck=none
Requested=5.00
Dispensed=5.00
ValveOpenMs=300
)";

struct SlowDealerRow {
    const char* name;
    DbKind kind;
    bool validation;  // [ForwardTransaction] Validation=1, the record's job only the driver's
};

void PrintTo(const SlowDealerRow& r, std::ostream* out) {
    *out << r.name;
}

const SlowDealerRow kSlowDealerRows[] = {
    {"TheDriversForwardComesAfterTheAnswersSqlite", DbKind::Sqlite, false},
    {"TheDriversForwardComesAfterTheAnswersMariaDb", DbKind::MariaDb, false},
    {"ARecordsWorkOrderCheckDoesNotWaitForTheForwardSqlite", DbKind::Sqlite, true},
    {"ARecordsWorkOrderCheckDoesNotWaitForTheForwardMariaDb", DbKind::MariaDb, true},
};

constexpr const char* kSlowDriver = "ulx_slow_forward.so";
// The slow driver's own bound on a forward waiting for the release file.
constexpr auto kDriverHold = std::chrono::milliseconds(60000);
const std::string kDriverHoldEnv = "VANTOR_ULX_TEST_HOLD_MS=" + std::to_string(kDriverHold.count());

class SlowDealerTest : public ::testing::TestWithParam<SlowDealerRow> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty()) << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfipstv", "4000");
        folder_.SetIni("Log", "Flags", "+P");  // the engine's link lines: a copy left for its module
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        const std::string ini = folder_.File("Hubro.ini");
        if (GetParam().validation) platform::Ini::WriteString("ForwardTransaction", "Validation", "1", ini);
        std::filesystem::copy_file(std::string(ULX_TEST_DRIVER_DIR) + "/" + kSlowDriver, folder_.File(kSlowDriver));
        platform::Ini::WriteString("ULX", "ULX", kSlowDriver, ini);
        hubro_test::InsertTwoTankRows(db_, "Dealer Operator");
        db_.Connect().Execute(
            "INSERT INTO ReceiptTable (PrintID, Reel, SphereNo, Receipt, QAAddress, WinPrint) "
            "VALUES (1, '2', '1', '', '2000', 0)");
    }

    std::string HubroLogText() const { return hubro_test::HubroLogText(folder_); }
    std::string Calls() const { return support_test::ReadFile(calls_); }
    // The TransNo of each forward in the driver's log, in the order they came,
    // blank-separated; a work-order question as "?JOB".
    std::string DriverCalls() const {
        std::string out;
        std::istringstream in(Calls());
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            std::istringstream fields(line);
            for (std::string t; std::getline(fields, t, '|');) f.push_back(t);
            if (f.size() > 2 && f[1] == "ForwardTransaction2") out += (out.empty() ? "" : " ") + f[2];
            if (f.size() > 2 && f[1] == "IsJobnoValid") out += (out.empty() ? "?" : " ?") + f[2];
        }
        return out;
    }
    size_t Logged(const std::string& text) const { return CountContaining(hubro_test::HubroLog(folder_), text); }
    std::string Query(const std::string& sql) const { return hubro_test::QueryText(db_, sql); }
    // The copies of its record a dispense sent, and when its acknowledgement came.
    std::string Record(const std::string& name) const { return hubro_test::EndedAnswer(bus_, "record", name); }
    std::string Result(const std::string& name) const { return hubro_test::EndedAnswer(bus_, "result", name); }
    int Receipts() const {
        const std::string answer = bus_.Receipts("2000");
        const size_t at = answer.rfind("--- ");
        return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 4);
    }

    vantor::testing::SystemDatabase db_{GetParam().kind};
    engine_test::ProgramFolder folder_;
    const std::string calls_ = folder_.File("dealer-calls.log");
    const std::string release_ = folder_.File("dealer-takes-it");
    engine_test::BusSimulator bus_{folder_.Path(), [this] {
                                       const std::string path = folder_.File("dealer.ini");
                                       std::ofstream(path) << kSlowDealerScenario;
                                       return path;
                                   }()};
};

TEST_P(SlowDealerTest, EachDispenseIsOneRowAndTheForwardsComeAfterInOrder) {
    const SlowDealerRow& row = GetParam();
    auto engine = hubro_test::StartHubroEngine(
        folder_, {"1000 KVNX310", "1001 KVNX310", "1002 KVNX310", "2000 QA410"},
        {.extraEnv = {"VANTOR_ULX_TEST_LOG=" + calls_, "VANTOR_ULX_TEST_RELEASE=" + release_, kDriverHoldEnv}});
    ASSERT_TRUE(WaitFor([&] { return Logged("HubroS-FWT: Run [") > 0; }, kStartMs)) << HubroLogText();

    ASSERT_EQ(bus_.Control("dispense a"), "dispense a started");
    // The driver has A's forward: the last look without it bounds when the call began.
    auto lastLookWithout = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor(
        [&] {
            if (Calls().find("|ForwardTransaction2|") != std::string::npos) return true;
            lastLookWithout = std::chrono::steady_clock::now();
            return false;
        },
        kStartMs))
        << HubroLogText();
    const auto callEndsByItselfAt = lastLookWithout + kDriverHold;
    EXPECT_EQ(Result("a"), "a done");

    if (!row.validation) {
        ASSERT_EQ(bus_.Control("dispense b"), "dispense b started");
        ASSERT_EQ(bus_.Control("dispense pin"), "dispense pin started");
        EXPECT_EQ(Result("b"), "b done") << HubroLogText();
        EXPECT_EQ(Result("pin"), "pin done") << HubroLogText();
        // A question only the driver answers, while A's forward is in hand and B's and
        // the PIN dispense's wait behind it.
        ASSERT_EQ(bus_.Control("dispense dealerjob"), "dispense dealerjob started");
        ASSERT_TRUE(WaitFor(
            [&] { return Logged("Ulx: [ulx_slow_forward.so] IsJobnoValid waits for the driver's call in hand") > 0; },
            kStartMs))
            << HubroLogText();
    } else {
        ASSERT_EQ(bus_.Control("dispense dealerrecord"), "dispense dealerrecord started");
        EXPECT_EQ(Result("dealerrecord"), "dealerrecord done") << HubroLogText();
    }
    const bool premise = std::chrono::steady_clock::now() < callEndsByItselfAt;
    std::ofstream(release_) << "go\n";
    ASSERT_TRUE(premise) << "premise not met: the driver's own bound could have ended A's forward first\n"
                         << HubroLogText();

    if (!row.validation) {
        EXPECT_EQ(Result("dealerjob"), "dealerjob done") << HubroLogText();
    }
    const std::string expectedRows = row.validation ? "2" : "4";
    EXPECT_TRUE(WaitFor(
        [&] {
            return Query("SELECT COUNT(*) FROM FluidTransactions") == expectedRows && hubro_test::SpoolEmpty(folder_) &&
                   Calls().find(row.validation ? "|2|" : "|4|") != std::string::npos && Receipts() == 1;
        },
        hubro_test::kSpoolStoredMs))
        << HubroLogText();
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));

    // Every record answered at its first copy the engine took up (one it left
    // for its module is sent again), each dispense one row, its stock booked once.
    int copiesAgain = 0;
    std::string records;
    for (const char* name : row.validation ? std::vector<const char*>{"a", "dealerrecord"}
                                           : std::vector<const char*>{"a", "b", "pin", "dealerjob"}) {
        const std::string record = Record(name);
        EXPECT_EQ(record.find(std::string(name) + " sent "), 0U) << record;
        copiesAgain += std::max(hubro_test::RecordCopies(record), 1) - 1;
        records += record + "\n";
    }
    EXPECT_LE(copiesAgain, static_cast<int>(hubro_test::FramesLeftForTheirModules(folder_)))
        << records << "copies the engine left for their modules " << hubro_test::FramesLeftForTheirModules(folder_);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions"), expectedRows);
    if (row.validation) {
        EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='1'"), "799");
        EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='2'"), "795");
        // The record's check gave up on the busy driver within the record's time; the
        // replay asked it once the forward was done, and stored, printed and forwarded it.
        EXPECT_EQ(Logged("HubroS-FWT: JobNo[DLR-7] t[Double check of jobno not done: a dealer-system driver was "
                         "busy past the time left] -> NOT STORED"),
                  1U)
            << HubroLogText();
        EXPECT_EQ(Logged("SPOOLED"), 1U) << HubroLogText();
        EXPECT_EQ(DriverCalls(), "1 ?DLR-7 2") << Calls();
        EXPECT_EQ(Receipts(), 1) << bus_.Receipts("2000");
    } else {
        EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='1'"), "792");
        EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='2'"), "798");
        // The question went before the forwards queued behind the one in hand.
        EXPECT_EQ(DriverCalls(), "1 ?DLR-7 2 3 4") << Calls();
        EXPECT_EQ(Receipts(), 1) << bus_.Receipts("2000");
        // The third reel host asked for its PIN once: answered within its wait.
        ASSERT_TRUE(bus_.Quit(kStartMs));
        size_t pinQuestions = 0;
        for (const hubro_test::RecordedFrame& f :
             hubro_test::ReadLineFacts(engine_test::ReadBusRecord(folder_.File("bussim.record"), true)).frames) {
            if (f.source == 0x1002 && f.bytes.size() > BusFrame::kCommand && f.bytes[BusFrame::kKind] == FRAME_REQUEST &&
                f.bytes[BusFrame::kCommand] == CMD_VALIDATE_USER)
                ++pinQuestions;
        }
        EXPECT_EQ(pinQuestions, 1U);
    }
    EXPECT_EQ(Logged("repeated by the module"), 0U) << HubroLogText();
}

INSTANTIATE_TEST_SUITE_P(Rows, SlowDealerTest, ::testing::ValuesIn(kSlowDealerRows),
                         [](const ::testing::TestParamInfo<SlowDealerRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
