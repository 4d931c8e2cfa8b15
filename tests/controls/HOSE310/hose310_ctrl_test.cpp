// The reel control as a widget: what it draws (the tank colour, the reel
// number, the meter lock, a connector group), its menu commands, the keypad
// dialogs a double click opens, and the library as the host loads it.

#include "controls/HOSE310/hose310_ctrl.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <thread>

#include "controls/HOSE310/reel_pictures.h"
#include "controls/framework/control_catalog.h"
#include "controls/framework/hosted_control.h"
#include "controls/framework/module_poll_thread.h"
#include "controls/framework/tank_colours.h"
#include "platform/ui/message_box.h"
#include "tests/controls/HOSE310/reel_test_support.h"
#include "tests/fixtures/test_files.h"

namespace {

using controls::POLL_CHANGED;
using reel_test::KeyOf;
using reel_test::kHost;
using reel_test::ScreenReply;

// Packs four 32-bit status words, with the later ones defaulting to zero. In these tests the
// control for port n reads word n-1. For example, port 3 is given Words(0, 0, 0x10000), and
// 0x10000 in a port's word is its meter lock.
platform::ModuleStatusWords Words(uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0, uint32_t w3 = 0) {
    return {{w0, w1, w2, w3}};
}

// The control comes back neither created nor shown, so no poll thread is running. The port is
// narrowed to int16_t, and the RP name defaults to the reel host type; one test passes "NUM310" to
// get a control whose host is not a reel host.
std::unique_ptr<hose::CHose310Ctrl> Control(int port, const char* rpName = "KVNX310") {
    auto c = std::make_unique<hose::CHose310Ctrl>();
    c->SetAddress(kHost);
    c->SetPort(static_cast<int16_t>(port));
    c->SetRPName(rpName);
    return c;
}

// The control drawn over a white background.
QImage Render(QWidget& control) {
    // RGB32 filled with white means every pixel the control leaves unpainted reads white. The
    // emptiness checks rely on this: CountPixels(..., Qt::white) over a 6x6 window gives 36 only
    // when nothing was drawn there.
    QImage image(control.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    control.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Pixels of the colour, or near it (text is drawn smooth).
int CountPixels(const QImage& image, QRect area, QColor colour, int tolerance = 0) {
    // Both edges are included because QRect::bottom() is top + height - 1. For example, QRect(6,
    // 36, 6, 6) covers rows 36..41 and columns 6..11, which is 36 pixels. Each channel may differ
    // by up to `tolerance`, so a tolerance of 100 against black also counts the grey edges of
    // smoothed text.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) <= tolerance &&
                std::abs(c.green() - colour.green()) <= tolerance &&
                std::abs(c.blue() - colour.blue()) <= tolerance)
                ++n;
        }
    return n;
}

// Pixels of the meter lock's "L" (0x806EFF, drawn smooth over the picture).
int LockPixels(const QImage& image) {
    // Searches columns 20..27 and rows 19..28 around the "L" at (20, 19). COLORREF 0x806EFF is R
    // 0xFF, G 0x6E, B 0x80, so red leads green by 145 and blue by 127. The looser thresholds of 40
    // and 30 still count the smoothed edge pixels, while black, white and grey pixels never pass.
    int n = 0;
    for (int y = 19; y < 29; ++y)
        for (int x = 20; x < 28; ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() - c.green() > 40 && c.red() - c.blue() > 30) ++n;
        }
    return n;
}

// Each test here runs against host_, a simulated reel host. Its text gives point 1 reel 7 on tank
// 3, point 2 reel 0 on tank 4, and point 3 reel 12 on tank 5.
class ReelDrawingTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    // OnPoll through cycle 8 with a link of its own: every stage read.
    void ReadConfig(hose::CHose310Ctrl& c) {
        // A link of its own means these reads do not depend on the control's poll thread, which is
        // never started in these tests.
        ComPtr<IEngineLink> link = ConnectEngine();
        ASSERT_TRUE(link);
        for (int cycle = 0; cycle <= 8; ++cycle) c.OnPoll(link.Get(), cycle);
    }

    reel_test::CReelHost host_{
        "Type=KVNX310\nPoints=4\nPoint1.Reel=7\nPoint1.Tank=3\nPoint2.Reel=0\nPoint2.Tank=4\n"
        "Point3.Reel=12\nPoint3.Tank=5\n"};
};

TEST_F(ReelDrawingTest, TheTankColourShowsInTheWindowWithANumberedReelOnly) {
    // Colours are published for database 0x2999 tanks 3 and 4 only. Point 1 (reel 7, tank 3) gets
    // a square. Point 2 has a colour but reel 0, so it gets none. Point 3 is on tank 5, which has
    // no colour.
    controls::SetTankColour(0x2999, 3, controls::RGB(0, 160, 255));
    controls::SetTankColour(0x2999, 4, controls::RGB(0, 160, 255));
    auto numbered = Control(1);
    auto unnumbered = Control(2);
    auto noColour = Control(3);
    for (auto* c : {numbered.get(), unnumbered.get(), noColour.get()}) {
        ReadConfig(*c);
        // Word 0 carries the meter lock for port 1 only. So only the numbered control later shows
        // the "L", and port 3, reading the zero word 2, shows none.
        c->OnStatusMessage(POLL_CHANGED, Words(0x10000, 0, 0));
        EXPECT_EQ(c->size(), QSize(40, 60));
    }
    const QColor tank(0, 160, 255);
    // The window is the inside of the black-bordered square whose corner is at (5, 35). The reel
    // plate below it holds the reel number.
    const QRect window(6, 36, 6, 6);
    const QRect reelPlate(1, 46, 17, 11);
    QImage image = Render(*numbered);
    EXPECT_EQ(CountPixels(image, window, tank), 36);
    EXPECT_EQ(image.pixelColor(5, 35), QColor(Qt::black));        // the square's border
    EXPECT_GT(CountPixels(image, reelPlate, Qt::black, 100), 3);  // "7"
    // The meter lock's "L" in 0x806EFF.
    EXPECT_GT(LockPixels(image), 3);

    image = Render(*unnumbered);  // reel number 0: neither number nor square
    EXPECT_EQ(CountPixels(image, window, Qt::white), 36);
    EXPECT_EQ(CountPixels(image, reelPlate, Qt::black, 100), 0);

    image = Render(*noColour);  // no colour published: no square, the number still
    EXPECT_EQ(CountPixels(image, window, Qt::white), 36);
    EXPECT_GT(CountPixels(image, reelPlate, Qt::black, 100), 3);
    // Port 3's status word is zero, so its meter is not locked.
    EXPECT_EQ(LockPixels(image), 0);
}

TEST_F(ReelDrawingTest, ALockAloneDrawsOrClearsTheLAtOnce) {
    // CHost counts its own paints. Making the control its child lets the test see whether a status
    // change repaints the area behind the control.
    controls_test::CHost host;
    host.resize(60, 80);
    auto c = Control(1);
    c->setParent(&host);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    c->OnStatusMessage(POLL_CHANGED, Words(0));
    support_test::ProcessQtEvents(10);
    EXPECT_EQ(LockPixels(Render(*c)), 0);
    // The same closed reel, its meter now locked: the host repaints behind the
    // control and the "L" shows at (20, 19).
    const int paints = host.paints;
    // Setting only the lock bit on the closed reel changes the picture to 212 and must repaint the
    // host.
    c->OnStatusMessage(POLL_CHANGED, Words(0x10000));
    EXPECT_EQ(c->PictureId(), 212);
    EXPECT_GT(host.paints, paints);
    EXPECT_GT(LockPixels(Render(*c)), 3);
    // Unchanged words draw nothing; an unlock takes the "L" away at once.
    const int locked = host.paints;
    // POLL_UNCHANGED with the same words must not cause a paint; the count is compared with the
    // value taken just before.
    c->OnStatusMessage(controls::POLL_UNCHANGED, Words(0x10000));
    EXPECT_EQ(host.paints, locked);
    c->OnStatusMessage(POLL_CHANGED, Words(0));
    EXPECT_GT(host.paints, locked);
    EXPECT_EQ(LockPixels(Render(*c)), 0);
    EXPECT_EQ(c->size(), QSize(40, 60));
}

TEST_F(ReelDrawingTest, AConnectorGroupDrawsAMarkPerInput) {
    auto rc = Control(13);
    // Port 13 with bits 27 and 29 of word 3 set shows the connector picture 267, which is 36 wide
    // instead of 40. The first and third marks (rows 10 and 48) light green, and the middle one
    // (row 29) stays dark.
    rc->OnStatusMessage(POLL_CHANGED, Words(0, 0, 0, 1u << 27 | 1u << 29));
    EXPECT_EQ(rc->PictureId(), 267);
    EXPECT_EQ(rc->size(), QSize(36, 60));
    const QImage image = Render(*rc);
    const QColor set(0, 230, 0), clear(40, 60, 40);
    EXPECT_EQ(image.pixelColor(9, 10), set);
    EXPECT_EQ(image.pixelColor(9, 29), clear);
    EXPECT_EQ(image.pixelColor(9, 48), set);
    // The labels 0, 1, 2 and the turned "RC/1000" right of the strip.
    EXPECT_GT(CountPixels(image, QRect(19, 4, 8, 50), Qt::black, 100), 10);
    EXPECT_GT(CountPixels(image, QRect(27, 13, 9, 45), Qt::black, 100), 10);

    auto offline = Control(14);
    // Without an engine the picture is 260, drawn as it stands: the pixel at a mark's place equals
    // the picture's own pixel, so no mark is painted over it.
    offline->OnStatusMessage(controls::POLL_NO_ENGINE, Words(0));
    EXPECT_EQ(offline->PictureId(), 260);
    const QImage grey = Render(*offline);
    EXPECT_EQ(grey.pixelColor(9, 10), hose::ReelPicture(260).pixelColor(9, 10));
}

TEST_F(ReelDrawingTest, MenuCommandsUseThisLibrarysRangeAndReboot) {
    auto c = Control(1);
    c->OnStatusMessage(POLL_CHANGED, Words(0));
    platform::MessageBoxRecorder boxes;
    controls_test::CIniFolder ini;  // no password: the login is accepted at once
    std::string range;
    // The handler is registered before RunMenuCommand so it acts on the dialog the command opens.
    // It reads the range label, then closes the dialog with id2 and nothing saved.
    support_test::WhenModal([&](QWidget& d) {
        EXPECT_EQ(d.objectName(), "id206");
        range = d.findChild<QLabel*>("id203")->text().toStdString();
        controls_test::Click(d, "id2");
    });
    c->RunMenuCommand(hose::CMD_CHANGE_ADDRESS);
    // The address range offered by this library for its modules.
    EXPECT_EQ(range, "1000-1999");

    support_test::WhenModal([&](QWidget& d) {
        EXPECT_EQ(d.objectName(), "id244");
        EXPECT_EQ(d.windowTitle(), "Reeboot module ?");
        // Confirming with id1 lets the reboot reach the simulated host, and the count below rises
        // to 1.
        controls_test::Click(d, "id1");
    });
    c->RunMenuCommand(hose::CMD_REBOOT_MODULE);
    EXPECT_EQ(host_.Module().RebootCount(), 1);

    // Not a reel host: neither command is offered.
    auto display = Control(1, "NUM310");
    display->OnStatusMessage(POLL_CHANGED, Words(0));
    display->RunMenuCommand(hose::CMD_REBOOT_MODULE);
    display->RunMenuCommand(hose::CMD_CHANGE_ADDRESS);
    // The count stays at 1, so neither command reached the host for the NUM310 control.
    EXPECT_EQ(host_.Module().RebootCount(), 1);
}

TEST_F(ReelDrawingTest, PropertiesOpenForThePointWithItsMeterLockAndForTheHost) {
    auto c = Control(3);
    // Word 2 belongs to port 3; 0x10000 there locks its meter.
    c->OnStatusMessage(POLL_CHANGED, Words(0, 0, 0x10000));  // point 3's meter locked
    platform::MessageBoxRecorder boxes;
    controls_test::CIniFolder ini;
    std::string title, tank;
    // The flag starts true, so the check below fails if the dialog never opened or the edit was
    // left enabled.
    bool ppuEnabled = true;
    support_test::WhenModal([&](QWidget& d) {
        title = d.windowTitle().toStdString();
        auto* tankEdit = controls_test::Edit(d, "id242");
        // The tank field fills after the dialog opens, so the handler waits up to 5 s for it
        // before reading it.
        support_test::ProcessQtEventsUntil([&] { return !tankEdit->text().isEmpty(); }, 5000);
        tank = tankEdit->text().toStdString();
        ppuEnabled = controls_test::Edit(d, "id237")->isEnabled();
        controls_test::Click(d, "id2");
    });
    c->RunMenuCommand(hose::CMD_PROPERTIES);
    EXPECT_EQ(title, "Port3 properties on KVNX310 1000");
    // Point3.Tank=5 from host_'s text.
    EXPECT_EQ(tank, "5");
    // While the meter is locked, field id237 cannot be edited.
    EXPECT_FALSE(ppuEnabled);

    std::string sphere;
    support_test::WhenModal([&](QWidget& d) {
        EXPECT_EQ(d.objectName(), "id210");
        sphere = controls_test::Edit(d, "id216")->text().toStdString();
        controls_test::Click(d, "id2");
    });
    c->RunMenuCommand(hose::CMD_HOST_PROPERTIES);
    EXPECT_EQ(sphere, "1");
    // Covers both dialogs: neither may have raised a message box.
    EXPECT_TRUE(boxes.Texts().empty()) << testing::PrintToString(boxes.Texts());
}

class ReelKeypadOpeningTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    // Returns the (page, key) pair of each request the scripted host received, in the order they
    // were sent.
    std::vector<std::pair<uint16_t, uint8_t>> Keys() {
        std::vector<std::pair<uint16_t, uint8_t>> out;
        for (const auto& r : engine_.Host().Requests()) {
            const auto k = KeyOf(r);
            out.emplace_back(k.page, k.key);
        }
        return out;
    }
    reel_test::CScriptedEngine engine_;
    platform::MessageBoxRecorder boxes_;
};

TEST_F(ReelKeypadOpeningTest, StopOnAnOpenReelOpensTheSecondKeypad) {
    auto c = Control(2);
    // Port 2 reads word 1; a value of 1 there is the open reel, picture 215.
    c->OnStatusMessage(POLL_CHANGED, Words(0, 1));
    ASSERT_EQ(c->PictureId(), 215);
    c->show();
    // A timed screen with the valve open that names 0x0224 as its next page. The reply after it
    // closes the valve and names page 0, which ends the first keypad.
    const ScreenReply running{0x0224, 20, "R=  2 D=   1.00 ", "Vlv=1 R=   4.00 ", 0x0224, 10, {}};
    engine_.Host().Queue(running);
    engine_.Host().Queue(
        ScreenReply{0x0224, 20, "R=  2 D=   1.00 ", "Vlv=0 Stopcode 2", 0, 20, {}});
    engine_.Host().Queue(ScreenReply{0x0241, 1, "Reel stopped:", "ENTER = summary", 0, 0, {}});
    // The second keypad can only open after the first one ends, so its handler is registered from
    // inside the first. STOP (id226) ends the first keypad, and EXIT (id228) closes the second.
    support_test::WhenModal([](QWidget& first) {
        controls_test::Click(first, "id226");
        support_test::WhenModal([](QWidget& second) { controls_test::Click(second, "id228"); });
    });
    // A double click on the drum, through the control's own hit test.
    QTest::mouseDClick(c.get(), Qt::LeftButton, {}, QPoint(24, 29));
    // Pages follow the port: port 2 uses 0x02xx, port 1 uses 0x01xx. The first keypad opens with
    // key 0 on 0x0220, STOP sends key 20 on 0x0224, and the second keypad opens with key 0 on
    // 0x0240. That last request is answered by the queued "Reel stopped" screen.
    EXPECT_EQ(Keys(),
              (std::vector<std::pair<uint16_t, uint8_t>>{{0x0220, 0}, {0x0224, 20}, {0x0240, 0}}));
}

TEST_F(ReelKeypadOpeningTest, AClosedReelOpensOneAndOtherPicturesNone) {
    auto c = Control(1);
    c->OnStatusMessage(POLL_CHANGED, Words(0x300));  // shorted: one keypad
    ASSERT_EQ(c->PictureId(), 217);
    engine_.Host().Queue(
        ScreenReply{0x0124, 20, "R=  1 D=   0.00 ", "Vlv=0 Stopcode 0", 0x0124, 10, {}});
    engine_.Host().Queue(
        ScreenReply{0x0124, 20, "R=  1 D=   0.00 ", "Vlv=0 Stopcode 2", 0, 10, {}});
    support_test::WhenModal([](QWidget& d) { controls_test::Click(d, "id226"); });
    c->OnLButtonDblClk();
    // A closed reel opens only one keypad: no request to page 0x0140 follows the STOP.
    EXPECT_EQ(Keys(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x0120, 0}, {0x0124, 20}}));

    for (uint32_t word : {0x10u, 0x02u, 0x03u}) {  // locked, pre-open, unusable
        c->OnStatusMessage(POLL_CHANGED, Words(word));
        c->OnLButtonDblClk();
    }
    c->OnStatusMessage(controls::POLL_NOT_FOUND, Words(0));
    c->OnLButtonDblClk();
    // Still only the two requests of the first keypad: none of those states, nor a module not
    // found, opened a keypad.
    EXPECT_EQ(engine_.Host().Requests().size(), 2u);
}

TEST(ReelTeardownTest, DeletedWithoutOnCloseDuringOnPollTheControlStopsItsThreadFirst) {
    support_test::EnsureQtApplication();
    reel_test::CReelHost host{"Type=KVNX310\nPoints=1\nPoint1.Reel=7\nPoint1.Tank=1\n"};
    auto control = Control(1);
    // Both pointers are taken before the reset so the request hook can inspect the control while
    // it is being destroyed.
    const controls::CModulePollThread* thread = control->PollThread();
    const controls::CModuleCtrlBase* base = control.get();
    platform::Event entered(true);
    std::atomic<bool> wholeAtTheStop{false};
    // The reel number of port 1, read in the second cycle, is held until the
    // control is being deleted; its reply then asks the control to redraw.
    host.Engine().State().onRequest = [&](const uint8_t* frame) {
        // Only the read with selector 0x0100, port 1's reel number, is held; every other request
        // passes straight through.
        if (BusFrame::Selector(frame) != 0x0100) return;
        entered.Set();
        while (!thread->StopRequested()) std::this_thread::yield();
        // The deleting thread waits for this one: the reel control's own
        // part (what OnPoll reads into) must not be gone yet.
        wholeAtTheStop = dynamic_cast<const hose::CHose310Ctrl*>(base) != nullptr;
    };
    // OnCreate starts the poll thread, which then makes the held read.
    control->OnCreate();
    ASSERT_TRUE(support_test::ProcessQtEventsUntil([&] { return entered.IsSet(); }, 10000));
    // Deleted without OnClose while OnPoll waits for the module: the
    // sanitizer build sees OnPoll finish on a whole control.
    control.reset();
    // The dynamic_cast yields a CHose310Ctrl only while the derived part still exists. So true
    // means the poll thread was stopped before that part was destroyed.
    EXPECT_TRUE(wholeAtTheStop);
    // The hook captures this test's locals by reference, so it is removed before they go out of
    // scope.
    host.Engine().State().onRequest = nullptr;
}

TEST(Hose310LibraryTest, TheHostFindsItForTheReelHostAndKeepsOnlyItsClassRecord) {
    support_test::EnsureQtApplication();
    testing_support::TempRunDir run;  // no engine there
    support_test::TempDir folder;
    // Only the built HOSE310.so is copied into the folder, so the catalog can find nothing else.
    // That is why the NUM311 lookup below must fail.
    std::filesystem::copy_file(std::string(VANTOR_DIST_DIR) + "/HOSE310.so",
                               folder.File("HOSE310.so"));
    controls::CControlCatalog catalog(folder.Path());
    const controls::CControlLibrary* library = catalog.LibraryForType("KVNX310");
    ASSERT_TRUE(library);
    EXPECT_EQ(library->Name(), "HOSE310");
    EXPECT_EQ(library->ModuleTypes(), std::vector<std::string>{"KVNX310"});
    ASSERT_EQ(library->Classes().size(), 1u);
    EXPECT_EQ(library->Classes()[0].clsid, "{43C4C6E5-0183-11D4-A4FF-00104B06BAA9}");
    EXPECT_EQ(library->Classes()[0].progId, "HOSE310.Hose310Ctrl.1");
    EXPECT_FALSE(library->PnpMap());
    EXPECT_FALSE(library->PnpMap2());
    EXPECT_FALSE(catalog.LibraryForType("NUM311"));

    controls::HostedControlSettings s;
    s.address = kHost;
    s.port = 1;
    s.rpName = "KVNX310";
    auto hosted = controls::CHostedControl::Create(
        catalog, "{43c4c6e5-0183-11d4-a4ff-00104b06baa9}", nullptr, s);
    ASSERT_TRUE(hosted);
    EXPECT_EQ(hosted->Size(), QSize(40, 60));
    const auto state = hosted->StoreState();
    const std::string name = "CHose310Ctrl";
    // The stored state is two 0xFF bytes and two zero bytes, then the name's length 12 and a zero
    // byte, then the 12 characters of "CHose310Ctrl".
    std::vector<uint8_t> expected{0xFF, 0xFF, 0x00, 0x00, static_cast<uint8_t>(name.size()), 0x00};
    expected.insert(expected.end(), name.begin(), name.end());
    EXPECT_EQ(state, expected);
}

}  // namespace
