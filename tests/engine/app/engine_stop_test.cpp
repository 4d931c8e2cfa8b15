// SIGTERM ends the real engine within a few seconds whatever the bus does:
// with the bus alive, with the line gone before or after any module was
// found, with 256 modules, and with clients' calls in flight. Each stop must
// end within 10 s (a bound that catches a hang, not a speed figure) with the
// log's unload line last.

#include <gtest/gtest.h>
#include <signal.h>

#include <optional>
#include <string>
#include <vector>

#include "engine_process.h"

namespace {

using engine_test::AskDiscovery;
using engine_test::BusSimulator;
using engine_test::ProgramFolder;
using engine_test::WaitFor;
using support_test::ReadLines;

constexpr int kStartMs = 20000;
constexpr int kStopBoundMs = 10000;

// A scenario whose only module never answers: nothing is ever found.
std::string WriteSilentScenario(const ProgramFolder& folder) {
    const std::string path = folder.File("silent.ini");
    support_test::WriteFile(
        path, "[Bus]\nTiming=real\n\n[Module mute]\nType=KVNX310\nAddress=1000\nSilent=1\n");
    return path;
}

std::string WriteScenario256(const ProgramFolder& folder) {
    const std::string path = folder.File("bus256.ini");
    support_test::WriteFile(path, engine_test::Scenario256Text());
    return path;
}

class EngineStopTest : public ::testing::Test {
protected:
    // bussim on the scenario (demo when empty) and the engine on it; the
    // status engine's periods a tenth of their length, so that it asks the bus
    // every 1.5 s.
    // withCts false: the bare pseudo-terminal, a line without CTS (which
    // reads as always high).
    void Start(const std::string& scenario = "", bool withCts = true) {
        bus_ = std::make_unique<BusSimulator>(folder_.Path(), scenario);
        ASSERT_FALSE(bus_->PortsValue().empty()) << bus_->Output();
        const std::string ports = bus_->PortsValue();
        folder_.SetIni("Net", "Port", "com3");
        folder_.SetIni("Ports", "COM3", withCts ? ports : ports.substr(0, ports.find(';')));
        folder_.SetIni("Net", "BroadcastPort", std::to_string(discovery_));
        folder_.SetIni("Log", "MaxLines", "5000");
        engine_ = folder_.StartEngine({"VANTOR_TEST_STATUS_TIME_DIVISOR=10"});
        ASSERT_TRUE(WaitFor([&] { return !AskDiscovery(discovery_, 100).empty(); }, kStartMs))
            << folder_.Log() << support_test::ReadFile(folder_.File("engine.out"));
    }

    // The modules the engine lists, -1 when enginectl fails.
    int Listed() const {
        const auto [status, out] = folder_.EngineCtl({"list"}, 5000);
        if (status != 0) return -1;
        int lines = 0;
        for (char c : out) lines += c == '\n';
        return lines;
    }

    void ExpectStopsInTime() {
        engine_->Signal(SIGTERM);
        const std::optional<int> status = engine_->WaitExit(kStopBoundMs);
        ASSERT_TRUE(status) << "still running " << kStopBoundMs << " ms after SIGTERM\n"
                            << folder_.Log();
        EXPECT_EQ(*status, 0) << support_test::ReadFile(folder_.File("engine.out"));
        const std::vector<std::string> log = folder_.LogTexts();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), ".-" + folder_.File("engine") + " is unloaded") << folder_.Log();
    }

    ProgramFolder folder_;
    uint16_t discovery_ = engine_test::FreeUdpPort();
    std::unique_ptr<BusSimulator> bus_;
    std::unique_ptr<engine_test::ChildProcess> engine_;
};

TEST_F(EngineStopTest, WithTheBusAlive) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Listed() >= 6; }, kStartMs)) << folder_.Log();
    ExpectStopsInTime();
}

// The far end of a pseudo-terminal without CTS closed before the engine found
// anything; the status engine goes on asking the bus until the stop.
TEST_F(EngineStopTest, WithTheLineGoneBeforeAnyModuleWasFound) {
    Start(WriteSilentScenario(folder_), false);
    bus_->Kill();
    ::sleep(3);
    EXPECT_EQ(Listed(), 0);
    ExpectStopsInTime();
}

TEST_F(EngineStopTest, WithTheLineGoneAfterTheModulesWereFound) {
    Start();
    ASSERT_TRUE(WaitFor([&] { return Listed() >= 6; }, kStartMs)) << folder_.Log();
    bus_->Kill();
    ::sleep(3);
    ExpectStopsInTime();
}

TEST_F(EngineStopTest, WithTwoHundredFiftySixModules) {
    Start(WriteScenario256(folder_));
    ASSERT_TRUE(WaitFor([&] { return Listed() >= 200; }, 60000)) << Listed();
    ExpectStopsInTime();
}

// A client in another process works on a module's request without end
// (holding the distribution with it), and a second client's request waits
// for the bus meanwhile: the stop ends both calls.
TEST_F(EngineStopTest, WithClientCallsInFlight) {
    Start();
    const std::string sinkOut = folder_.File("sink.out");
    engine_test::ChildProcess sink(
        {std::string(VANTOR_DIST_DIR) + "/enginectl", "map", "2999", "--flags", "keep", "--delay",
         "60000", "--answer", "00 00 08 00 00 00 00"},
        folder_.Environment(), sinkOut);
    ASSERT_TRUE(
        WaitFor([&] { return support_test::Contains(ReadLines(sinkOut), "mapped 2999 flags 1"); },
                kStartMs))
        << support_test::ReadFile(sinkOut);
    ASSERT_EQ(bus_->Control("dispense reel1"), "dispense reel1 started");
    ASSERT_TRUE(WaitFor([&] { return ReadLines(sinkOut).size() >= 2; }, kStartMs))
        << support_test::ReadFile(sinkOut);

    const std::string sendOut = folder_.File("send.out");
    engine_test::ChildProcess send(
        {std::string(VANTOR_DIST_DIR) + "/enginectl", "send", "1000", "0802", "15", "0"},
        folder_.Environment(), sendOut);
    ::usleep(500000);
    ASSERT_FALSE(send.WaitExit(0))
        << "the request should wait for the bus: " << support_test::ReadFile(sendOut);

    ExpectStopsInTime();
    // The waiting request failed rather than hanging on.
    const std::optional<int> sent = send.WaitExit(kStopBoundMs);
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, 1);
    // The sink's client still sleeps in its call; it is killed at the end.
}

}  // namespace
