// The keypad control end to end: PAD310.so hosted in this process as the
// monitor hosts it follows the demo installation's keypad through the real
// engine, which masters the bus simulator on a pseudo-terminal; its dialogs
// change the keypad, and the simulator's own commands show what reached it.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <memory>
#include <string>
#include <vector>

#include "controls/PAD310/fast_menu_dlg.h"
#include "controls/PAD310/pad_properties_dlg.h"
#include "controls/framework/control_catalog.h"
#include "controls/framework/hosted_control.h"
#include "controls/framework/module_ctrl_base.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/control_e2e_folder.h"
#include "tests/controls/framework/framework_test_support.h"

namespace {

constexpr int kWaitMs = 25000;
constexpr char kClsid[] = "{C7B20FA5-A109-11D4-A4FF-00104B06BAA9}";

class KeypadEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        ASSERT_TRUE(e2e_.Prepare());
        catalog_ = e2e_.CatalogWith("PAD310.so");
        engine_ = folder_.StartEngine();
        ASSERT_TRUE(engine_->Started());
    }
    void TearDown() override { hosted_.reset(); }
    bool Shows(controls::CModuleCtrlBase& c, const std::string& tip) {
        return support_test::ProcessQtEventsUntil(
            [&] { return c.ToolTipText().toStdString() == tip; }, kWaitMs);
    }
    std::string Diagnostics() const { return e2e_.Diagnostics(); }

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

TEST_F(KeypadEndToEndTest, TheControlFollowsTheKeypadAndTheDialogsReachIt) {
    ASSERT_EQ(catalog_->LibraryForType("PAD310")->Name(), "PAD310");
    controls::HostedControlSettings s;
    s.address = 0x3000;
    s.rpName = "PAD310";
    hosted_ = controls::CHostedControl::Create(*catalog_, kClsid, nullptr, s);
    ASSERT_TRUE(hosted_);
    controls::CModuleCtrlBase& keypad = hosted_->Control();
    EXPECT_EQ(keypad.size(), QSize(35, 55));
    ASSERT_TRUE(Shows(keypad, "Keypad is online"))
        << keypad.ToolTipText().toStdString() << Diagnostics();
    EXPECT_EQ(bus_.Control("pair 3000 bc 1"), "ok");
    ASSERT_TRUE(Shows(keypad, "Keypad with serial port is online")) << Diagnostics();
    EXPECT_EQ(keypad.ContextMenuEntries().size(), 6u);

    pad::CPadPropertiesDlg properties(nullptr);
    properties.address = 0x3000;
    properties.rpName = "PAD310";
    ASSERT_TRUE(properties.OnInitDialog());
    auto* sphere = properties.findChild<QLineEdit*>("id225");
    EXPECT_EQ(sphere->text(), "1");
    sphere->setText("7");
    properties.findChild<QComboBox*>("id226")->setCurrentText("4800");
    properties.findChild<QCheckBox*>("id235")->setChecked(true);
    properties.findChild<QLineEdit*>("id233")->setText("00000000000000000000000000000000011");
    properties.OnOK();
    EXPECT_NE(bus_.Control("setting 3000 0801").find(" value 7 "), std::string::npos)
        << testing::PrintToString(boxes_.Texts());
    EXPECT_NE(bus_.Control("setting 3000 0803").find(" value 4800 "), std::string::npos);
    // Characters 33 and 34 of prompt 1; prompt 2's filter is still open.
    EXPECT_EQ(bus_.Control("memory 3000 0024 1"), "memory 3000 0024 60");
    EXPECT_EQ(bus_.Control("memory 3000 0040 1"), "memory 3000 0040 FF");

    pad::CFastMenuDlg fastMenu(nullptr);
    fastMenu.address = 0x3000;
    fastMenu.rpName = "PAD310";
    fastMenu.OnInitDialog();
    ASSERT_TRUE(fastMenu.Load());
    support_test::WhenModal([](QWidget& item) {
        controls_test::Edit(item, "id203")->setText("20000220");
        controls_test::Edit(item, "id204")->setText("Print All");
        controls_test::Edit(item, "id205")->setText("12");
        controls_test::Click(item, "id1");
    });
    fastMenu.RunListCommand(pad::kCmdAddItem, QPoint(-1, -1));
    fastMenu.OnOK();
    const std::string menu = bus_.Control("memory 3000 0800 512");
    // Entry 1 (the PIN "12" ends with a zero), then entry 2's zero first code.
    const std::string entries =
        "memory 3000 0800 00 20 20 02 31 32 00 00 00 00 00 00 00 00 00 00 "
        "50 72 69 6E 74 20 41 6C 6C 20 20 20 20 20 20 20 00 00";
    EXPECT_EQ(menu.substr(0, entries.size()), entries) << testing::PrintToString(boxes_.Texts());
}

}  // namespace
