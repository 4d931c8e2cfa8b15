// The tank monitor control end to end: VTR310.so hosted in this process as
// the monitor hosts it, following the real engine, which masters the bus
// simulator's tank monitors on a pseudo-terminal.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "controls/framework/control_catalog.h"
#include "controls/framework/hosted_control.h"
#include "controls/framework/module_ctrl_base.h"
#include "platform/ini/ini.h"
#include "support/creation_map.h"
#include "tests/controls/framework/control_e2e_folder.h"
#include "tests/controls/framework/framework_test_support.h"

namespace {

constexpr int kWaitMs = 25000;
constexpr char kClsid[] = "{9D9C8150-78EE-40F0-9EBE-0EEDF28FCA6B}";

constexpr char kScenario[] =
    "[Bus]\nTiming=accelerated\n"
    "[Module tank monitor]\nType=VTR310\nAddress=8000\nStatus=text\n"
    "Pair.P1/ab=3\nPair.P2/ab=3\n"
    "[Module analogue]\nType=VTR410\nAddress=8100\nStatus=text\n"
    "Setting.0108=\"Hydraulic 46\"\n"
    "Pair.P1/rv=500\nPair.P1/sv=250\nPair.P1/v=900\nPair.P1/p=90\n";

class TankMonitorEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        ASSERT_TRUE(e2e_.Prepare());
        platform::Ini::WriteString("VTR310", "IdUpdateTime", "2", folder_.File("Vistra2.ini"));
        catalog_ = e2e_.CatalogWith("VTR310.so");
        engine_ = folder_.StartEngine();
        ASSERT_TRUE(engine_->Started());
        // A port reads its identity once: the engine must be serving by then
        // (a control that finds no engine stops asking for good).
        ASSERT_TRUE(e2e_.WaitForModules({"8000", "8100"}, kWaitMs));
    }
    void TearDown() override { hosted_.clear(); }
    controls::CModuleCtrlBase& Host(int32_t address, int16_t port, const char* type) {
        controls::HostedControlSettings s;
        s.address = address;
        s.port = port;
        s.rpName = type;
        hosted_.push_back(controls::CHostedControl::Create(*catalog_, kClsid, nullptr, s));
        return hosted_.back()->Control();
    }
    // Runs the controls until the tooltip says so.
    bool Shows(controls::CModuleCtrlBase& c, const std::string& text) {
        return support_test::ProcessQtEventsUntil(
            [&] { return c.ToolTipText().toStdString().find(text) != std::string::npos; }, kWaitMs);
    }
    std::vector<std::string> Warnings() {
        std::vector<std::string> ports;
        const auto map = catalog_->LibraryForType("VTR310")->WarningMap(0x8000, "VTR310");
        for (const auto& item : support::ReadCreationMap(*map, 3)) ports.push_back(item.caption);
        return ports;
    }
    std::string Diagnostics() const { return e2e_.Diagnostics(); }

    controls_test::CControlE2eFolder e2e_{kScenario};
    engine_test::ProgramFolder& folder_ = e2e_.Folder();
    engine_test::BusSimulator& bus_ = e2e_.Bus();
    std::unique_ptr<controls::CControlCatalog> catalog_;
    std::unique_ptr<engine_test::ChildProcess> engine_;
    std::vector<std::unique_ptr<controls::CHostedControl>> hosted_;
};

TEST_F(TankMonitorEndToEndTest, LevelPortsFollowTheirInputsAndTheWarningMapFollowsThem) {
    controls::CModuleCtrlBase& port5 = Host(0x8000, 5, "VTR310");
    controls::CModuleCtrlBase& port6 = Host(0x8000, 6, "VTR310");
    ASSERT_TRUE(Shows(port5, "Tank is OK")) << port5.ToolTipText().toStdString() << Diagnostics();
    ASSERT_TRUE(Shows(port6, "Tank is OK")) << Diagnostics();
    // Ports 7 and 8 report no level inputs: empty tanks.
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Level7", "Level8"}));

    EXPECT_EQ(bus_.Control("pair 8000 P2/ab 1"), "ok");
    ASSERT_TRUE(Shows(port6, "Tank needs to be filled")) << Diagnostics();
    EXPECT_EQ(port5.ToolTipText(), "Tank is OK");
    EXPECT_EQ(Warnings(), (std::vector<std::string>{"Level6", "Level7", "Level8"}));
}

TEST_F(TankMonitorEndToEndTest, AnAnaloguePortShowsItsNameAndPercent) {
    controls::CModuleCtrlBase& tank = Host(0x8100, 9, "VTR410");
    // The name from item 8 of channel 1; the values from the engine's properties.
    ASSERT_TRUE(Shows(tank, "Name: Hydraulic 46\n"))
        << tank.ToolTipText().toStdString() << Diagnostics();
    ASSERT_TRUE(Shows(tank, "Percent: 90.0%")) << tank.ToolTipText().toStdString();
    EXPECT_EQ(bus_.Control("pair 8100 P1/p 42.5"), "ok");
    ASSERT_TRUE(Shows(tank, "Percent: 42.5%")) << tank.ToolTipText().toStdString();
    EXPECT_NE(tank.ToolTipText().toStdString().find("Stock: 900.00"), std::string::npos);
}

}  // namespace
