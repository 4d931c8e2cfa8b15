// The COM server on the kernel-driver port: the port's read thread hands the
// driver's frames to distribution, and a sink's reply goes back through the
// driver. The driver is the link's stand-in backed by the bus simulator.

#include <gtest/gtest.h>

#include "engine/link/driver_bus_port.h"
#include "engine/server/com_server.h"
#include "engine/server/module_table.h"
#include "engineclient/bus_frame.h"
#include "tests/engine/link/link_test_support.h"
#include "tests/engine/link/sim_port_device.h"
#include "tests/fixtures/test_files.h"

namespace {

using platform::HRESULT;

// Answers validation requests with a refusal and counts status frames.
class DriverTestSink final : public platform::ComObject<DriverTestSink, platform::IEngineSink> {
public:
    HRESULT Reserved() override { return platform::S_OK; }
    HRESULT OnFrame(uint8_t length, const uint8_t* frame, uint8_t* replyLength, uint8_t* reply) override {
        ++frames;
        // Only a frame of at least 7 bytes whose bytes 3 to 5 match this pattern counts as a
        // validation and gets the refusal; any other frame is counted only, and replyLength is
        // left as the caller set it.
        if (length >= 7 && frame[3] == 0xF0 && frame[4] == 0x90 && frame[5] == 0x08) {
            ++validations;
            const uint8_t refused[4] = {0, 0, 0, 0};
            *replyLength = static_cast<uint8_t>(BuildReplyFrame(reply, refused, sizeof refused));
        }
        return platform::S_OK;
    }
    // Atomic because frames reach OnFrame from the port's read thread while the test thread reads
    // the counts.
    std::atomic<int> frames{0};
    std::atomic<int> validations{0};
};

// Sets the run directory to a temporary one and resets the frame-received event, so no state left
// by an earlier test in the process carries into this one.
TEST(ComServerDriverTest, DriverReadThreadDistributesAndTheReplyGoesThroughTheDriver) {
    support_test::TempDir dir;
    ::setenv("VANTOR_RUNDIR", dir.Path().c_str(), 1);
    engine::FrameReceivedEvent().Reset();
    linktest::TempIni ini;
    sim::CSimulator bus{sim::SimTiming::Accelerated()};
    // The module is added before the bus starts, and 0x1000 is the address the dispense below is
    // started for.
    bus.AddModule("KVNX310", 0x1000);
    linktest::SimDriver driver(bus.OpenSocketPair(), ini.Path());
    bus.Start();
    ASSERT_TRUE(driver.Start());
    engine::CDriverBusPort port("KXD1", linktest::SimDeviceOpener(driver));
    ASSERT_TRUE(port.Open());

    engine::CModuleTable table;
    engine::CComServer server(table);
    ASSERT_TRUE(server.Start(port, {}));
    platform::ComPtr<platform::IEngineLink> client;
    ASSERT_EQ(server.ClassFactory()->CreateInstance(nullptr, platform::IEngineLink::kIID, client.ReceiveVoid()),
              platform::S_OK);
    auto sink = platform::MakeCom<DriverTestSink>();
    // A keep-allocation mapping on 0x2999 lets the sink's refusal go back through the driver.
    ASSERT_EQ(client->MapAddress(0x2999, platform::MAP_KEEP_ALLOCATION, sink.Get()), platform::S_OK);

    sim::DispenseSpec spec;
    spec.replyTimeoutMs = 1000;
    // With no retries, a single refusal decides the outcome.
    spec.retries = 0;
    auto dispense = bus.StartDispense(0x1000, spec);
    auto result = dispense->Wait(20000);
    ASSERT_TRUE(result.has_value());
    // RefusedUser shows that the sink's reply reached the module, and one validation shows that
    // the request was distributed once.
    EXPECT_EQ(result->outcome, sim::DispenseOutcome::RefusedUser);
    EXPECT_EQ(sink->validations.load(), 1);

    // Stops in the reverse order of the starts.
    server.Stop();
    port.Close();
    driver.Stop();
    bus.Stop();
}

}  // namespace
