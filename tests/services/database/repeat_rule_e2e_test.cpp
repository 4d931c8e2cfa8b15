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

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <thread>

#include "platform/ini/ini.h"
#include "tests/engine/app/engine_process.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/held_lock.h"
#include "tests/services/database/hubro_e2e_run.h"
#include "tests/services/database/hubro_program_folder.h"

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
        EXPECT_GE(std::atoi(record.c_str() + record.find(" sent ") + 6), 2) << record;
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

}  // namespace
