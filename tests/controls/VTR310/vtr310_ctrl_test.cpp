// The tank monitor control: pictures of pumps, level sensors and analogue
// tanks for every state, the tank's level, its beeps, and the library's
// warning map as the catalog loads it, against the engine double.

#include "controls/VTR310/vtr310_ctrl.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "controls/framework/control_catalog.h"
#include "platform/ui/message_box.h"
#include "support/creation_map.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using controls::CVtr310Ctrl;
using controls::TankLevel;
using Words = platform::ModuleStatusWords;

// Every status word is all ones, as the control holds before its first status. For port 9, which
// reads word 0, bit 0x2 is therefore set and the tank counts as waste (picture 208 below).
const Words kOffline{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};

// Each case sets only the port's own word, at index (port - 1) & 3, and leaves the other three
// zero. It passes a TankLevel whose waste flag is wasteBefore, then checks the picture id and the
// flag afterwards.
TEST(Vtr310Pictures, PumpsAndLevelSensorsByStateAndWord) {
    // state is the poll state passed in, word the port's status word, wasteBefore and wasteAfter
    // the tank's waste flag before and after the call, and id the expected picture.
    struct Case {
        int port;
        int state;
        uint32_t word;
        bool wasteBefore;
        int id;
        bool wasteAfter;
    };
    // States 3 and 4 read the word, but in states 0 to 2 the word leaves the waste flag alone:
    // port 5 in state 1 with word 0x2 keeps waste false and gets 11. Port 16 matches none of these
    // groups and gets back the 42 passed as the fourth argument.
    const Case cases[] = {
        {1, 0, 0x0, false, 9, false},
        {1, 1, 0x0, false, 9, false},
        {2, 2, 0x0, false, 10, false},
        {3, 3, 0x1000, false, 215, false},
        {4, 3, 0x10, false, 216, false},
        {1, 4, 0x1, false, 2, false},
        {1, 3, 0x0, false, 1, false},
        // Fresh level sensors: 01 needs filling, 11 OK, 00 and 10 empty.
        {5, 3, 0x4, false, 4, false},
        {6, 3, 0xC, false, 3, false},
        {7, 4, 0x0, false, 5, false},
        {8, 3, 0x8, false, 5, false},
        // Waste: 01 needs emptying, 11 OK, otherwise full.
        {5, 3, 0x6, false, 7, true},
        {6, 3, 0xE, false, 6, true},
        {7, 3, 0x2, false, 8, true},
        // Without words the waste flag is the one last known.
        {5, 0, 0x2, true, 11, true},
        {5, 1, 0x0, true, 12, true},
        {5, 1, 0x2, false, 11, false},
        {5, 2, 0xFFFFFFFF, true, 13, true},
        {5, 2, 0xFFFFFFFF, false, 14, false},
        {16, 3, 0x1, false, 42, false},
    };
    for (const auto& c : cases) {
        // The case is named in decimal, so a word of 0x1000 shows as 4096 in a failure message.
        SCOPED_TRACE(std::to_string(c.port) + " " + std::to_string(c.state) + " " +
                     std::to_string(c.word));
        Words w{};
        // Port 5 and port 1 both land on word 0; port 16 lands on word 3, since (16 - 1) & 3 = 3.
        w.word[(c.port - 1) & 3] = c.word;
        // Default connector inputs: the cases vary only the state, the word and the waste flag.
        controls::ConnectorInputs in;
        TankLevel tank;
        tank.waste = c.wasteBefore;
        EXPECT_EQ(controls::Vtr310PictureFor(c.port, c.state, w, 42, in, tank), c.id);
        EXPECT_EQ(tank.waste, c.wasteAfter);
    }
}

// Each boundary belongs to the worse picture. Fresh 500.01 gives 202, but exactly 500 gives 203
// and exactly 250 gives 204; waste 249 gives 209 and exactly 250 gives 210. State 4 reads like
// state 3.
TEST(Vtr310Pictures, AnalogueTanksAtTheirLevels) {
    struct Case {
        const char* what;
        int state;
        uint32_t word;
        double stock;
        int id;
        double stockAfter;
    };
    // Fresh tanks: reorder 500, stop 250; waste tanks fill up: reorder 250, stop 500.
    const Case cases[] = {
        {"fresh above reorder", 3, 0x0, 500.01, 202, 500.01},
        {"fresh at reorder", 3, 0x0, 500, 203, 500},
        {"fresh above stop", 4, 0x0, 250.5, 203, 250.5},
        {"fresh at stop", 3, 0x0, 250, 204, 250},
        {"waste below reorder", 3, 0x2, 249, 209, 249},
        {"waste at reorder", 3, 0x2, 250, 210, 250},
        {"waste at stop", 3, 0x2, 500, 211, 500},
        {"fresh offline", 1, 0x0, 700, 16, 700},
        {"fresh starting", 0, 0x0, 700, 16, 700},
        {"waste offline: nothing in it", 1, 0x2, 700, 208, 0},
        {"fresh not found", 2, 0x0, 700, 17, 700},
        {"waste not found", 2, 0x2, 700, 207, 700},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Words w{};
        // (11 - 1) & 3 = 2, so bit 0x2 of this word alone decides whether the tank is waste.
        w.word[2] = c.word;  // port 11
        controls::ConnectorInputs in;
        // The expected waste flag comes from the same bit, so every state, the offline ones
        // included, must leave tank.waste matching the word.
        const bool waste = (c.word & 0x2) != 0;
        // The tank starts as fresh at 60 %. Per the comment above, the last two fields are the
        // reorder and stop volumes, swapped for waste tanks.
        TankLevel tank{false, c.stock, 60.0, waste ? 250.0 : 500.0, waste ? 500.0 : 250.0};
        EXPECT_EQ(controls::Vtr310PictureFor(11, c.state, w, 0, in, tank), c.id);
        EXPECT_EQ(tank.waste, waste);
        // Only the offline waste tank (208) is emptied: stock 700 becomes 0 and percent becomes
        // 0.0. Every other case keeps its stock and its 60 %.
        EXPECT_EQ(tank.stock, c.stockAfter);
        EXPECT_EQ(tank.percent, c.id == 208 ? 0.0 : 60.0);
    }
    // The level line sits at 84 - round(0.82 * percent); at 50 % that is 84 - 41 = 43.
    const auto half = controls::TankLayoutFor(50);
    EXPECT_EQ(half.levelY, 43);
    EXPECT_EQ(half.percentY, 57);
    EXPECT_EQ(half.labelY, 98);
    // Just under 40 % the label sits at 28 instead of 98.
    EXPECT_EQ(controls::TankLayoutFor(39.9).labelY, 28);
    // 100 % gives 84 - 82 = 2, while 0 % leaves the level at the bottom row, 84.
    EXPECT_EQ(controls::TankLayoutFor(100).levelY, 2);
    EXPECT_EQ(controls::TankLayoutFor(0).levelY, 84);
    // NaN is laid out like 0 %.
    EXPECT_EQ(controls::TankLayoutFor(std::nan("")).levelY, 84);  // a module's "nan"
}

// The fixture puts one VTR410 at 0x8100 in the engine double, with volumes and percentages for P3
// and P4. Each test builds its controls directly, without a host.
class Vtr310CtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        sim::ModuleConfig c;
        c.type = "VTR410";
        c.address = 0x8100;
        // P3, read by port 11, has stop 100 below reorder 400, the fresh arrangement. P4 has stop
        // 800 above reorder 300, the waste arrangement of the picture test.
        c.pairs = {{"P3/rv", "400"}, {"P3/sv", "100"}, {"P3/v", "350"}, {"P3/p", "35"},
                   {"P4/rv", "300"}, {"P4/sv", "800"}, {"P4/v", "650"}, {"P4/p", "65"}};
        engine_.Sim().AddModule(c);
    }
    // Builds a bare control. The timer test finds the port's timers already running when this
    // returns, so no further start call is needed.
    std::unique_ptr<CVtr310Ctrl> Control(int16_t port, int32_t address = 0x8100) {
        auto c = std::make_unique<CVtr310Ctrl>();
        c->SetAddress(address);
        c->SetRPName("VTR410");
        c->SetPort(port);
        return c;
    }

    // Members are built top to bottom and destroyed in reverse, so the run directory, ini folder
    // and message box recorder exist before the engine double and outlive it.
    testing_support::TempRunDir run_;
    controls_test::CIniFolder ini_;
    platform::MessageBoxRecorder boxes_;
    fake::EngineDouble engine_;
};

TEST_F(Vtr310CtrlTest, AWasteTankWhoseEngineGoesAwayIsEmptyAndOffline) {
    auto c = Control(9);
    // Before any status the control is 40 x 100 and shows picture 9.
    EXPECT_EQ(c->size(), QSize(40, 100));
    EXPECT_EQ(c->BitmapId(), 9);
    // Before any status the last status is all 0xFFFFFFFF: a waste tank.
    c->OnStatusMessage(0, kOffline);
    EXPECT_EQ(c->BitmapId(), 208);
    EXPECT_EQ(c->Values().v, 0);
    // Found: the emptied tank is below its reorder volume until the engine says more.
    c->OnStatusMessage(3, Words{{0x2, 0, 0, 0}});
    EXPECT_EQ(c->BitmapId(), 209);
    // Back to offline (state 1): picture 208 again, with volume and percent zeroed rather than
    // kept.
    c->OnStatusMessage(1, Words{{0x2, 0, 0, 0}});
    EXPECT_EQ(c->BitmapId(), 208);
    EXPECT_EQ(c->Values().v, 0);
    EXPECT_EQ(c->Values().p, 0);
    EXPECT_EQ(c->ToolTipText(), "Server is offline");
    // An offline control offers no context menu.
    EXPECT_TRUE(c->ContextMenuEntries().empty());
}

// Each control is fresh, so its size comes from the one status it is given.
TEST_F(Vtr310CtrlTest, SizesOfEachPictureGroup) {
    struct Case {
        int port;
        int state;
        Words words;
        QSize size;
    };
    const Case cases[] = {
        {1, 3, Words{}, QSize(40, 30)},
        {5, 3, Words{{0xC, 0, 0, 0}}, QSize(30, 100)},
        {5, 3, Words{{0xE, 0, 0, 0}}, QSize(30, 64)},
        {9, 2, kOffline, QSize(30, 100)},
        {13, 3, Words{}, QSize(36, 60)},
        // A tank with a level keeps the size it had.
        {10, 3, Words{}, QSize(40, 100)},
    };
    for (const auto& c : cases) {
        auto control = Control(static_cast<int16_t>(c.port));
        control->OnStatusMessage(c.state, c.words);
        EXPECT_EQ(control->size(), c.size) << c.port;
    }
}

TEST_F(Vtr310CtrlTest, TheTankShowsItsLevelFromThePropertiesText) {
    auto c = Control(11);  // P3 of 8100: stock 350 between stop 100 and reorder 400, 35 %
    // P3's values are read before the status, so the status can place stock 350 between stop 100
    // and reorder 400: picture 203.
    c->OnTimer(controls::TIMER_ANALOGUE);
    c->OnStatusMessage(3, Words{});
    EXPECT_EQ(c->BitmapId(), 203);
    EXPECT_EQ(c->Values().p, 35);
    // The pixel rows below follow TankLayoutFor's rule for 35 %.
    const QImage image = controls_test::RenderOnWhite(*c);
    // L = round(0.82 * 35) = 29: the level at 84 - 29 = 55, its dark edge at 58.
    EXPECT_EQ(image.pixelColor(10, 55), QColor(255, 230, 60));
    EXPECT_EQ(image.pixelColor(10, 58), QColor(40, 40, 40));
    EXPECT_EQ(image.pixelColor(10, 54), QColor(235, 242, 250));  // the empty part above
    // Name and part number stay empty because the identity timer has not run. The tank size of
    // 1000 matches the Maximum() the identity test reads from the module.
    EXPECT_EQ(c->ToolTipText().toStdString(),
              "Name: \nPartNo: \n\nTankSize: 1000.00\nReorder: 400.00\nStop: 100.00\n\n"
              "Stock: 350.00\nPercent: 35.0%");
}

TEST_F(Vtr310CtrlTest, TimersByPortGroupAndTheFirstAnalogueTickEarly) {
    // The ini values are in seconds: DaBeepIntervalTime 4 becomes a 4000 ms level beep.
    platform::Ini::WriteString("VTR310", "AlUpdateTime", "3", controls::SettingsIniPath());
    platform::Ini::WriteString("VTR310", "DaBeepIntervalTime", "4", controls::SettingsIniPath());
    auto level = Control(6);
    EXPECT_TRUE(level->TimerActive(controls::TIMER_LEVEL_BEEP));
    EXPECT_EQ(level->TimerInterval(controls::TIMER_LEVEL_BEEP), 4000);
    // A level port (6) runs only the level beep. An analogue port (12) runs the analogue, identity
    // and analogue beep timers instead.
    EXPECT_FALSE(level->TimerActive(controls::TIMER_ANALOGUE));
    auto tank = Control(12);
    // Before its first tick the analogue timer runs at 5000 ms whatever AlUpdateTime says.
    // Identity at 4000 and analogue beep at 2000 come without any key written here.
    EXPECT_EQ(tank->TimerInterval(controls::TIMER_ANALOGUE), 5000);
    EXPECT_EQ(tank->TimerInterval(controls::TIMER_IDENTITY), 4000);
    EXPECT_EQ(tank->TimerInterval(controls::TIMER_ANALOGUE_BEEP), 2000);
    EXPECT_FALSE(tank->TimerActive(controls::TIMER_LEVEL_BEEP));
    // After the first tick the configured interval applies, but 3 s is raised to the 5000 ms
    // floor.
    tank->OnTimer(controls::TIMER_ANALOGUE);
    EXPECT_EQ(tank->TimerInterval(controls::TIMER_ANALOGUE), 5000);  // "3" s: at least 5000 ms
    platform::Ini::WriteString("VTR310", "AlUpdateTime", "7", controls::SettingsIniPath());
    // A fresh control set to 7 s is above the floor, so after its first tick it runs at 7000.
    auto later = Control(12);
    later->OnTimer(controls::TIMER_ANALOGUE);
    EXPECT_EQ(later->TimerInterval(controls::TIMER_ANALOGUE), 7000);
}

TEST_F(Vtr310CtrlTest, TheIdentityIsTheTanksSizeNameAndPartNumber) {
    // Writes the name into setting 0x0308's raw bytes and keeps the rest of the buffer as the
    // simulator had it.
    sim::CSimModule& m = *engine_.Sim().FindModule(0x8100);
    sim::SettingValue name = *m.Setting(0x0308);
    std::copy_n("Hydraulic 46", 12, name.raw.begin());
    m.SetSetting(0x0308, name);
    auto c = Control(11);
    // One identity tick reads the identity and stops its own timer.
    c->OnTimer(controls::TIMER_IDENTITY);
    EXPECT_FALSE(c->TimerActive(controls::TIMER_IDENTITY));
    EXPECT_EQ(c->Name(), "Hydraulic 46");
    EXPECT_EQ(c->Maximum(), 1000.0);
    std::vector<uint16_t> read;
    // Every request the simulator saw, in order: exactly these three reads.
    for (const auto& r : m.Requests()) read.push_back(r.selector);
    EXPECT_EQ(read, (std::vector<uint16_t>{0x0306, 0x0308, 0x0309}));  // no flags
}

// Each case makes a fresh control, feeds it state 3 with the words, fires one timer and compares
// the recorded beeps. The trailing numbers in the table are the picture ids those words give, and
// 0 is the plain beep.
TEST_F(Vtr310CtrlTest, BeepsOnlyWithSoundAndOnlyForTheirPictures) {
    struct Case {
        int port;
        Words words;
        int timer;
        std::vector<unsigned> beeps;
    };
    const unsigned asterisk = platform::MB_ICONASTERISK;
    // Needs filling (4) and needs emptying (7) beep plainly, empty (5) and full (8) beep with the
    // asterisk, and OK (3) stays silent. The analogue beep timer on a level port gives nothing.
    const Case cases[] = {
        {5, Words{{0x4, 0, 0, 0}}, controls::TIMER_LEVEL_BEEP, {0}},         // 4
        {5, Words{{0x6, 0, 0, 0}}, controls::TIMER_LEVEL_BEEP, {0}},         // 7
        {5, Words{{0x0, 0, 0, 0}}, controls::TIMER_LEVEL_BEEP, {asterisk}},  // 5
        {5, Words{{0x2, 0, 0, 0}}, controls::TIMER_LEVEL_BEEP, {asterisk}},  // 8
        {5, Words{{0xC, 0, 0, 0}}, controls::TIMER_LEVEL_BEEP, {}},          // 3
        {5, Words{{0x4, 0, 0, 0}}, controls::TIMER_ANALOGUE_BEEP, {}},
    };
    for (const auto& c : cases) {
        // Cleared each round so that only this control's beeps are compared.
        boxes_.Clear();
        auto control = Control(static_cast<int16_t>(c.port));
        control->OnStatusMessage(3, c.words);
        control->OnTimer(c.timer);
        EXPECT_EQ(boxes_.Beeps(), c.beeps) << control->BitmapId();
    }
    // The analogue tank: 203 and 210 a plain beep, 204 and 211 the asterisk.
    auto tank = Control(11);
    tank->OnTimer(controls::TIMER_ANALOGUE);  // stock 350: 203
    tank->OnStatusMessage(3, Words{});
    boxes_.Clear();
    // Picture 203 gives one plain beep.
    tank->OnTimer(controls::TIMER_ANALOGUE_BEEP);
    EXPECT_EQ(boxes_.Beeps(), std::vector<unsigned>{0});
    // Sound off: silence.
    platform::Ini::WriteString("Warning", "Sound", "0", ini_.SystemIni());
    auto quiet = Control(5);
    quiet->OnStatusMessage(3, Words{{0x0, 0, 0, 0}});
    boxes_.Clear();
    quiet->OnTimer(controls::TIMER_LEVEL_BEEP);
    EXPECT_TRUE(boxes_.Beeps().empty());
}

TEST_F(Vtr310CtrlTest, Screenshot) {
    QWidget host;
    host.setAutoFillBackground(true);
    host.setPalette(QPalette(QColor(225, 230, 235)));
    host.resize(260, 110);
    std::vector<std::unique_ptr<CVtr310Ctrl>> controls;
    struct Placed {
        int16_t port;
        Words words;
        int x;
        int y;
    };
    // Each port's word sits at (port - 1) & 3: port 6 in word 1, port 7 in word 2 and port 12 in
    // word 3.
    const Placed placed[] = {
        {1, Words{{0x1, 0, 0, 0}}, 4, 4},    {2, Words{{0, 0, 0, 0}}, 4, 40},
        {5, Words{{0xC, 0, 0, 0}}, 50, 4},   {6, Words{{0, 0x4, 0, 0}}, 84, 4},
        {7, Words{{0, 0, 0x2, 0}}, 118, 4},  {11, Words{}, 152, 4},
        {12, Words{{0, 0, 0, 0x2}}, 190, 4},
    };
    for (const auto& p : placed) {
        controls.push_back(Control(p.port));
        CVtr310Ctrl& c = *controls.back();
        c.setParent(&host);
        c.move(p.x, p.y);
        // Values come first and the status second, as in the level test.
        c.OnTimer(controls::TIMER_ANALOGUE);
        c.OnStatusMessage(3, p.words);
    }
    host.show();
    // Lets Qt lay out and paint the shown host before the grab.
    support_test::ProcessQtEvents(50);
    EXPECT_TRUE(controls_test::CheckedScreenshot(host, controls_test::ScreenshotFolder(),
                                                 "control_tank_monitor"));
}

// The library as the monitor loads it, its warning map from this process's engine.
class Vtr310LibraryTest : public ::testing::Test {
protected:
    // Copies both libraries into a temporary folder for the catalog to load from.
    void SetUp() override {
        for (const char* name : {"VTR310.so", "DIO310.so"})
            std::filesystem::copy_file(std::string(VANTOR_DIST_DIR) + "/" + name, dir_.File(name));
        catalog_ = std::make_unique<controls::CControlCatalog>(dir_.Path());
        // Registers the fake engine as this process's engine class object, so the libraries'
        // warning maps read state_.
        ASSERT_EQ(platform::RegisterClassObject(platform::CLSID_Engine,
                                                fake::MakeFakeEngine(state_).Get(),
                                                platform::CLSCTX_INPROC_SERVER, &cookie_),
                  platform::S_OK);
    }
    // Revokes the registration through the cookie it returned.
    void TearDown() override { platform::RevokeClassObject(cookie_); }
    std::vector<support::CreationMapItem> Warnings(const char* library, long address,
                                                   const char* type) {
        const controls::CControlLibrary* lib = catalog_->LibraryForType(library);
        const auto map = lib->WarningMap(address, type);
        // A null map and an empty one both come back as an empty list.
        return map ? support::ReadCreationMap(*map, 3) : std::vector<support::CreationMapItem>{};
    }

    testing_support::TempRunDir run_;
    controls_test::CIniFolder ini_;
    support_test::TempDir dir_;
    std::unique_ptr<controls::CControlCatalog> catalog_;
    // Shared with the fake engine, so a change made in a test is seen by the next library call.
    std::shared_ptr<fake::FakeEngineState> state_ = std::make_shared<fake::FakeEngineState>();
    uint32_t cookie_ = 0;
};

TEST_F(Vtr310LibraryTest, TheWarningMapNamesTheTanksThatNeedAttention) {
    // Ports 5 to 8 read words 0 to 3. For 8000, port 5 is 11 (OK), 6 is 01 (needs filling), and 7
    // (00) and 8 (10) are empty, so 6, 7 and 8 are named. For 8001 only port 5 (00) is.
    state_->moduleStatus[0x8000] = Words{{0xC, 0x4, 0x0, 0x8}};
    state_->moduleStatus[0x8001] = Words{{0x0, 0xC, 0xC, 0xC}};
    auto captions = [](const std::vector<support::CreationMapItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.subIndex + " " + i.caption);
        return out;
    };
    const auto first = Warnings("VTR310", 0x8000, "VTR310");
    EXPECT_EQ(captions(first), (std::vector<std::string>{"6 Level6", "7 Level7", "8 Level8"}));
    ASSERT_FALSE(first.empty());
    // Entries carry the control's own class id.
    EXPECT_EQ(first[0].clsid, controls::kVtr310Clsid);
    // The next module's map holds only its own entries.
    EXPECT_EQ(captions(Warnings("VTR310", 0x8001, "VTR310")), std::vector<std::string>{"5 Level5"});
    // Other types, an unknown module, no engine: nothing.
    EXPECT_TRUE(Warnings("VTR310", 0x8000, "VTR410").empty());
    // The type must match exactly: a lowercase type, another type or a null type gives no entries.
    EXPECT_TRUE(Warnings("VTR310", 0x8000, "vtr310").empty());
    EXPECT_TRUE(Warnings("VTR310", 0x8000, nullptr).empty());
    EXPECT_TRUE(Warnings("VTR310", 0x8FFF, "VTR310").empty());
    // With the engine unreachable the map is empty. The flag is reset for the checks that follow.
    state_->unreachable = true;
    EXPECT_TRUE(Warnings("VTR310", 0x8000, "VTR310").empty());
    state_->unreachable = false;
    // The PLC library asks the engine for a DIO310 and names nothing.
    state_->moduleStatus[0x5000] = Words{{0, 0, 0, 0}};
    // The module exists, yet the DIO310 library names no ports.
    EXPECT_TRUE(Warnings("DIO310", 0x5000, "DIO310").empty());
    // Both libraries' maps, byte for byte through the catalog.
    const controls::CControlLibrary* vtr = catalog_->LibraryForType("VTR410");
    const char* map = *vtr->PnpMap2();
    // The 45 bytes cover the class id and its terminator, then "1" and "Mv1", each terminated. A
    // braced 38-character id makes 39 + 2 + 4 = 45.
    EXPECT_EQ(std::string(map, 45),
              std::string(controls::kVtr310Clsid) + '\0' + "1" + '\0' + "Mv1" + '\0');
    // The two-field map holds ten entries.
    EXPECT_EQ(support::ReadCreationMap(*vtr->PnpMap(), 2).size(), 10u);
    // Lookup is by module type: DIO410 finds the DIO310 library, and VTR410 finds the VTR310 one.
    EXPECT_EQ(catalog_->LibraryForType("DIO410")->Classes()[0].progId, "Dio310.Dio310Ctrl.1");
    EXPECT_EQ(vtr->Classes()[0].className, "CVtr310Ctrl");
}

}  // namespace
