// A reel's record that falls into the engine's detection burst, end to end:
// the engine program with Hubro.so on a private SQLite database, its port on
// a pseudo-terminal line that the test drives as the reel (the simulator's
// line with no module of its own: it echoes the PC's bytes, keeps CTS and
// records every byte). The record's bytes written 5 ms after the PC's 0xFE
// are taken as burst answers, the first two as address 0x2999, where the
// service's sink is mapped with keep-allocation. The engine asks that address
// nothing, so nothing answers the record within the reel's wait (a type
// request there reached the service, whose answer to any frame it does not
// know is the record's acknowledgement); the copy the reel sends after its
// wait is stored once.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>

#include "engineclient/bus_frame.h"
#include "platform/sync/thread.h"
#include "sim/simulator.h"
#include "tests/engine/app/engine_process.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/services/database/hubro_e2e_run.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

using Clock = std::chrono::steady_clock;
using engine_test::WaitFor;
using support_test::CountContaining;
using vantor::testing::DbKind;

constexpr int kStartMs = hubro_test::kEngineStartMs;
// The reel's wait for its record's acknowledgement (the modules' default).
constexpr auto kModuleWait = std::chrono::seconds(3);
constexpr auto kRecordAfterTheBurst = std::chrono::milliseconds(5);
// A burst ends with 60 ms of silence: a record later than this is a frame.
constexpr int64_t kBurstSilenceNs = 60'000'000;
// Status requests every 1.5 s, a detection every 6 s: one falls due soon
// after the start, the next not before the reel's copy.
constexpr const char* kStatusTimes = "VANTOR_TEST_STATUS_TIME_DIVISOR=10";

const std::vector<uint8_t> kStatusRequest{0xDF, 0x00, 0x04, 0xE3};
const std::vector<uint8_t> kAck(kRecordAck.begin(), kRecordAck.end());

// What the PC put on the line, in order: a detection burst (its 0xFE between
// frames), or a whole frame (its first byte's time).
struct PcEvent {
    int64_t ns = 0;
    Clock::time_point seen;  // when the line's thread told of it
    bool burst = false;
    std::vector<uint8_t> frame;
};

// What the line carried, one byte a line, for a failed run's evidence.
void WriteLine(const std::vector<sim::LineByte>& line, const std::string& file) {
    std::ofstream out(file);
    for (const sim::LineByte& b : line) {
        char text[64];
        std::snprintf(text, sizeof text, "%.6f %02X %d\n", static_cast<double>(b.ns) / 1e9, b.byte, b.source);
        out << text;
    }
}

class RecordInABurstTest : public ::testing::Test {
protected:
    void SetUp() override {
        line_.SetByteObserver([this](const sim::LineByte& b) { OnLineByte(b); });
        const std::string pty = line_.OpenPty(folder_.File("cts"));
        line_.Start();
        hubro_test::PrepareHubroFolder(folder_, pty + ";cts=" + folder_.File("cts"), "+cfipqstvw", "4000");
        // The engine's mappings ('c') show when the service's sink is in place;
        // its detection ('p') what the burst gave.
        folder_.SetIni("Log", "Flags", "+cp");
        folder_.OverrideEnvironment(db_.ProgramEnvironment());
        hubro_test::InsertTwoTankRows(db_, "Burst Operator");
    }
    void TearDown() override {
        if (::testing::Test::HasFailure()) WriteLine(line_.Recording(), folder_.File("line.log"));
        line_.Stop();
    }

    // The first of the PC's events from `from` on that `pred` holds for: its
    // place (nullopt after the time).
    template <class Pred>
    std::optional<size_t> NextEvent(size_t from, Pred pred, std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        std::optional<size_t> found;
        changed_.wait_for(lock, timeout, [&] {
            for (size_t i = from; i < events_.size(); ++i)
                if (pred(events_[i])) {
                    found = i;
                    return true;
                }
            return false;
        });
        return found;
    }
    size_t EventCount() {
        std::lock_guard lock(mutex_);
        return events_.size();
    }
    std::vector<PcEvent> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::string Query(const std::string& sql) const { return hubro_test::QueryText(db_, sql); }

    vantor::testing::SystemDatabase db_{DbKind::Sqlite};
    engine_test::ProgramFolder folder_;
    sim::CSimulator line_{sim::SimTiming::Real()};

private:
    // On the line's thread.
    void OnLineByte(const sim::LineByte& b) {
        if (b.source != sim::kSourcePc) return;
        std::lock_guard lock(mutex_);
        if (frame_.frame.empty()) {
            if (b.byte == 0xFE) events_.push_back({b.ns, Clock::now(), true, {}});
            if (b.byte >= 0xF0) {
                changed_.notify_all();
                return;
            }
            frame_.ns = b.ns;
            frame_.seen = Clock::now();
        }
        frame_.frame.push_back(b.byte);
        if (frame_.frame.size() > 3 && frame_.frame.size() == frame_.frame[BusFrame::kLength]) {
            events_.push_back(frame_);
            frame_ = {};
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<PcEvent> events_;
    PcEvent frame_;
};

TEST_F(RecordInABurstTest, NothingAnswersTheRecordInTheBurstAndItsCopyIsStoredOnce) {
    const auto began = Clock::now();
    auto engine = hubro_test::StartHubroEngine(folder_, {}, {.extraEnv = {kStatusTimes}});
    ASSERT_TRUE(WaitFor([&] { return folder_.Log().find("address[2999] aFlags[00000001]") != std::string::npos; },
                        kStartMs))
        << "the service's sink was not mapped";

    sim::DispenseSpec spec;
    spec.requested = spec.dispensed = 10.0;
    // The user as the service's PIN check answers for PIN 1234 (employee 7).
    const std::vector<uint8_t> record = sim::TransactionRecord(spec, 7, 1, 1, 1);
    // The reel's record 5 ms after the PC's next 0xFE. Its thread runs
    // real-time, as the line's own does: a loaded machine must not move the
    // record out of the burst.
    const size_t from = EventCount();
    std::optional<size_t> burst;
    Clock::time_point sent;
    std::thread reel([&] {
        platform::RaiseToRealtime();
        burst = NextEvent(from, [](const PcEvent& e) { return e.burst; }, std::chrono::seconds(10));
        if (!burst) return;
        std::this_thread::sleep_until(Events()[*burst].seen + kRecordAfterTheBurst);
        line_.InjectRaw(record);
        sent = Clock::now();
    });
    reel.join();
    ASSERT_TRUE(burst) << "no detection burst";

    // Nothing answers the record within the reel's wait, nor until its copy
    // goes, which it sends after the wait on a quiet line: just after a
    // status request, the PC's only other traffic until the next detection.
    std::this_thread::sleep_until(sent + kModuleWait);
    const std::optional<size_t> request = NextEvent(
        EventCount(), [](const PcEvent& e) { return e.frame == kStatusRequest; }, std::chrono::seconds(5));
    ASSERT_TRUE(request) << "no status request";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<PcEvent> beforeTheCopy = Events();
    const std::vector<sim::LineByte> heard = line_.Recording();
    const std::string storedBeforeTheCopy = Query("SELECT COUNT(*) FROM FluidTransactions");
    line_.InjectRaw(record);

    const int64_t burstNs = beforeTheCopy[*burst].ns;
    int64_t recordNs = -1;
    for (const sim::LineByte& b : heard)
        if (b.source == sim::kSourcePhantom && b.ns > burstNs) {
            recordNs = b.ns;
            break;
        }
    ASSERT_GE(recordNs, 0) << "the record is not on the line";
    ASSERT_LT(recordNs - burstNs, kBurstSilenceNs)
        << "the record came " << (recordNs - burstNs) / 1000000 << " ms after the 0xFE: after the burst";
    std::vector<int64_t> acknowledged;
    for (const PcEvent& e : beforeTheCopy)
        if (e.ns > recordNs && e.frame == kAck) acknowledged.push_back(e.ns - recordNs);
    EXPECT_TRUE(acknowledged.empty()) << "00 00 04 04 went " << acknowledged.front() / 1000000
                                      << " ms after the record, before its copy";
    EXPECT_EQ(CountContaining(engine_test::LogTexts(folder_.File("engine.log")),
                              "Old PNP: [2999] is mapped on this engine: not examined"),
              1u);
    EXPECT_EQ(CountContaining(hubro_test::HubroLog(folder_), "cb[Unknown callback]"), 0u)
        << "the engine asked the service's address for a type";
    EXPECT_EQ(storedBeforeTheCopy, "0");

    const size_t beforeCopy = beforeTheCopy.size();
    EXPECT_TRUE(NextEvent(
        beforeCopy, [](const PcEvent& e) { return e.frame == kAck; },
        std::chrono::duration_cast<std::chrono::milliseconds>(kModuleWait)))
        << "the copy was not acknowledged within the reel's wait";
    EXPECT_TRUE(WaitFor([&] { return Query("SELECT COUNT(*) FROM FluidTransactions") == "1"; }, 5000))
        << hubro_test::HubroLogText(folder_);
    EXPECT_EQ(Query("SELECT Stock FROM Fluid WHERE TankNo='1'"), "790");

    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << support_test::ReadFile(folder_.File("engine.out"));
    EXPECT_EQ(Query("SELECT COUNT(*) FROM FluidTransactions"), "1") << hubro_test::HubroLogText(folder_);
    std::printf("the run took %.1f s\n", std::chrono::duration<double>(Clock::now() - began).count());
}

}  // namespace
