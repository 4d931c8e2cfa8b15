// The reel control end to end: HOSE310.so hosted in this process follows
// point 1 of the demo reel host, which the real engine masters on the bus
// simulator's pseudo-terminal; its PC keypad talks to the simulated host's
// keypad dialogue; its point's and host's properties read and save the
// simulated host's settings, PIN slots and program.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "controls/HOSE310/hose310_ctrl.h"
#include "controls/HOSE310/reel_host_properties_dlg.h"
#include "controls/framework/control_catalog.h"
#include "controls/framework/hosted_control.h"
#include "controls/framework/tank_colours.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/control_e2e_folder.h"
#include "tests/controls/framework/framework_test_support.h"

namespace {

constexpr int kWaitMs = 30000;
// A round of the staged reads (60 cycles of a second) and room for the first.
constexpr int kStagesWaitMs = 100000;

class ReelEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        ASSERT_TRUE(e2e_.Prepare());
        catalog_ = e2e_.CatalogWith("HOSE310.so");
    }
    void TearDown() override { hosted_.reset(); }

    hose::CHose310Ctrl& Host(int16_t port) {
        controls::HostedControlSettings s;
        s.address = 0x1000;
        s.port = port;
        s.rpName = "KVNX310";
        hosted_ = controls::CHostedControl::Create(*catalog_, hose::kHose310Clsid, nullptr, s);
        return static_cast<hose::CHose310Ctrl&>(hosted_->Control());
    }
    bool ShowsPicture(const hose::CHose310Ctrl& c, int id) {
        return support_test::ProcessQtEventsUntil([&] { return c.PictureId() == id; }, kWaitMs);
    }
    std::string Diagnostics() const { return e2e_.Diagnostics(); }

    controls_test::CControlE2eFolder e2e_;
    engine_test::ProgramFolder& folder_ = e2e_.Folder();
    engine_test::BusSimulator& bus_ = e2e_.Bus();
    std::unique_ptr<controls::CControlCatalog> catalog_;
    std::unique_ptr<controls::CHostedControl> hosted_;
};

TEST_F(ReelEndToEndTest, ThePointsStateItsReelNumberAndAKeypadDialogue) {
    auto engine = folder_.StartEngine();
    ASSERT_TRUE(engine->Started());
    controls::SetTankColour(0x2999, 1, controls::RGB(0, 160, 255));
    hose::CHose310Ctrl& reel = Host(1);

    // Closed, then open once the simulated valve opens.
    ASSERT_TRUE(ShowsPicture(reel, 212)) << reel.PictureId() << Diagnostics();
    EXPECT_EQ(bus_.Control("open 1000 1"), "ok");
    ASSERT_TRUE(ShowsPicture(reel, 215)) << reel.PictureId() << Diagnostics();

    // The staged reads: the reel number, the kind and the tank's colour. Each
    // stage is its own read; one the module missed on a starved machine comes
    // back a round of 60 poll cycles later, while the others go on.
    ASSERT_TRUE(support_test::ProcessQtEventsUntil(
        [&] {
            const hose::CReelConfig& c = reel.Config();
            return c.ReelNumber() && c.Colour() && !c.Kind().empty();
        },
        kStagesWaitMs))
        << Diagnostics();
    EXPECT_EQ(reel.Config().ReelNumber(), 1u);
    EXPECT_EQ(reel.Config().TankNumber(), 1u);
    EXPECT_EQ(reel.Config().DatabaseAddress(), 0x2999u);
    EXPECT_EQ(reel.Config().Kind(), "328.00");
    QImage drawn(reel.size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    reel.render(&drawn, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(drawn.pixelColor(8, 38), QColor(0, 160, 255));
    int dark = 0;  // the reel number on its plate
    for (int y = 46; y < 57; ++y)
        for (int x = 1; x < 18; ++x) dark += qGray(drawn.pixel(x, y)) < 100;
    EXPECT_GT(dark, 3);

    // The PC keypad on the closed reel: a PIN, half a litre, the summary to its end.
    EXPECT_EQ(bus_.Control("close 1000 1"), "ok");
    ASSERT_TRUE(ShowsPicture(reel, 212)) << Diagnostics();
    platform::MessageBoxRecorder boxes;
    std::string pinScreen;
    support_test::WhenModal([&](QWidget& keypad) {
        pinScreen = keypad.findChild<QLabel*>("id212")->text().toStdString();
        keypad.findChild<QLineEdit*>("id204")->setText("1234");
        keypad.findChild<QPushButton*>("id213")->click();
        keypad.findChild<QLineEdit*>("id204")->setText("0,5");
        keypad.findChild<QPushButton*>("id213")->click();
    });
    reel.OnLButtonDblClk();  // returns when the module ends the dialogue
    EXPECT_EQ(pinScreen, "Enter PIN:");
    EXPECT_TRUE(boxes.Texts().empty()) << testing::PrintToString(boxes.Texts());

    std::vector<std::string> keys;
    std::istringstream lines(bus_.Requests("1000"));
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 11 && line.compare(8, 3, "24 ") == 0) keys.push_back(line);  // 24 bytes
    const std::vector<std::string> expected{
        "0120 00 24 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "0121 03 24 31 32 33 34 00 00 00 00 00 00 00 00 00 00 00 00",
        // Half a litre as packed BCD; the rest of the block as the module sent it.
        "0122 03 24 50 00 00 00 01 00 00 00 00 00 00 00 00 00 00 01",
    };
    ASSERT_GE(keys.size(), 3u) << bus_.Requests("1000");
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3), expected);
    // The timed summaries on page 0x0124 until the valve closed at the volume.
    EXPECT_NE(keys.back().rfind("0124 00 24 ", 0), std::string::npos) << keys.back();
}

}  // namespace

namespace {

TEST_F(ReelEndToEndTest, PointAndHostPropertiesReachTheSimulatedHost) {
    auto engine = folder_.StartEngine();
    ASSERT_TRUE(engine->Started());
    hose::CHose310Ctrl& reel = Host(1);
    ASSERT_TRUE(ShowsPicture(reel, 212)) << reel.PictureId() << Diagnostics();
    platform::MessageBoxRecorder boxes;

    // The point: the simulated values read, a tank number and a minimum volume saved.
    std::vector<std::string> shown;
    support_test::WhenModal([&](QWidget& d) {
        auto* tank = d.findChild<QLineEdit*>("id242");
        support_test::ProcessQtEventsUntil([&] { return !tank->text().isEmpty(); }, kWaitMs);
        for (const char* id : {"id214", "id237", "id238", "id239", "id240", "id241", "id242"})
            shown.push_back(d.findChild<QLineEdit*>(id)->text().toStdString());
        tank->setText("3");
        d.findChild<QLineEdit*>("id238")->setText("1.25");
        d.findChild<QPushButton*>("id1")->click();
    });
    reel.RunMenuCommand(hose::CMD_PROPERTIES);
    EXPECT_EQ(shown,
              std::vector<std::string>({"1", "328.00", "0.50", "10.00", "2999", "4000", "1"}))
        << Diagnostics();
    EXPECT_NE(bus_.Control("setting 1000 0109").find("value 3 "), std::string::npos)
        << bus_.Control("setting 1000 0109");
    EXPECT_NE(bus_.Control("setting 1000 0105").find("value 1.25 "), std::string::npos)
        << bus_.Control("setting 1000 0105");

    // The host: a sphere number, two PINs and a program.
    support_test::WhenModal([&](QWidget& d) {
        auto& host = static_cast<hose::CReelHostPropertiesDlg&>(d);
        d.findChild<QLineEdit*>("id216")->setText("0x12");
        for (const char* pin : {"1234", "98765"}) {
            support_test::WhenModal([pin](QWidget& add) {
                add.findChild<QLineEdit*>("id1001")->setText(pin);
                add.findChild<QPushButton*>("id1")->click();
            });
            host.OnUserListCommand(hose::ID_ADD_USER, -1);
        }
        d.findChild<QPlainTextEdit*>("id217")->setPlainText("LD p1rq OUT p1o\nLD p1s OUT rc1");
        d.findChild<QPushButton*>("id1")->click();
    });
    reel.RunMenuCommand(hose::CMD_HOST_PROPERTIES);
    EXPECT_NE(bus_.Control("setting 1000 0801").find("value 18 "), std::string::npos)
        << bus_.Control("setting 1000 0801");
    EXPECT_EQ(bus_.Control("memory 1000 0200 24"),
              "memory 1000 0200 31 32 33 34 00 00 00 00 39 38 37 36 00 00 00 00 00 00 00 00 00 "
              "00 00 00");
    EXPECT_EQ(bus_.Control("program 1000"), "program 1000 \"LD p1rq OUT p1o\\r\\nLD p1s OUT rc1\"");
    EXPECT_TRUE(boxes.Texts().empty()) << testing::PrintToString(boxes.Texts());
}

}  // namespace
