// The kernel-driver port against a driver stand-in backed by the simulator.

#include "engine/link/driver_bus_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>

#include "engineclient/bus_frame.h"
#include "link_test_support.h"
#include "sim_port_device.h"

namespace {

using namespace engine;

class DriverBusPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameReceivedEvent().Reset();
        sim::ModuleConfig old;
        old.type = "NUM310";
        old.address = 0x4000;
        old.status = sim::StatusKind::OldStyle;
        bus.AddModule(old);
        bus.AddModule("KVNX310", 0x1000);
        driver = std::make_unique<linktest::SimDriver>(bus.OpenSocketPair(), ini.Path());
        bus.Start();
        ASSERT_TRUE(driver->Start());
        port = std::make_unique<CDriverBusPort>("KXD1", linktest::SimDeviceOpener(*driver));
    }
    void TearDown() override {
        // What the driver's port waited for is in its log; what the line
        // carried last, in the simulator's recording.
        if (HasFailure()) ADD_FAILURE() << linktest::LineTail(bus) << "\nthe log's last lines:\n" << log.Tail(30);
        port.reset();
        driver->Stop();
        bus.Stop();
    }

    linktest::CapturedLog log;
    linktest::TempIni ini;
    sim::CSimulator bus{sim::SimTiming::Accelerated()};
    std::unique_ptr<linktest::SimDriver> driver;
    std::unique_ptr<CDriverBusPort> port;
};

TEST_F(DriverBusPortTest, RequestsStatisticsAndDistributionGoThroughTheDriver) {
    linktest::TestDistributor distributor(nullptr);  // the read thread distributes itself
    std::atomic<int> notified{0};
    port->SetStatisticsCallback([&] { ++notified; });
    ASSERT_TRUE(port->Open());
    EXPECT_EQ(port->GetDisplayName(), "KXD1 [KXD sim 1.0]");

    uint8_t reply[256];
    const auto request = linktest::Request12(0x4000, 0x0802, 0x15);
    EXPECT_EQ(port->Transact(request.data(), reply), BUS_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply + 3), 6), "NUM310");
    const auto nobody = linktest::Request12(0x4321, 0x0802, 0x15);
    EXPECT_EQ(port->Transact(nobody.data(), reply), BUS_TIMEOUT);  // the driver's own result
    EXPECT_EQ(reply[2], 0);

    // Status frames to 0xDF01/0xDF02 arrive through the same distribution.
    bus.FindModule(0x1000)->SetPointOpen(1, true);
    EXPECT_TRUE(distributor.WaitFor(
        [](const std::vector<uint8_t>& f) {
            const uint16_t a = BusFrame::Address(f.data());
            return a == ADDRESS_STATUS_SINK1 || a == ADDRESS_STATUS_SINK2;
        },
        2000));
    EXPECT_TRUE(linktest::Eventually([&] { return notified > 0; }));

    BusStatistics s{};
    port->GetStatistics(&s);
    EXPECT_GE(s.goodFrames, 2u);
    EXPECT_EQ(s.busOnline, 1u);
    port->ScanOldPnp();
    EXPECT_EQ(port->OldPnpCount(), 0);  // no old-style detection through the driver
    port->Close();                      // releases the read thread's pending read
    port->SetStatisticsCallback(nullptr);
}

TEST_F(DriverBusPortTest, ADeviceThatIsMissingOrFailsIsReportedOffline) {
    driver->failCalls = true;
    ASSERT_TRUE(port->Open());
    EXPECT_EQ(port->GetDisplayName(), "KXD1 []");
    uint8_t reply[256];
    reply[2] = 0x33;
    const auto request = linktest::Request12(0x4000, 0x0802, 0x15);
    EXPECT_EQ(port->Transact(request.data(), reply), BUS_OFFLINE);
    EXPECT_EQ(reply[2], 0);
    BusStatistics s{1, 1, 1, 1, 1, 1, 1};
    port->GetStatistics(&s);
    EXPECT_EQ(s.goodFrames + s.busOnline, 0u);
    port->Close();

    driver->present = false;
    EXPECT_FALSE(port->Open());
    EXPECT_EQ(port->GetDisplayName(), "");
    EXPECT_EQ(port->Transact(request.data(), reply), BUS_OFFLINE);
}

// The device node goes away while the read thread waits in the driver: Close
// releases the read through the port's own handle and returns; requests made
// once the engine stops fail at once.
TEST_F(DriverBusPortTest, CloseReleasesTheReadThroughItsOwnHandleWhenTheNodeIsGone) {
    ASSERT_TRUE(port->Open());
    driver->present = false;
    auto closed = std::async(std::launch::async, [&] { port->Close(); });
    ASSERT_EQ(closed.wait_for(std::chrono::seconds(10)), std::future_status::ready);

    driver->present = true;
    ASSERT_TRUE(port->Open());
    port->StopRequests();
    uint8_t reply[256];
    const auto request = linktest::Request12(0x4000, 0x0802, 0x15);
    EXPECT_EQ(port->Transact(request.data(), reply), BUS_OFFLINE);
    // A sink's reply still goes down to the driver until the port closes: the
    // record it acknowledges was stored in the stop.
    const auto answer = linktest::Reply({0x04});
    bool withheld = true;
    EXPECT_EQ(port->ReplyToTheAsker(answer.data(), &withheld, nullptr), BUS_OK);
    EXPECT_FALSE(withheld);
    port->Close();
    EXPECT_EQ(port->ReplyToTheAsker(answer.data(), &withheld, nullptr), BUS_OFFLINE);
}

// A driver that never releases its frame read: Close gives up after its
// bound, logs it, and leaves the thread behind cut off from the port, which
// may go; when the read returns at last the thread ends without touching it.
TEST(DriverBusPortStuck, ADriverThatNeverReleasesItsReadDoesNotHoldClose) {
    struct Shared {
        platform::Event readReturns{true, false};
        platform::Event deviceGone{true, false};
    };
    class StuckDevice final : public IPortDevice {
    public:
        explicit StuckDevice(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
        ~StuckDevice() override { shared_->deviceGone.Set(); }
        bool Version(char text[kDriverVersionSize]) override {
            text[0] = '\0';
            return true;
        }
        bool Transact(const uint8_t*, uint8_t*, int* result) override {
            *result = BUS_OK;
            return true;
        }
        bool KeepAllocation(bool) override { return true; }
        bool Statistics(BusStatistics* out) override {
            *out = {};
            return true;
        }
        bool ReadFrame(uint8_t buffer[kDriverFrameSize]) override {
            shared_->readReturns.Wait();
            const uint8_t frame[] = {0xDF, 0x01, 0x05, 0x00, 0xE5};
            std::memcpy(buffer, frame, sizeof frame);
            return true;
        }
        bool ReleaseRead() override { return true; }  // and does nothing

    private:
        std::shared_ptr<Shared> shared_;
    };
    linktest::CapturedLog log;
    auto shared = std::make_shared<Shared>();
    std::atomic<int> distributed{0};
    SetFrameDistributor([&](const uint8_t*) { ++distributed; });
    auto port = std::make_unique<CDriverBusPort>(
        "KXD1", [shared]() -> std::unique_ptr<IPortDevice> { return std::make_unique<StuckDevice>(shared); });
    ASSERT_TRUE(port->Open());
    port->Close();
    EXPECT_EQ(log.Count("Port [KXD1]: the driver does not release its frame read; its thread is left behind"), 1);
    port.reset();
    shared->readReturns.Set();
    // The thread's own handle goes when the thread ends.
    EXPECT_TRUE(linktest::Eventually([&] { return shared->deviceGone.IsSet(); }, 5000));
    SetFrameDistributor(nullptr);
    EXPECT_EQ(distributed, 0);
}

TEST(DriverBusPortNames, PortValuesChooseThePortKindAndKxdUsesItsFirstFourCharacters) {
    linktest::TempIni ini;
    const std::string node = ini.Dir() + "/not-a-driver";
    std::ofstream(node) << "x";
    std::ofstream(ini.Path()) << "[Ports]\nKXD1=" << node << "\n";

    EXPECT_NE(dynamic_cast<CComBusPort*>(CreateBusPort("com3", ini.Path()).get()), nullptr);
    EXPECT_NE(dynamic_cast<CDriverBusPort*>(CreateBusPort("kxd1", ini.Path()).get()), nullptr);
    for (const char* value : {"LPT1", "", "CO", "XCOM1"})
        EXPECT_EQ(CreateBusPort(value, ini.Path()), nullptr) << value;

    // KXD12 opens KXD1's node; a node that answers no request is offline, never OK.
    std::unique_ptr<CBusPort> port = CreateBusPort("kxd12", ini.Path());
    EXPECT_EQ(port->PortName(), "KXD12");
    ASSERT_TRUE(port->Open());
    EXPECT_EQ(port->GetDisplayName(), "KXD12 []");
    const auto request = linktest::Request12(0x4000, 0x0802, 0x15);
    EXPECT_EQ(port->Transact(request.data(), nullptr), BUS_OFFLINE);
    port->Close();
}

}  // namespace
