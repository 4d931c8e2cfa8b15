// An engine stopped (SIGTERM) while Hubro.so works on a dispense's record, and
// started again at once as `systemctl restart` does, end to end: the engine
// program with Hubro.so on the simulated bus and a private database (a SQLite
// file or a MariaDB server's). The record in hand is still stored and
// answered by the stopping engine, so the module does not send it again to a
// service that has never seen it: one row, the stock booked once, at most one
// receipt, the reel "done" with its first copy acknowledged (or, where the
// engine left a copy for the reel to send again, the copy after it).
//
// When the stopping engine's answer leaves after the module's wait (the record
// held ModuleWait + 1 s by another client's write lock), the module sends the
// record again, and the restarted engine's service takes that copy for the
// module's repeat of the record its run before stored: still one row and the
// stock booked once; the reel "done", its copy answered by the restarted engine,
// and the service's '*' line says so.
//
// A dealer-system driver gets the record after its answer, from the service's
// forwarding thread: a stop during that forward waits for it and leaves nothing
// owed (the driver has the TransNo once); a kill -9 during it leaves the forward
// begun, and the restarted service hands it to the driver once more.
//
// Where the stop meets the record:
// - its BEGIN waits for the database's write lock, which another connection
//   holds (SQLite: BEGIN IMMEDIATE; the server: the service's named write
//   lock), given back after the stop, well inside StoreTimeLimit, or past the
//   module's wait;
// - as there, with the bus interface unplugged before the callback returns,
//   so that the reply waits for CTS; plugged in again within the reply's
//   2 s wait for it;
// - after the answer, a dealer driver's ForwardTransaction waits for a file
//   the test creates after the stop.
//
// The stop is placed by facts: the callback's log line or the driver's call
// in its report file, and for a held callback a client's bus request, held
// back by the bus the service keeps for the module, that comes back refused:
// the stop has reached the port before the record goes on. A kill during the
// forward comes once the reel has its answer and the driver its call, before the
// driver's own bound could have ended that call ("premise not met" otherwise).
//
// The installation: reel host 1000 (reel 1, tank 1) and its printer module 2000.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engineclient/bus_frame.h"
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
// Under the module's 3 s wait, and long enough for a lock the test gives back
// right after the stop on a loaded machine (the server's lock wait counts in
// whole seconds of what is left).
constexpr int kStoreTimeLimitMs = 2500;
// The other connection's lock, should the test never give it back.
constexpr auto kLockBound = std::chrono::seconds(10);
constexpr auto kLateLockBound = std::chrono::seconds(30);
// The stop refuses the held-back request at once; a bound for a loaded machine.
constexpr int kRefusedMs = 5000;
// Unplugged, the reply waits for CTS at most 2 s from its start: plugged in
// well inside that, once the callback has surely returned.
constexpr auto kPlugAfterTheCallback = std::chrono::milliseconds(500);

// The module tries its record six times, 3 s each: a copy left without its
// answer meets the restarted engine, and shows as a second row.
const std::string kScenario = hubro_test::kOneReelHostScenario + hubro_test::kPrinterModuleScenario + R"(
[Dispense reel]
Module=1000
Point=1
Pin=1234
Job=WO-1
JobCheck=job
TankCheck=bcd
Requested=10.00
Dispensed=10.00
ValveOpenMs=500
Retries=5
)";

enum class Stop {
    LockWait,  // the BEGIN waits for the write lock
    CtsWait,   // as LockWait, the interface unplugged: the reply waits for CTS
    // As LockWait, the lock given back ModuleWait + 1 s after the callback line:
    // the answer leaves after the module's wait.
    LateLockWait,
    Forward,  // after the answer, inside a dealer driver's ForwardTransaction
};

// How the first engine ends.
enum class End {
    Sigterm,  // its stop, as `systemctl restart` asks for it
    Kill,     // kill -9 (a crash): the unit starts it again
};

struct Row {
    const char* name;
    DbKind kind;
    Stop stop;
    End end = End::Sigterm;
};

void PrintTo(const Row& r, std::ostream* out) {
    *out << r.name;
}

const Row kRows[] = {
    {"SigtermWhileTheRecordWaitsForTheWriteLockSqlite", DbKind::Sqlite, Stop::LockWait},
    {"SigtermWhileTheRecordWaitsForTheWriteLockMariaDb", DbKind::MariaDb, Stop::LockWait},
    {"SigtermDuringTheForwardSqlite", DbKind::Sqlite, Stop::Forward},
    {"SigtermDuringTheForwardMariaDb", DbKind::MariaDb, Stop::Forward},
    {"SigtermWhileTheReplyWaitsForCtsSqlite", DbKind::Sqlite, Stop::CtsWait},
    {"SigtermWhileTheReplyWaitsForCtsMariaDb", DbKind::MariaDb, Stop::CtsWait},
    {"SigtermWhileTheRecordIsHeldPastTheModulesWaitSqlite", DbKind::Sqlite, Stop::LateLockWait},
    {"SigtermWhileTheRecordIsHeldPastTheModulesWaitMariaDb", DbKind::MariaDb, Stop::LateLockWait},
    {"KillDuringTheForwardSqlite", DbKind::Sqlite, Stop::Forward, End::Kill},
    {"KillDuringTheForwardMariaDb", DbKind::MariaDb, Stop::Forward, End::Kill},
};

// The modules' wait ([Net] ModuleWait, the default here) and the slack of their next try.
constexpr auto kModuleWait = std::chrono::milliseconds(3000);
constexpr auto kNextTrySlack = std::chrono::milliseconds(1000);

constexpr const char* kDriver = "ulx_slow_forward.so";
// The slow driver's own bound on a forward waiting for the release file.
constexpr auto kDriverHold = std::chrono::milliseconds(60000);
const std::string kDriverHoldEnv = "VANTOR_ULX_TEST_HOLD_MS=" + std::to_string(kDriverHold.count());
// The record's time when the lock holds it past the module's wait, as the repeat
// rule's rows raise it.
constexpr int kLateStoreTimeLimitMs = 12000;

// A client's bus request made while the service keeps the bus for the module
// whose record it works on: it waits for the bus until the stop refuses it.
class HeldBackRequest {
public:
    explicit HeldBackRequest(platform::IEngineLink* link)
        : thread_([this, link] {
              uint8_t request[kRequest12Length];
              BuildRequest12(request, 0x1000, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
              uint8_t replyLength = 0;
              uint8_t reply[256];
              result_ = link->Transact(kRequest12Length, request, &replyLength, reply);
              back_ = true;
          }) {}
    ~HeldBackRequest() { thread_.join(); }
    HeldBackRequest(const HeldBackRequest&) = delete;
    HeldBackRequest& operator=(const HeldBackRequest&) = delete;
    bool Back() const { return back_; }
    bool Refused() const { return back_ && platform::FAILED(result_); }

private:
    std::atomic<bool> back_{false};
    std::atomic<platform::HRESULT> result_{platform::S_OK};
    std::thread thread_;
};

class RestartInsideARecordTest : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_FALSE(bus_.PortsValue().empty())
            << support_test::ReadFile(folder_.File("bussim.out"));
        hubro_test::PrepareHubroFolder(folder_, bus_, "+cfipqstvw", "4000");
        folder_.SetIni("Log", "Flags", "+P");  // the engine's link lines: a reply refused
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        SetHubro("ForwardTransaction", "StoreTimeLimit",
                 std::to_string(GetParam().stop == Stop::LateLockWait ? kLateStoreTimeLimitMs : kStoreTimeLimitMs));
        if (GetParam().stop == Stop::Forward) {
            std::filesystem::copy_file(std::string(ULX_TEST_DRIVER_DIR) + "/" + kDriver,
                                       folder_.File(kDriver));
            SetHubro("ULX", "ULX", kDriver);
        }
        hubro_test::InsertTwoTankRows(db_, "Restart Operator");
        db_.Connect().Execute(
            "INSERT INTO ReceiptTable (PrintID, Reel, SphereNo, Receipt, QAAddress, WinPrint) "
            "VALUES (1, '1', '1', '', '2000', 0)");
    }

    void SetHubro(const char* section, const char* key, const std::string& value) const {
        platform::Ini::WriteString(section, key, value, folder_.File("Hubro.ini"));
    }
    std::unique_ptr<engine_test::ChildProcess> StartEngine(const std::string& output,
                                                           size_t start) const {
        return hubro_test::StartHubroEngine(
            folder_, {"1000 KVNX310", "2000 QA410"},
            {.extraEnv = {"VANTOR_ULX_TEST_LOG=" + dealerCalls_,
                          "VANTOR_ULX_TEST_RELEASE=" + dealerRelease_, kDriverHoldEnv},
             .output = output,
             .serviceStart = start});
    }
    bool Logged(const std::string& text) const {
        return CountContaining(hubro_test::HubroLog(folder_), text) > 0;
    }
    // How often the driver was handed the TransNo.
    size_t ForwardsOf(const std::string& transNo) const {
        return CountContaining(support_test::ReadLines(dealerCalls_), "|ForwardTransaction2|" + transNo + "|");
    }
    std::string Query(const std::string& sql) const { return hubro_test::QueryText(db_, sql); }
    size_t CopiesLeftForTheReel() const { return hubro_test::FramesLeftForTheirModules(folder_); }
    int Receipts() const {
        const std::string answer = bus_.Receipts("2000");
        const size_t at = answer.rfind("--- ");
        return at == std::string::npos ? -1 : std::atoi(answer.c_str() + at + 4);
    }

    // A lock wait longer than the record's time limit: the limit decides.
    vantor::testing::SystemDatabase db_{GetParam().kind, {.lockTimeoutMs = 10000}};
    engine_test::ProgramFolder folder_;
    const std::string dealerCalls_ = folder_.File("dealer-calls.log");
    const std::string dealerRelease_ = folder_.File("dealer-takes-it");
    engine_test::BusSimulator bus_{folder_.Path(), WriteScenario()};
    std::optional<vantor::testing::HeldLock> held_;

private:
    std::string WriteScenario() const {
        const std::string path = folder_.File("restart.ini");
        std::ofstream(path) << kScenario;
        return path;
    }
};

TEST_P(RestartInsideARecordTest, TheRecordInHandIsAnsweredAndStoredOnce) {
    const Row& row = GetParam();
    const bool held = row.stop != Stop::Forward;  // the callback held by the write lock
    const auto began = std::chrono::steady_clock::now();
    auto engine = StartEngine("engine.out", 1);
    auto link = engine_test::ConnectToEngine(folder_, kStartMs);
    ASSERT_TRUE(link);

    if (held) {
        // The service's own writes at its start come first; the dispense's
        // checks only read, so the lock is taken before it begins and the
        // record meets it whenever it comes.
        ASSERT_TRUE(
            WaitFor([&] { return Logged("HubroS-FWT: Stored transaction ids before"); }, kStartMs))
            << hubro_test::HubroLogText(folder_);
        hubro_test::HoldLock(held_, db_,
                             row.kind == DbKind::MariaDb ? hubro_test::Lock::ServerWrite
                                                         : hubro_test::Lock::SqliteWrite,
                             row.stop == Stop::LateLockWait ? kLateLockBound : kLockBound);
    }
    ASSERT_EQ(bus_.Control("dispense reel"), "dispense reel started");
    std::chrono::steady_clock::time_point called;
    auto lastLookWithout = std::chrono::steady_clock::now();
    if (held) {
        ASSERT_TRUE(WaitFor([&] { return Logged("HubroS: cb[Forward transaction]"); }, kStartMs))
            << hubro_test::HubroLogText(folder_);
        called = std::chrono::steady_clock::now();
        ASSERT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions"), "0")
            << "stored before the lock was given back";
        if (row.stop == Stop::CtsWait) {
            ASSERT_EQ(bus_.Control("unplug"), "ok");
        }
    } else {
        ASSERT_TRUE(WaitFor(
            [&] {
                if (support_test::ReadFile(dealerCalls_).find("|ForwardTransaction") != std::string::npos) return true;
                lastLookWithout = std::chrono::steady_clock::now();
                return false;
            },
            kStartMs))
            << hubro_test::HubroLogText(folder_);
    }

    if (row.end == End::Kill) {
        // The reel has its answer (the driver's call came after it) before the kill.
        const std::string answered = hubro_test::EndedAnswer(bus_, "record", "reel");
        ASSERT_TRUE(std::chrono::steady_clock::now() < lastLookWithout + kDriverHold)
            << "premise not met: the driver's own bound could have ended the forward before the kill; " << answered;
        ASSERT_EQ(hubro_test::RecordCopies(answered), 1 + static_cast<int>(CopiesLeftForTheReel()))
            << "premise not met: " << answered << "; copies the engine left for the reel "
            << CopiesLeftForTheReel();
        engine->Signal(SIGKILL);
        // Should the restarted engine forward the record again, its hand-over goes on.
        std::ofstream(dealerRelease_) << "go\n";
    } else if (held) {
        HeldBackRequest request(link.Get());
        engine->Signal(SIGTERM);
        EXPECT_TRUE(WaitFor([&] { return request.Back(); }, kRefusedMs))
            << "the request was not refused";
        EXPECT_TRUE(request.Refused());
        if (row.stop == Stop::LateLockWait) std::this_thread::sleep_until(called + kModuleWait + kNextTrySlack);
        held_->GiveBackNow();
        if (row.stop == Stop::CtsWait) {
            std::this_thread::sleep_for(kPlugAfterTheCallback);
            EXPECT_EQ(bus_.Control("plug"), "ok");
        }
    } else {
        // The record is answered; the stop waits for the forward in hand.
        engine->Signal(SIGTERM);
        std::ofstream(dealerRelease_) << "go\n";
    }
    link.Reset();
    const auto letGo = std::chrono::steady_clock::now();
    const std::optional<int> stopped = engine->WaitExit(kStartMs);
    ASSERT_TRUE(stopped) << "the engine did not end";
    EXPECT_EQ(*stopped, row.end == End::Kill ? 128 + SIGKILL : 0)
        << support_test::ReadFile(folder_.File("engine.out"));
    const double stopMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - letGo).count();

    // Started again at once, as systemctl restart does.
    engine = StartEngine("engine2.out", 2);
    const std::string result = hubro_test::EndedAnswer(bus_, "result", "reel");
    const std::string record = hubro_test::EndedAnswer(bus_, "record", "reel");
    EXPECT_TRUE(
        WaitFor([&] { return hubro_test::SpoolEmpty(folder_); }, hubro_test::kSpoolStoredMs));
    if (row.stop == Stop::Forward) {
        // A forward the kill cut is handed again by the restarted run.
        const size_t forwards = row.end == End::Kill ? 2 : 1;
        EXPECT_TRUE(WaitFor([&] { return ForwardsOf("1") == forwards; }, hubro_test::kSpoolStoredMs))
            << support_test::ReadFile(dealerCalls_);
    }
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine2.out"));
    std::printf("%s: %.1f s, the first engine ended %.0f ms after the record was let go; %s\n",
                row.name,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
                stopMs, record.c_str());

    EXPECT_EQ(result, "reel done") << record;
    // The module sends its record again only when a copy's answer did not
    // reach it in time, or the engine left the copy for it to send again.
    const bool resent = row.stop == Stop::LateLockWait;
    if (resent) {
        // A later copy answered, by the restarted engine: the first one no longer takes any.
        EXPECT_GE(hubro_test::RecordCopies(record), 2) << record;
    } else {
        EXPECT_EQ(hubro_test::RecordCopies(record), 1 + static_cast<int>(CopiesLeftForTheReel()))
            << record << "; copies the engine left for the reel " << CopiesLeftForTheReel();
    }
    EXPECT_EQ(record.find("ack-ms -1"), std::string::npos) << record;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions"), "1")
        << hubro_test::HubroLogText(folder_);
    EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='1'"), "790");
    EXPECT_LE(Receipts(), 1) << bus_.Receipts("2000");
    EXPECT_EQ(CountContaining(hubro_test::HubroLog(folder_),
                              "HubroS-FWT: Transaction Reel[1] Tank[1] sent again after a restart -> repeat "
                              "of TransNo["),
              resent ? 1u : 0u)
        << hubro_test::HubroLogText(folder_);
    // The record was stored while the stop waited, not spooled for later.
    EXPECT_EQ(CountContaining(hubro_test::HubroLog(folder_), "SPOOLED"), 0u)
        << hubro_test::HubroLogText(folder_);
    if (row.stop == Stop::Forward) {
        EXPECT_EQ(ForwardsOf("1"), row.end == End::Kill ? 2U : 1U) << support_test::ReadFile(dealerCalls_);
        EXPECT_EQ(Query("SELECT ForwardState FROM SpooledTransactions"), "done");
        EXPECT_EQ(Logged("HubroS-FWT: TransNo[1] forwarding was cut (a stop or a crash) -> forwarded once more"),
                  row.end == End::Kill);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, RestartInsideARecordTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
