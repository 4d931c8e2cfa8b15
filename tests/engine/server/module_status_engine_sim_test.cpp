// The module status engine on the serial port against the simulated demo
// installation: what the modules report is what clients read.

#include <gtest/gtest.h>


#include "engine/link/com_bus_port.h"
#include "engine/link/frame_distribution.h"
#include "engine/server/com_server.h"
#include "engine/server/module_status_engine.h"
#include "engine/server/module_table.h"
#include "platform/com/task_memory.h"
#include "sim/scenario.h"
#include "sim/simulator.h"
#include "status_test_port.h"
#include "support/log_testing.h"
#include "support/log_writer.h"
#include "tests/engine/link/link_test_support.h"
#include "tests/engine/link/sim_line.h"
#include "tests/fixtures/test_files.h"

namespace {

using Words = std::array<uint32_t, 4>;

// Loads sixteen raw status bytes into engine::ModuleStatusWords and reads them back as four words,
// so the simulator's bytes compare directly with what the table returns.
Words WordsOf(const std::array<uint8_t, 16>& bytes) {
    engine::ModuleStatusWords s{};
    s.bytes = bytes;
    return s.Words();
}

// Fixture wiring the simulated demo installation, the serial port, the COM server and the module
// status engine, all sharing one module table. SetUp starts them in that order and TearDown stops
// them in reverse.
class StatusEngineSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Log state is reset here and again in TearDown, so each test writes its own engine.log
        // and leaves no logging set up for the next.
        support::testing::ResetLogState();
        support::SetLogParams(dir.File("engine.log"), 100000, "+mvp");
        ::setenv("VANTOR_RUNDIR", dir.File("run").c_str(), 1);
        // Cleared before the port opens, so a state left over from an earlier test is not carried
        // into this one.
        engine::FrameReceivedEvent().Reset();
        // The scenario is applied before bus.Start(), so the simulator already holds the demo
        // modules when it begins running.
        sim::ApplyScenario(bus, sim::LoadScenario(std::string(VANTOR_SOURCE_DIR) + "/sim/scenarios/demo.ini"));
        // The opener takes one end of the simulator's socket pair; the port uses it in place of a
        // real serial line when Open() is called.
        engine::CComBusPort::LineOpener opener = linktest::SimLineOpener(bus.OpenSocketPair());
        bus.Start();
        port = std::make_unique<engine::CComBusPort>("COM1", ini.Path(), std::move(opener));
        ASSERT_TRUE(port->Open());
        engine::ComServerSettings settings;
        settings.classContext = platform::CLSCTX_INPROC_SERVER;
        ASSERT_TRUE(server.Start(*port, settings));
        // Default status times are used here, unlike the engine program test, which shortens them.
        status.Start(*port, ini.Path(), engine::ModuleStatusTimes{});
    }
    void TearDown() override {
        status.Stop();
        server.Stop();
        // Guarded in case SetUp stopped before the port was created.
        if (port) port->Close();
        bus.Stop();
        support::testing::ResetLogState();
    }

    std::vector<uint16_t> Listed() { return engine_test::ListedAddresses(table); }
    // A status frame dropped when distribution falls too far behind is asked
    // for again by the next status request (after 15 s).
    bool AllDemoModulesListed() {
        // The expected list is in ascending address order, so the table must list modules in that
        // order. The 40000 limit leaves room for one 15 s re-request of a dropped status frame.
        return linktest::Eventually(
            [&] { return Listed() == std::vector<uint16_t>{0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x8000}; },
            40000);
    }

    support_test::TempDir dir;
    linktest::TempIni ini;
    sim::CSimulator bus{sim::SimTiming::Accelerated()};
    std::unique_ptr<engine::CComBusPort> port;
    engine::CModuleTable table;
    engine::CComServer server{table};
    engine::CModuleStatusEngine status{table};
};

TEST_F(StatusEngineSimTest, PropertiesOfTheDemoModules) {
    // On failure, the message adds the port's dropped-frame counters and the engine log to explain
    // a missing module.
    ASSERT_TRUE(AllDemoModulesListed()) << ::testing::PrintToString(Listed()) << " dropped "
                                        << port->GetDroppedFrames().statusOrUnmapped << "/"
                                        << port->GetDroppedFrames().others
                                        << support_test::ReadFile(dir.File("engine.log"));
    struct Expected {
        const char* query;
        std::optional<std::string> value;
    };
    // Each query is address/key; std::nullopt means the table must give no value, for an unknown
    // key or an unknown address such as 9999.
    for (const Expected& e : std::initializer_list<Expected>{{"1000/t", "KVNX310"},
                                                             {"1000/P1/mv", "0"},
                                                             {"1000/P2/mv", "0"},
                                                             {"1000/pnpt", "V"},
                                                             {"2000/t", "QA410"},
                                                             {"3000/t", "PAD310"},
                                                             {"4000/t", "NUM310"},
                                                             {"4000/pnpt", "N"},
                                                             {"4000/br", "0"},
                                                             {"4000/ts", "0"},
                                                             {"8000/t", "VTR310"},
                                                             {"8000/pnpt", "V"},
                                                             // Old-style modules have no address text.
                                                             {"5000/t", std::nullopt},
                                                             {"4000/a", std::nullopt},
                                                             {"4000/T", std::nullopt},
                                                             {"9999/t", std::nullopt}}) {
        EXPECT_EQ(table.GetProperties(e.query), e.value) << e.query;
    }
    // value_or("") turns a missing answer into an empty string, so the searches below fail instead
    // of throwing.
    const std::string all = table.GetProperties("*").value_or("");
    // The surrounding semicolons match only whole pairs. For ";4000/ut=" only the key's presence
    // is checked, not its value.
    for (const char* pair : {";1000/t=KVNX310;", ";2000/t=QA410;", ";3000/t=PAD310;", ";4000/t=NUM310;",
                             ";8000/t=VTR310;", ";4000/ut="}) {
        EXPECT_NE(all.find(pair), std::string::npos) << pair << " in " << all;
    }
    // 5000 is the old-style module, which has no address text and so contributes nothing to "*".
    EXPECT_EQ(all.find("5000/"), std::string::npos);
    // Pairs come out grouped by address in ascending order.
    EXPECT_LT(all.find(";1000/"), all.find(";2000/"));
    EXPECT_LT(all.find(";4000/"), all.find(";8000/"));

    // The same through the engine's class, as a client reads it.
    platform::ComPtr<platform::IEngineProperties> client;
    ASSERT_EQ(
        server.ClassFactory()->CreateInstance(nullptr, platform::IEngineProperties::kIID, client.ReceiveVoid()),
        platform::S_OK);
    char* text = nullptr;
    ASSERT_EQ(client->GetProperties("8000/t", &text), platform::S_OK);
    EXPECT_STREQ(text, "VTR310");
    // The returned string is task memory owned by the caller and is released with TaskFree.
    platform::TaskFree(text);

    // The binary module's words are its frame's; the old-style module's those it answered.
    EXPECT_EQ(table.GetStatusWords(0x4000), WordsOf(bus.FindModule(0x4000)->StatusBytes()));
    ASSERT_TRUE(linktest::Eventually(
        [&] { return table.GetStatusWords(0x5000) == WordsOf(bus.FindModule(0x5000)->StatusBytes()); }, 5000));
    // The text module's words are derived, so only the first word is checked, and only that it is
    // not the unknown value.
    EXPECT_NE(table.GetStatusWords(0x1000)[0], 0xFFFFFFFFu);
}

}  // namespace
