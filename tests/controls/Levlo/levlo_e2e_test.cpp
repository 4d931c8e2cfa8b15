// The tank control end to end: the real engine masters the bus simulator on
// a pseudo-terminal with a QA410 whose tank table is seeded; Levlo.so comes
// from the program folder through the control catalog, as the monitor
// creates it by class id for the module's first tank, and its poll thread
// reads the record through the engine; a properties change lands in the
// module's memory, and one whose write is lost on the line is told.

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "controls/Levlo/levlo_ctrl.h"
#include "controls/framework/control_catalog.h"
#include "controls/framework/hosted_control.h"
#include "platform/ui/message_box.h"
#include "support/creation_map.h"
#include "tests/controls/Levlo/levlo_test_support.h"
#include "tests/controls/framework/control_e2e_folder.h"

namespace {

constexpr int kStartMs = 30000;
constexpr char kScenario[] =
    "[Bus]\nTiming=accelerated\n[Module printer]\nType=QA410\nAddress=2000\n"
    "Tank1.Maximum=1000\nTank1.Stock=512.5\nTank1.Reorder=200\nTank1.Stop=50\n"
    "Fluid1=HYDRO 46\n";

class LevloEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        ASSERT_TRUE(e2e_.Prepare());
    }
    std::string Diagnostics() const { return e2e_.Diagnostics(); }

    controls_test::CControlE2eFolder e2e_{kScenario};
    engine_test::ProgramFolder& folder_ = e2e_.Folder();
    engine_test::BusSimulator& bus_ = e2e_.Bus();
};

TEST_F(LevloEndToEndTest, ATankOfAPrinterModuleShowsItsRecordAndWritesItsProperties) {
    auto engine = folder_.StartEngine();
    ASSERT_TRUE(engine->Started());

    controls::CControlCatalog catalog(folder_.Path());
    controls::HostedControlSettings settings;
    settings.address = 0x2000;
    settings.port = 0;
    settings.rpName = "QA410";
    auto hosted =
        controls::CHostedControl::Create(catalog, support::kTankControlClsid, nullptr, settings);
    ASSERT_TRUE(hosted);
    auto& tank = static_cast<levlo::CLevloCtrl&>(hosted->Control());
    EXPECT_EQ(tank.ColourName(), "HW_QA2000TANK1FGCOLOR");
    ASSERT_TRUE(support_test::ProcessQtEventsUntil(
        [&] { return tank.State() == levlo::STATE_VALID; }, kStartMs))
        << tank.ToolTipText().toStdString() << Diagnostics();
    EXPECT_EQ(
        tank.ToolTipText().toStdString(),
        "QA tank: 1\n\nHYDRO 46\nMax: 1000.00\nReorder: 200.00\nStop: 50.00\n\nVolume: 512.50");

    support_test::WhenModal([](QWidget& d) {
        levlo_test::Edit(d, "id218")->setText("GEAR OIL 80W-90");
        levlo_test::Edit(d, "id216")->setText("250");
        support_test::WhenModal([](QWidget& volume) {
            levlo_test::Edit(volume, "id204")->setText("-12.25");
            levlo_test::Click(volume, "id1");
        });
        levlo_test::Click(d, "id215");
        levlo_test::Click(d, "id1");
    });
    tank.RunMenuCommand(levlo::kCmdProperties);
    EXPECT_EQ(tank.State(), levlo::STATE_VALID) << Diagnostics();
    EXPECT_EQ(bus_.Control("memory 2000 0700 32"),
              "memory 2000 0700 00 00 10 00 25 00 05 00 00 50 02 00 00 50 00 00 "
              "47 45 41 52 20 4F 49 4C 20 38 30 57 2D 39 30 00")
        << Diagnostics();

    // The record's write lost on the line: told, the module's record as it
    // was, and the control reads it again.
    const std::string written = bus_.Control("memory 2000 0700 32");
    EXPECT_EQ(bus_.Control("drop 2000 1 0802 0B"), "ok");
    platform::MessageBoxRecorder boxes;
    support_test::WhenModal([](QWidget& d) {
        levlo_test::Edit(d, "id218")->setText("LOST");
        levlo_test::Click(d, "id1");
    });
    tank.RunMenuCommand(levlo::kCmdProperties);
    ASSERT_EQ(boxes.Count(), 1u) << Diagnostics();
    EXPECT_NE(boxes.Boxes()[0].text.find("Tank 1 was not written"), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Levlo");
    EXPECT_EQ(bus_.Control("memory 2000 0700 32"), written);
    ASSERT_TRUE(support_test::ProcessQtEventsUntil(
        [&] { return tank.State() == levlo::STATE_VALID; }, kStartMs))
        << Diagnostics();
    EXPECT_EQ(tank.Values().name, "GEAR OIL 80W-90");

    hosted.reset();
    engine->Signal(SIGTERM);
    EXPECT_EQ(engine->WaitExit(kStartMs), 0) << Diagnostics();
}

}  // namespace
