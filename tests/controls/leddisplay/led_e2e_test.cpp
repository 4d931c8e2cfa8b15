// The LED display control end to end: NUM310.so hosted in this process as
// the monitor hosts it follows the demo installation's display through the
// real engine, which masters the bus simulator on a pseudo-terminal; its
// dialogs change the display and its menu restarts it, and the simulator's
// own commands show what reached it.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>

#include "controls/NUM310/num310_ctrl.h"
#include "controls/framework/control_catalog.h"
#include "controls/framework/hosted_control.h"
#include "controls/leddisplay/led_presets_dlg.h"
#include "controls/leddisplay/led_properties_dlg.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/control_e2e_folder.h"
#include "tests/controls/framework/framework_test_support.h"

namespace {

constexpr int kWaitMs = 25000;
constexpr char kClsid[] = "{F183F445-08E8-11D6-8E48-0010A4F2282F}";

class LedEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        ASSERT_TRUE(e2e_.Prepare());
        catalog_ = e2e_.CatalogWith("NUM310.so");
        engine_ = folder_.StartEngine();
        ASSERT_TRUE(engine_->Started());
    }
    void TearDown() override { hosted_.reset(); }
    std::string Diagnostics() const { return e2e_.Diagnostics(); }
    static void Type(QLineEdit* edit, const char* text) {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    controls_test::CControlE2eFolder e2e_;  // the demo installation
    engine_test::ProgramFolder& folder_ = e2e_.Folder();
    engine_test::BusSimulator& bus_ = e2e_.Bus();
    std::unique_ptr<controls::CControlCatalog> catalog_;
    std::unique_ptr<engine_test::ChildProcess> engine_;
    std::unique_ptr<controls::CHostedControl> hosted_;
    // A reply lost on a loaded machine's pseudo-terminal is asked for again
    // (Retry is the boxes' default answer).
    platform::MessageBoxRecorder boxes_;
};

TEST_F(LedEndToEndTest, TheControlShowsTheDisplaysDigitsAndTheDialogsReachIt) {
    ASSERT_EQ(catalog_->LibraryForType("NUM310")->Name(), "NUM310");
    ASSERT_EQ(catalog_->LibraryForType("NUM311")->Name(), "NUM310");
    controls::HostedControlSettings s;
    s.address = 0x4000;
    s.rpName = "NUM310";
    hosted_ = controls::CHostedControl::Create(*catalog_, kClsid, nullptr, s);
    ASSERT_TRUE(hosted_);
    controls::CModuleCtrlBase& display = hosted_->Control();
    EXPECT_EQ(display.size(), QSize(44, 60));
    // Mode 1: 987.65 with the bullet and 123 on the second line.
    EXPECT_EQ(bus_.Control("statusbytes 4000 00 00 00 00 09 08 07 06 05 01 02 03 00 00 00 01"),
              "ok");
    const auto shown = [&] { return led::DecodeNum310(led::LedStatusBytes(display.LastStatus())); };
    ASSERT_TRUE(
        support_test::ProcessQtEventsUntil([&] { return shown().main == "987.65"; }, kWaitMs))
        << shown().main << Diagnostics();
    EXPECT_EQ(shown().second, "123");
    EXPECT_TRUE(shown().bullet);
    EXPECT_EQ(display.ToolTipText(), "LED display is online");
    // The library draws them as this build's control does.
    led::CNum310Ctrl local;
    local.SetAddress(0x4000);
    local.OnStatusMessage(controls::POLL_CHANGED, display.LastStatus());
    EXPECT_EQ(controls_test::RenderOnWhite(display), controls_test::RenderOnWhite(local));

    led::CLedPropertiesDlg properties(nullptr, led::LedFamily::Num310);
    properties.address = 0x4000;
    properties.rpName = "NUM310";
    properties.OnInitDialog();
    Type(properties.findChild<QLineEdit*>("id214"), "45");
    properties.OnOK();
    EXPECT_NE(bus_.Control("setting 4000 0010").find(" value 45 "), std::string::npos)
        << testing::PrintToString(boxes_.Texts());

    led::CLedPresetsDlg presets(nullptr);
    presets.address = 0x4000;
    presets.rpName = "NUM310";
    presets.OnInitDialog();
    Type(presets.findChild<QLineEdit*>("id208"), "12.5");
    presets.OnOK();
    EXPECT_NE(bus_.Control("setting 4000 0040").find(" value 12.50 "), std::string::npos)
        << testing::PrintToString(boxes_.Texts());

    support_test::WhenModal([](QWidget& reboot) { controls_test::Click(reboot, "id1"); });
    display.RunMenuCommand(led::kCmdReboot);
    EXPECT_NE(bus_.Modules().find("4000 NUM310   binary36 reboots 1"), std::string::npos)
        << bus_.Modules();
}

}  // namespace
