// The serial port against the bus simulator: module replies and faults, old-style
// detection, and the pseudo-terminal with its CTS channel in real timing.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "engine/link/com_bus_port.h"
#include "engineclient/bus_frame.h"
#include "link_test_support.h"
#include "platform/serial/socket_pair_line.h"
#include "platform/time/clock.h"
#include "sim/simulator.h"
#include "tests/engine/link/sim_line.h"

namespace {

using namespace engine;

std::unique_ptr<platform::SerialLine> LineFor(sim::SocketPairPcEnd end) {
    return std::make_unique<platform::SocketPairLine>(platform::UniqueFd(end.data.Release()),
                                                      platform::UniqueFd(end.cts.Release()));
}

// The engine's waits as its end-to-end tests lengthen them, for the tests on
// the pseudo-terminal below: the simulator shares this process and a loaded
// machine may hold it for more than 50 ms in the middle of a frame. The
// simulator cuts a paused frame after the same wait, as the port does.
constexpr char kLongBusWaitMs[] = "250";
sim::SimTiming RealTimingForLongWaits() {
    sim::SimTiming t = sim::SimTiming::Real();
    t.byteLimit = std::chrono::milliseconds(std::atoi(kLongBusWaitMs));
    return t;
}

sim::ModuleConfig OldStyle(uint16_t address) {
    sim::ModuleConfig c;
    c.type = "NUM310";
    c.address = address;
    c.status = sim::StatusKind::OldStyle;
    return c;
}

class ComBusPortSimTest : public ::testing::Test {
protected:
    void SetUp() override { FrameReceivedEvent().Reset(); }
    void TearDown() override {
        // What the port waited for is in its log; what the line carried last,
        // in the simulator's recording.
        if (HasFailure()) ADD_FAILURE() << linktest::LineTail(bus) << "\nthe log's last lines:\n" << log.Tail(30);
        distributor.reset();
        if (port) port->Close();
        bus.Stop();
    }
    void Start(const std::string& iniText = "") {
        ini = std::make_unique<linktest::TempIni>(iniText);
        auto line =
            std::make_shared<std::unique_ptr<platform::SerialLine>>(LineFor(bus.OpenSocketPair()));
        bus.Start();
        port = std::make_unique<CComBusPort>("COM1", ini->Path(),
                                             [line](std::string*) { return std::move(*line); });
        ASSERT_TRUE(port->Open());
        distributor = std::make_unique<linktest::TestDistributor>(port.get());
    }
    std::vector<uint8_t> TypeRequest(uint16_t address) {
        return linktest::Request12(address, 0x0802, 0x15);
    }

    linktest::CapturedLog log;
    sim::CSimulator bus{sim::SimTiming::Accelerated()};
    std::unique_ptr<linktest::TempIni> ini;
    std::unique_ptr<CComBusPort> port;
    std::unique_ptr<linktest::TestDistributor> distributor;
};

TEST_F(ComBusPortSimTest, ModuleRepliesAndLineFaultsGiveTheirResultCodes) {
    bus.AddModule(OldStyle(0x4000));
    sim::ModuleConfig silent = OldStyle(0x4001);
    silent.silent = true;
    bus.AddModule(silent);
    Start();
    sim::CSimModule& module = *bus.FindModule(0x4000);

    char type[16];
    EXPECT_EQ(port->ReadModuleType(0x4000, type), BUS_OK);
    EXPECT_EQ(std::string(type, 6), "NUM310");
    const auto request = TypeRequest(0x4000);
    EXPECT_EQ(port->Transact(request.data(), nullptr), BUS_OK);  // done on the echo

    uint8_t reply[256];
    const auto silentRequest = TypeRequest(0x4001);
    EXPECT_EQ(port->Transact(silentRequest.data(), reply), BUS_TIMEOUT);
    EXPECT_EQ(reply[2], 0);

    module.InjectStall(5);
    EXPECT_EQ(port->Transact(request.data(), reply), BUS_DELTATIMEOUT);
    module.InjectBadChecksum(1);
    EXPECT_EQ(port->Transact(request.data(), reply), BUS_CS);
    // Dumps are queued after the counters move on.
    EXPECT_TRUE(linktest::Eventually([&] { return log.Count("-D-CS ComPort") == 1; }));
    bus.InjectCollision(0x00);
    EXPECT_EQ(port->Transact(request.data(), reply), BUS_FR);
    EXPECT_EQ(port->ReadModuleType(0x4000, type), BUS_OK);  // and the bus works on

    BusStatistics s{};
    port->GetStatistics(&s);
    EXPECT_EQ(s.checksumErrors, 1u);
    EXPECT_GE(s.framingErrors, 1u);
    EXPECT_GE(s.timeouts, 1u);
    EXPECT_EQ(s.busOnline, 1u);
}

TEST_F(ComBusPortSimTest, OldStyleDetectionFindsOldModulesAndDropsGhostsAndDuplicates) {
    bus.AddModule(OldStyle(0x4000));
    sim::ModuleConfig twice = OldStyle(0x4010);
    twice.burstDuplicate = true;
    bus.AddModule(twice);
    sim::ModuleConfig ghost = OldStyle(0x4020);
    ghost.typeName = "";
    bus.AddModule(ghost);
    sim::ModuleConfig filled = OldStyle(0x4030);
    filled.burstFF = true;
    filled.typeName = "NUM311ABCDEFGHIJ";  // all 16 characters
    bus.AddModule(filled);
    sim::ModuleConfig zero = OldStyle(0x4040);
    zero.burstAddress = 0x0000;
    bus.AddModule(zero);
    bus.AddModule("KVNX310", 0x1000);  // reports on its own: not in the burst
    Start();

    port->ScanOldPnp();
    ASSERT_EQ(port->OldPnpCount(), 3);
    EXPECT_EQ(port->OldPnpEntry(0).address, 0x4000);
    EXPECT_EQ(std::string(port->OldPnpEntry(0).type), "NUM310");
    EXPECT_EQ(port->OldPnpEntry(1).address, 0x4010);
    EXPECT_EQ(port->OldPnpEntry(2).address, 0x4030);
    EXPECT_EQ(std::string(port->OldPnpEntry(2).type, 16), "NUM311ABCDEFGHIJ");
    EXPECT_EQ(log.Count("Issue old PNPType request"), 1);
    EXPECT_EQ(log.Count("Examine old PNPType 4 item(s)"), 1);
    EXPECT_EQ(log.Count("Removing ghost module [4020]"), 1);
    EXPECT_EQ(log.Count("PNP00 [4000]->ReadType->[NUM310]"), 1);
}

TEST_F(ComBusPortSimTest, AStopWhileDetectionWaitsForTheBurstEndsTheScan) {
    bus.AddModule(OldStyle(0x4000));
    Start();
    platform::Event stop(true, true);  // the status engine is stopping
    const auto start = std::chrono::steady_clock::now();
    port->ScanOldPnp(&stop);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(port->OldPnpCount(), 0);
    EXPECT_EQ(log.Count("Timeout from PNP_FRAMEKeeper"), 0);
    char type[16];
    EXPECT_EQ(port->ReadModuleType(0x4000, type), BUS_OK);  // the port is not stuck
}

TEST_F(ComBusPortSimTest, DetectionSwitchedOffSendsNoBurst) {
    bus.AddModule(OldStyle(0x4000));
    Start("[Net]\nDisableFramePNP=1\n");
    port->ScanOldPnp();
    EXPECT_EQ(port->OldPnpCount(), 0);
    for (const sim::LineByte& b : bus.Recording())
        EXPECT_FALSE(b.source == sim::kSourcePc && b.byte == 0xFE);
}

TEST_F(ComBusPortSimTest, StatusFramesReachDistributionAndTheModulesRequestIsAnswered) {
    bus.AddModule("KVNX310", 0x1000);
    Start();
    bus.FindModule(0x1000)->SetPointOpen(1, true);  // a status frame on change
    EXPECT_TRUE(distributor->WaitFor(
        [](const std::vector<uint8_t>& f) {
            return BusFrame::Address(f.data()) >= ADDRESS_STATUS_SINK1 &&
                   BusFrame::Address(f.data()) <= ADDRESS_STATUS_SINK2;
        },
        2000));
}

// The engine's own road: [Ports] names the simulator's pseudo-terminal and CTS
// channel, the port is created from the [Net] Port value, real 19200-baud timing.
TEST(ComBusPortPtyTest, RealTimingOverThePseudoTerminalWithItsCtsChannel) {
    linktest::CapturedLog log;
    linktest::TempIni dir;
    sim::CSimulator bus(RealTimingForLongWaits());
    bus.AddModule(OldStyle(0x4000));
    const std::string slave = bus.OpenPty(dir.Dir() + "/cts");
    bus.Start();
    std::ofstream(dir.Path()) << "[Net]\nPort=com1\n[Ports]\nCOM1=" << slave << ";cts=" << dir.Dir()
                              << "/cts\n";
    FrameReceivedEvent().Reset();

    ::setenv("VANTOR_TEST_BUS_WAIT_MS", kLongBusWaitMs, 1);
    std::unique_ptr<CBusPort> port = CreateBusPort("com1", dir.Path());
    ::unsetenv("VANTOR_TEST_BUS_WAIT_MS");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->Open());
    linktest::TestDistributor distributor(port.get());
    EXPECT_EQ(port->GetDisplayName(), "COM1 [EXE]");
    uint8_t reply[256];
    const auto request = linktest::Request12(0x4000, 0x0802, 0x15);
    EXPECT_EQ(port->Transact(request.data(), reply), BUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 3), 6), "NUM310");
    const auto nobody = linktest::Request12(0x4321, 0x0802, 0x15);
    EXPECT_EQ(port->Transact(nobody.data(), reply), BUS_TIMEOUT);

    // Keep-allocation on the tty path: the data byte 0xFF arrives doubled by
    // PARMRK and each one heard, the PC's own included, is answered with
    // exactly one, so the line carries an even 0xFF fill that ends with the
    // flag. (Two answers per byte heard would pile up on the line and go on.)
    const int64_t on = bus.NowNs();
    auto pcBytes = [&] {
        std::vector<uint8_t> bytes;
        for (const sim::LineByte& b : bus.Recording())
            if (b.source == sim::kSourcePc && b.ns >= on) bytes.push_back(b.byte);
        return bytes;
    };
    port->SetKeepAllocation(true);
    // The fill goes on by itself, about one byte time apart.
    EXPECT_TRUE(linktest::Eventually([&] { return pcBytes().size() >= 20; }, 10000));
    port->SetKeepAllocation(false);
    const int64_t off = bus.NowNs();
    // It ends: once what was on its way is through, the line stays quiet.
    size_t seen = 0;
    EXPECT_TRUE(linktest::Eventually(
        [&] {
            const size_t before = seen;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            seen = pcBytes().size();
            return seen == before;
        },
        10000))
        << seen;
    for (uint8_t b : pcBytes()) EXPECT_EQ(b, 0xFF);
    // One answer per byte heard keeps a single 0xFF going round, so at most
    // that one was still on its way when the flag went.
    int after = 0;
    for (const sim::LineByte& b : bus.Recording())
        if (b.source == sim::kSourcePc && b.ns > off) ++after;
    EXPECT_LE(after, 2);

    BusStatistics s{};
    port->GetStatistics(&s);
    EXPECT_EQ(s.busOnline, 1u);
    EXPECT_EQ(s.framingErrors + s.checksumErrors, 0u);
    port->Close();
    bus.Stop();
}

// On a line with a pace of its own the receive thread takes the middle of a
// frame with one read once it can all be there: replies, faults inside such a
// read and a status frame longer than any one read still come out as before.
TEST(ComBusPortPtyTest, FramesTakenSeveralBytesAtOnceEndByTheirOwnRules) {
    linktest::CapturedLog log;
    linktest::TempIni dir;
    sim::CSimulator bus(RealTimingForLongWaits());
    bus.AddModule(OldStyle(0x4000));
    sim::CSimModule& tank = bus.AddModule("VTR410", 0x8001);
    const std::string slave = bus.OpenPty(dir.Dir() + "/cts");
    bus.Start();
    std::ofstream(dir.Path()) << "[Net]\nPort=com1\n[Ports]\nCOM1=" << slave << ";cts=" << dir.Dir()
                              << "/cts\n";
    FrameReceivedEvent().Reset();
    ::setenv("VANTOR_TEST_BUS_WAIT_MS", kLongBusWaitMs, 1);
    std::unique_ptr<CBusPort> port = CreateBusPort("com1", dir.Path());
    ::unsetenv("VANTOR_TEST_BUS_WAIT_MS");
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->Open());
    linktest::TestDistributor distributor(port.get());
    sim::CSimModule& module = *bus.FindModule(0x4000);

    struct Case {
        const char* what;
        std::function<void()> fault;
        int result;
    };
    const Case cases[] = {
        {"a whole reply", [] {}, BUS_OK},
        {"a reply that stops in the middle", [&] { module.InjectStall(10); }, BUS_DELTATIMEOUT},
        {"a reply with a wrong checksum", [&] { module.InjectBadChecksum(1); }, BUS_CS},
        {"a whole reply after the faults", [] {}, BUS_OK},
    };
    const auto request = linktest::Request12(0x4000, 0x0802, 0x15);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.fault();
        uint8_t reply[256] = {};
        EXPECT_EQ(port->Transact(request.data(), reply), c.result);
        if (c.result == BUS_OK) {
            EXPECT_EQ(reply[2], 20);
            EXPECT_TRUE(FrameChecksumOk(reply, reply[2]));
            EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 3), 6), "NUM310");
        }
    }
    BusStatistics s{};
    port->GetStatistics(&s);
    EXPECT_EQ(s.checksumErrors, 1u);
    EXPECT_EQ(s.timeouts, 1u);
    EXPECT_TRUE(linktest::Eventually([&] { return log.Count("-D-TO ComPort") == 1; }));

    // A tank monitor's text status is longer than any one read of its middle.
    tank.SendStatusNow();
    std::vector<uint8_t> status;
    EXPECT_TRUE(distributor.WaitFor(
        [&](const std::vector<uint8_t>& f) {
            if (BusFrame::Address(f.data()) != ADDRESS_STATUS_SINK2 || f.size() < 3) return false;
            status = f;
            return true;
        },
        10000));
    ASSERT_GE(status.size(), 3u);
    EXPECT_GT(status[2], 100);
    EXPECT_TRUE(FrameChecksumOk(status.data(), status[2]));
    EXPECT_NE(std::string(status.begin(), status.begin() + status[2]).find(";a=8001;"),
              std::string::npos);
    port->Close();
    bus.Stop();
}

// The simulator's interface pulled out, on the test clock.
TEST_F(ComBusPortSimTest, UnpluggedInterfaceTakesTheBusOffline) {
    platform::ScopedClockOverride clock(1000);
    bus.AddModule(OldStyle(0x4000));
    Start();
    bus.SetUnplugged(true);
    ASSERT_TRUE(linktest::Eventually([&] {
        BusStatistics s{};
        port->GetStatistics(&s);
        clock.AdvanceMs(100);
        return s.busOnline == 0;
    }));
    const auto request = TypeRequest(0x4000);
    auto result =
        std::async(std::launch::async, [&] { return port->Transact(request.data(), nullptr); });
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        clock.AdvanceMs(5);
    EXPECT_EQ(result.get(), BUS_OFFLINE);
}

}  // namespace
