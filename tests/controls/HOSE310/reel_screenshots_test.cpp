// Screenshots of the reel control in its states, of the PC keypad and of
// the point's and the host's properties, for the docs
// (build-test/tests/screenshots).

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPainter>

#include "controls/HOSE310/add_pin_dlg.h"
#include "controls/HOSE310/hose310_ctrl.h"
#include "controls/HOSE310/pc_keypad_dlg.h"
#include "controls/HOSE310/reel_host_properties_dlg.h"
#include "controls/HOSE310/reel_properties_dlg.h"
#include "controls/framework/tank_colours.h"
#include "tests/controls/HOSE310/reel_test_support.h"

namespace {

using reel_test::ScreenReply;

// Seven controls, each fed a status through the same engine link, are laid out left to right on
// one board with 8-pixel gaps. The board is then compared with the stored screenshot.
TEST(ReelScreenshotTest, TheControlInItsStates) {
    support_test::EnsureQtApplication();
    QWidget board;  // goes after its controls
    std::vector<std::unique_ptr<hose::CHose310Ctrl>> controls;
    {
        // The host lives only in this block; the checks after it read pictures the controls
        // already chose.
        reel_test::CReelHost host{
            "Type=KVNX310\nPoints=4\nPoint1.Reel=1\nPoint1.Tank=1\nPoint2.Reel=0\nPoint2.Tank=2\n"};
        sim::SettingValue none;
        none.type = sim::kSettingWord;
        host.Module().SetSetting(0x0204, none);  // port 2 carries the Ok signal
        controls::SetTankColour(0x2999, 1, controls::RGB(230, 160, 0));
        struct Shot {
            int port;
            platform::ModuleStatusWords words;
        };
        // Bits 27 and 29 of word 3, the connector-group inputs that port 13 shows.
        const uint32_t group = 1u << 27 | 1u << 29;
        const Shot shots[] = {{1, {{0, 0, 0, 0}}},       {1, {{1, 0, 0, 0}}},
                              {1, {{2, 0, 0, 0}}},       {1, {{0x10, 0, 0, 0}}},
                              {1, {{0x10300, 0, 0, 0}}}, {2, {{0, 1, 0, 0}}},
                              {13, {{0, 0, 0, group}}}};
        ComPtr<IEngineLink> link = ConnectEngine();
        ASSERT_TRUE(link);
        int x = 8;
        for (const Shot& shot : shots) {
            auto c = std::make_unique<hose::CHose310Ctrl>(&board);
            c->SetAddress(reel_test::kHost);
            c->SetPort(static_cast<int16_t>(shot.port));
            c->SetRPName("KVNX310");
            // Each control runs poll cycles 0 to 7 once before its status message arrives.
            for (int cycle = 0; cycle <= 7; ++cycle) c->OnPoll(link.Get(), cycle);
            c->OnStatusMessage(controls::POLL_CHANGED, shot.words);
            c->move(x, 8);
            // x advances by each control's width plus 8, so the final x sets the board width with
            // a margin.
            x += c->width() + 8;
            controls.push_back(std::move(c));
        }
        board.setFixedSize(x, 76);
    }
    // Shot 4's word 0x10300 has 3 in bits 8-11 and shows shorted (217). Shot 5 shows port 2's Ok
    // signal (245), and shot 6 the RC group online (267).
    EXPECT_EQ(controls[4]->PictureId(), 217);
    EXPECT_EQ(controls[5]->PictureId(), 245);
    EXPECT_EQ(controls[6]->PictureId(), 267);
    QPalette palette = board.palette();
    palette.setColor(QPalette::Window, QColor(206, 214, 224));
    board.setPalette(palette);
    board.setAutoFillBackground(true);
    board.show();
    EXPECT_TRUE(
        controls_test::CheckedScreenshot(board, controls_test::ScreenshotFolder(), "control_reel"));
}

TEST(ReelScreenshotTest, ThePcKeypadWithASecretEntryAndAReelSummary) {
    support_test::EnsureQtApplication();
    reel_test::CScriptedEngine engine;
    // Each reply is queued just before the dialog that shows it is initialised, so each dialog
    // takes its own screen.
    engine.Host().Queue(ScreenReply{0x0121, 11, "Enter PIN:", "", 0, 0, {}});
    hose::PcKeypadDlg secret;
    secret.Prepare("", reel_test::kHost, 0x0120);
    secret.OnInitDialog();
    secret.findChild<QLineEdit*>("id204")->setText("1234");
    secret.show();
    engine.Host().Queue(
        ScreenReply{0x0124, 20, "R=  1 D=   2.50 ", "Vlv=1 R=   7.50 ", 0x0124, 10, {}});
    hose::PcKeypadDlg summary;
    summary.Prepare("", reel_test::kHost, 0x0120);
    summary.OnInitDialog();
    summary.show();
    EXPECT_TRUE(controls_test::ShowsWhole(secret));
    EXPECT_TRUE(controls_test::ShowsWhole(summary));
    // Both dialogs are drawn side by side, 12 pixels apart, on white. This image is saved
    // directly, without the stored-screenshot comparison.
    const QPixmap left = secret.grab(), right = summary.grab();
    QImage both(left.width() + right.width() + 12, std::max(left.height(), right.height()),
                QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawPixmap(0, 0, left);
    p.drawPixmap(left.width() + 12, 0, right);
    p.end();
    // QImage::save does not create folders, so the folder is made first.
    std::filesystem::create_directories(controls_test::ScreenshotFolder());
    EXPECT_TRUE(both.save(
        QString::fromStdString(controls_test::ScreenshotFolder() + "/control_pc_keypad.png")));
}

TEST(ReelScreenshotTest, ThePointAndHostPropertiesAndANewPin) {
    support_test::EnsureQtApplication();
    controls_test::CIniFolder ini;
    // The host lines add memory contents and a PLC program for the host properties dialog to show.
    reel_test::CReelHost host{
        "Type=KVNX310\nPoints=1\nPoint1.Reel=1\nPoint1.Tank=1\n"
        "Memory.0200=31 32 33 34 00 00 00 00 37 37 31 30 00 00 00 00\n"
        "PlcProgram=LD p1rq AND NOT p1b OUT p1o\\r\\nLD p1s OUT rc1\\r\\n\n"};
    hose::CReelPropertiesDlg point;
    point.address = reel_test::kHost;
    point.port = 1;
    point.moduleType = "KVNX310";
    point.OnInitDialog();
    point.OnTimer();
    point.show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(point, controls_test::ScreenshotFolder(),
                                                 "control_reel_port_properties"));

    hose::CReelHostPropertiesDlg hostDialog;
    hostDialog.address = reel_test::kHost;
    hostDialog.moduleType = "KVNX310";
    // The host dialog's OnInitDialog must report success before it is shown.
    ASSERT_TRUE(hostDialog.OnInitDialog());
    hostDialog.show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(hostDialog, controls_test::ScreenshotFolder(),
                                                 "control_reel_host_properties"));

    hose::CAddPinDlg pin;
    pin.findChild<QLineEdit*>("id1001")->setText("4711");
    pin.show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(pin, controls_test::ScreenshotFolder(),
                                                 "control_reel_add_pin"));
}

}  // namespace
