// The PLC I/O control: its pictures for every port group and state, the
// analogue bar's zones and marker, the values read from the engine's
// properties text and the port's menu, its timers, tooltips and context menu,
// against the engine double with the simulator's PLC modules behind it.

#include "controls/DIO310/dio310_ctrl.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "controls/framework/colorref.h"
#include "controls/plcbase/plc_drawing.h"
#include "platform/archive/archive.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using controls::CDio310Ctrl;
using controls::Zones;
using Words = platform::ModuleStatusWords;

const Words kOffline{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};

// Each case puts the port's word into the slot that port reads and expects a picture id. Ports 0,
// 15 and -1 get back the fallback id 42 whatever their word. Port 1 in states 0 and 1 gives the
// same picture, 208.
TEST(Dio310Pictures, ByPortStateAndWord) {
    struct Case {
        int port;
        int state;
        uint32_t word;  // the port's word
        int id;
    };
    const Case cases[] = {
        {1, 3, 0x0000, 205}, {1, 4, 0x0001, 206}, {2, 3, 0x1011, 241}, {3, 3, 0x0011, 242},
        {4, 2, 0x0001, 207}, {1, 0, 0x0001, 208}, {1, 1, 0x0001, 208}, {5, 3, 0x0, 228},
        {5, 3, 0x4, 237},    {6, 4, 0x8, 239},    {7, 3, 0xC, 227},    {8, 2, 0x0, 229},
        {5, 1, 0x0, 230},    {9, 3, 0x0, 271},    {10, 4, 0x2, 271},   {11, 2, 0x0, 209},
        {12, 0, 0x0, 211},   {0, 3, 0x1, 42},     {15, 3, 0x1, 42},    {-1, 2, 0x1, 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + " " + std::to_string(c.state));
        Words w{};
        // The slot is (port - 1) & 3. Ports 1, 5, 9 and 13 read word 0, and ports 2, 6 and 10 read
        // word 1. The mask also keeps out-of-range ports in bounds: port 0 lands on slot 3 and
        // port -1 on slot 2.
        w.word[(c.port - 1) & 3] = c.word;
        controls::ConnectorInputs in;
        // The fourth argument, 42, is the id returned when the port has no picture of its own. The
        // default ConnectorInputs stand for no optional connector input.
        EXPECT_EQ(controls::Dio310PictureFor(c.port, c.state, w, 42, in), c.id);
    }
}

TEST(Dio310Zones, TheFourCasesAndNoMaximum) {
    using controls::Zone;
    struct Case {
        const char* what;
        bool reversed;
        bool interval;
        Zones zones;
    };
    // Max 1000, alert 500 (pA 50, y(A) = 6 - trunc(-49.5) = 55), stop 250 (pS 25, y(S) 80).
    const Case cases[] = {
        {"normal", false, false, Zones{{{6, 55}, {}, {55, 80}, {}, {80, 106}}}},
        {"normal, interval", false, true,
         Zones{{{56, 55}, {31, 56}, {55, 80}, {6, 31}, {80, 106}}}},
        {"reversed", true, false, Zones{{{55, 106}, {}, {80, 55}, {}, {6, 80}}}},
        {"reversed, interval", true, true,
         Zones{{{56, 56}, {31, 56}, {55, 80}, {6, 31}, {80, 106}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // In interval mode the extra zones are measured from the top by percent: zone 3 spans 6 to
        // 6 + pS = 31, and zone 1 spans 31 to 6 + pA = 56. Reversed without interval swaps the
        // ends: zone 0 runs from y(A) = 55 down to the foot at 106, and zone 4 from the top at 6
        // to y(S) = 80. With interval, both orders differ only in zone 0's top.
        const auto zones = controls::ZonesFor(1000, 500, 250, c.reversed, c.interval);
        ASSERT_TRUE(zones);
        for (size_t i = 0; i < 5; ++i) {
            // The index is streamed so that a failure names the zone.
            EXPECT_EQ((*zones)[i].top, c.zones[i].top) << i;
            EXPECT_EQ((*zones)[i].bottom, c.zones[i].bottom) << i;
        }
    }
    // Rounding: 100 * 333 / 1000 + 0.5 = 33.8 -> 33; y = 6 - trunc(33.8 - 100) = 72.
    EXPECT_EQ((*controls::ZonesFor(1000, 333, 0, false, false))[0].bottom, 72);
    // A maximum of zero or below gives an empty result, since there is no percent to take.
    EXPECT_FALSE(controls::ZonesFor(0, 500, 250, false, false));
    EXPECT_FALSE(controls::ZonesFor(-5, 500, 250, true, true));
    // These are the same colour refs the bar test below converts with ColorFromRef and calls
    // green, yellow and red.
    const auto off = controls::ZoneColours(false, false);
    EXPECT_EQ(off[0], 0x80FF6Eu);  // green, yellow, red from the top
    EXPECT_EQ(off[2], 0x80FFFFu);
    EXPECT_EQ(off[4], 0x806EFFu);
    // With both flags set the order turns: red at the top, green at the foot. With only the second
    // flag, zone 3 (the interval slice from 6 to 6 + pS) is red, which the bar test checks at row
    // 10.
    EXPECT_EQ(controls::ZoneColours(true, true)[0], 0x806EFFu);
    EXPECT_EQ(controls::ZoneColours(true, true)[4], 0x80FF6Eu);
    EXPECT_EQ(controls::ZoneColours(false, true)[3], 0x806EFFu);
    // Halves round away from zero (42.5 gives 43, -0.5 gives -1). NaN gives 0, and huge values are
    // capped at 1000.
    EXPECT_EQ(controls::RoundedPercent(42.5), 43);
    EXPECT_EQ(controls::RoundedPercent(-0.5), -1);
    EXPECT_EQ(controls::RoundedPercent(std::nan("")), 0);
    EXPECT_EQ(controls::RoundedPercent(1e300), 1000);
}

TEST(Dio310Zones, ValuesBeyondAnyBarGiveDefinedZonesCutToTheBar) {
    // A module's properties text can hold any number strtod reads: the
    // zones stay defined (no conversion leaves the int range) and on the bar.
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    struct Case {
        double maximum;
        double alert;
        double stop;
    };
    // The cases mix alert and stop values far outside the maximum, infinities, NaN, a tiny
    // positive maximum (so percents explode) and an infinite or huge one (so percents vanish).
    const Case cases[] = {{5000, 1e12, 250},  {5000, -1e12, 250}, {5000, 500, 1e12},
                          {5000, inf, -inf},  {5000, nan, nan},   {1e-300, 500, 250},
                          {1e-300, -1, 1e12}, {inf, 500, 250},    {inf, inf, nan},
                          {1e300, 1e-300, 0}};
    for (const Case& c : cases) {
        // Every case is checked in all four layouts, because each layout computes its zone ends by
        // a different path.
        for (bool reversed : {false, true})
            for (bool interval : {false, true}) {
                SCOPED_TRACE(testing::Message() << c.maximum << " " << c.alert << " " << c.stop
                                                << " " << reversed << interval);
                const auto zones =
                    controls::ZonesFor(c.maximum, c.alert, c.stop, reversed, interval);
                ASSERT_TRUE(zones);
                for (const controls::Zone& z : *zones) {
                    // The empty {} entries in the table above are such zones with both ends 0.
                    // Every other end must lie on the bar, from 6 to 106.
                    if (z.top == 0 && z.bottom == 0) continue;  // no such zone in this case
                    EXPECT_GE(z.top, 6);
                    EXPECT_LE(z.top, 106);
                    EXPECT_GE(z.bottom, 6);
                    EXPECT_LE(z.bottom, 106);
                }
            }
    }
    // An alert far beyond the maximum sits at the bar's top, one far below at its foot.
    EXPECT_EQ((*controls::ZonesFor(5000, 1e12, 250, false, false))[0].bottom, 6);
    EXPECT_EQ((*controls::ZonesFor(5000, -1e12, 250, false, false))[0].bottom, 106);
    // A value that is not a number counts as 0: y(0) = 6 - trunc(0.5 - 100) = 105.
    EXPECT_EQ((*controls::ZonesFor(5000, nan, 250, false, false))[0].bottom, 105);
    // No maximum to divide by: nothing, and the zones drawn before stay.
    for (double maximum : {0.0, -1e-300, -inf, nan})
        EXPECT_FALSE(controls::ZonesFor(maximum, 500, 250, false, false)) << maximum;
}

TEST(Dio310Zones, AControlWithValuesBeyondTheBarDrawsItsZonesOnTheBar) {
    support_test::EnsureQtApplication();
    testing_support::TempRunDir run;
    controls_test::CIniFolder ini;
    fake::EngineDouble engine;
    sim::ModuleConfig m;
    // The properties-text keys P1/rv, P1/sv, P1/v and P1/p are read as alert, stop, value and
    // percent, as the bar test's comments name them. Port 9 reads channel 1.
    m.type = "DIO410";
    m.address = 0x5000;
    m.pairs = {{"P1/rv", "1e12"}, {"P1/sv", "-inf"}, {"P1/v", "nan"}, {"P1/p", "1e300"}};
    engine.Sim().AddModule(m);
    CDio310Ctrl c;
    c.SetAddress(0x5000);
    c.SetRPName("DIO410");
    c.SetPort(9);
    // The analogue tick reads the values and the identity tick reads the maximum. Only the status
    // message, state 3 here, then lays out the zones from them.
    c.OnTimer(controls::TIMER_ANALOGUE);
    c.OnTimer(controls::TIMER_IDENTITY);
    c.OnStatusMessage(3, Words{});
    // The value is kept exactly as read; only the zones are cut to the bar.
    EXPECT_EQ(c.Values().rv, 1e12);
    // A top of 0 is allowed, because zones the layout lacks stay at 0.
    for (const controls::Zone& z : c.CurrentZones()) {
        EXPECT_GE(z.top, 0);
        EXPECT_LE(z.bottom, 106);
    }
    // Drawn (the sanitizer build checks the arithmetic on the way).
    QImage image(c.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    c.render(&image);
    EXPECT_TRUE(controls_test::ShowsSomething(image));
}

// The control with its draws counted.
class CCountedDio310 : public CDio310Ctrl {
public:
    // Counts OnDraw calls, so tests can compare before and after and count redraws.
    int draws = 0;

protected:
    void OnDraw(QPainter& painter) override {
        ++draws;
        CDio310Ctrl::OnDraw(painter);
    }
};

// SetUp puts a DIO410 module at 0x5000 with properties text for channels 1 and 2. The run folder,
// ini folder and message-box recorder are declared before the engine, so they are built before it
// and destroyed after it.
class Dio310CtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        sim::ModuleConfig c;
        c.type = "DIO410";
        c.address = 0x5000;
        c.pairs = {{"P1/rv", "600"}, {"P1/sv", "300"}, {"P1/v", "2125"}, {"P1/p", "42.5"},
                   {"P2/rv", "700"}, {"P2/sv", "850"}, {"P2/v", "300"},  {"P2/p", "30"}};
        engine_.Sim().AddModule(c);
    }
    // Each call makes a fresh control and sets address, name and port in that order. The default
    // address matches the module added in SetUp.
    std::unique_ptr<CCountedDio310> Control(int16_t port, int32_t address = 0x5000) {
        auto c = std::make_unique<CCountedDio310>();
        c->SetAddress(address);
        c->SetRPName("DIO410");
        c->SetPort(port);
        return c;
    }
    // Starts from the module's current setting for this code, clears its bytes and writes the
    // value little-endian into the first four. For example, 0x12 becomes 12 00 00 00. The module
    // at 0x5000 and a setting with this code must exist, since both lookups are dereferenced
    // without a check.
    void SetSetting(uint16_t code, uint32_t value) {
        sim::CSimModule& m = *engine_.Sim().FindModule(0x5000);
        sim::SettingValue v = *m.Setting(code);
        v.raw.fill(0);
        for (int i = 0; i < 4; ++i)
            v.raw[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
        m.SetSetting(code, v);
    }

    testing_support::TempRunDir run_;
    controls_test::CIniFolder ini_;
    platform::MessageBoxRecorder boxes_;
    fake::EngineDouble engine_;
};

// Before any state the control has picture 207 at 45x110. A state switches both the picture and
// the size: 206 gives 40x30, and the group picture 251 gives 36x60.
TEST_F(Dio310CtrlTest, SizesFollowThePicture) {
    auto c = Control(1);
    EXPECT_EQ(c->size(), QSize(45, 110));  // as created
    EXPECT_EQ(c->BitmapId(), 207);
    c->OnStatusMessage(3, Words{{0x1, 0, 0, 0}});
    EXPECT_EQ(c->BitmapId(), 206);
    EXPECT_EQ(c->size(), QSize(40, 30));
    auto rc = Control(13);
    rc->OnStatusMessage(3, Words{{0, 0, 0, 0x10000000}});
    EXPECT_EQ(rc->BitmapId(), 251);  // a change shows the group at once
    EXPECT_EQ(rc->size(), QSize(36, 60));
    auto analogue = Control(9);
    analogue->OnStatusMessage(3, Words{});
    EXPECT_EQ(analogue->BitmapId(), 271);
    EXPECT_EQ(analogue->size(), QSize(45, 110));
    // Ports outside 1..14 keep their picture.
    auto none = Control(15);
    none->OnStatusMessage(3, Words{{0x1, 0x1, 0x1, 0x1}});
    EXPECT_EQ(none->BitmapId(), 207);
}

TEST_F(Dio310CtrlTest, EveryNewPictureAndEveryNewZoneValueRedraws) {
    auto c = Control(13);
    c->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.get()));
    // Returns how many OnDraw calls one status message causes. The count is taken right after the
    // call, so every counted draw happens inside OnStatusMessage, which is why the control is
    // shown and exposed first.
    auto redrawsAfter = [&](int state, uint32_t word3) {
        const int before = c->draws;
        c->OnStatusMessage(state, Words{{0, 0, 0, word3}});
        return c->draws - before;
    };
    // The first state: a new picture, and the zone values differ from the
    // (none) drawn.
    EXPECT_EQ(redrawsAfter(3, 0), 2);
    EXPECT_EQ(redrawsAfter(4, 0), 0);
    EXPECT_EQ(redrawsAfter(3, 0x10000000), 1);  // 257 -> 251
    EXPECT_EQ(redrawsAfter(4, 0x10000000), 1);  // 251 again after 257
    EXPECT_EQ(redrawsAfter(4, 0x10000000), 0);
    // A second group word repeats the pattern: a change at state 3 redraws once, the first state 4
    // once, and a repeated state 4 not at all.
    EXPECT_EQ(redrawsAfter(3, 0x30000000), 1);
    EXPECT_EQ(redrawsAfter(4, 0x30000000), 1);
    EXPECT_EQ(redrawsAfter(4, 0x30000000), 0);
}

TEST_F(Dio310CtrlTest, AnalogueValuesFromThePropertiesTextRedrawOnANewPercent) {
    auto c = Control(9);
    c->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.get()));
    c->OnStatusMessage(3, Words{});
    int draws = c->draws;
    // A new percent redraws once on the tick itself, without waiting for a status message.
    c->OnTimer(controls::TIMER_ANALOGUE);
    EXPECT_EQ(c->Values().rv, 600);
    EXPECT_EQ(c->Values().sv, 300);
    EXPECT_EQ(c->Values().v, 2125);
    EXPECT_EQ(c->Values().p, 42.5);
    EXPECT_EQ(c->draws, draws + 1);
    // The same text again: no redraw.
    draws = c->draws;
    c->OnTimer(controls::TIMER_ANALOGUE);
    EXPECT_EQ(c->draws, draws);
    // New alert and stop values redraw at the next state.
    c->OnStatusMessage(4, Words{});
    EXPECT_EQ(c->draws, draws + 1);
    // No AlUpdateTime is written in this fixture's ini, so the default is 10000 ms. The timer test
    // below expects 2000 when the value is "1".
    EXPECT_EQ(c->TimerInterval(controls::TIMER_ANALOGUE), 10000);
    // Without an engine the values stay.
    engine_.SetUnreachable(true);
    c->OnTimer(controls::TIMER_ANALOGUE);
    EXPECT_EQ(c->Values().p, 42.5);
}

TEST_F(Dio310CtrlTest, TheIdentityIsReadOnceFromThePortsMenu) {
    sim::SettingValue name = *engine_.Sim().FindModule(0x5000)->Setting(0x0208);
    // Only the ten characters are copied; the rest of the name setting keeps its bytes.
    std::copy_n("Pressure A", 10, name.raw.begin());
    engine_.Sim().FindModule(0x5000)->SetSetting(0x0208, name);
    SetSetting(0x0201, 0x12);  // interval mode, Sol off
    auto c = Control(10);      // channel 2
    EXPECT_TRUE(c->TimerActive(controls::TIMER_IDENTITY));
    // A failed read ends the pass; the timer goes on.
    sim::RequestDrop drop(1);
    drop.selector = 0x0206;
    engine_.Sim().FindModule(0x5000)->DropRequests(drop);
    c->OnTimer(controls::TIMER_IDENTITY);
    EXPECT_TRUE(c->TimerActive(controls::TIMER_IDENTITY));
    EXPECT_TRUE(c->Name().empty());
    c->OnTimer(controls::TIMER_IDENTITY);
    EXPECT_FALSE(c->TimerActive(controls::TIMER_IDENTITY));
    EXPECT_EQ(c->Name(), "Pressure A");
    EXPECT_EQ(c->PortFlags(), 0x12u);
    EXPECT_EQ(c->Maximum(), 1000.0);  // the module's "%.1f" read back
    // Port 10 reads word 1, and its bit 0x2 asks for reversed zones. Port 9 in the bar test uses
    // the same bit in word 0.
    c->OnStatusMessage(3, Words{{0, 0x2, 0, 0}});
    EXPECT_TRUE(c->ReversedZones());
    EXPECT_TRUE(c->IntervalMode());
    // No engine at the first tick: the timer ends for good.
    engine_.SetUnreachable(true);
    auto d = Control(11);
    d->OnTimer(controls::TIMER_IDENTITY);
    EXPECT_FALSE(d->TimerActive(controls::TIMER_IDENTITY));
}

TEST_F(Dio310CtrlTest, TimersOfTheAnaloguePortsOnly) {
    platform::Ini::WriteString("DIO310", "AlUpdateTime", "1", controls::SettingsIniPath());
    // The hex text "0x3" is accepted and expected back as 3000 ms.
    platform::Ini::WriteString("DIO310", "AaBeepIntervalTime", "0x3", controls::SettingsIniPath());
    auto c = Control(9);
    EXPECT_EQ(c->TimerInterval(controls::TIMER_ANALOGUE), 2000);
    EXPECT_EQ(c->TimerInterval(controls::TIMER_IDENTITY), 4000);
    EXPECT_EQ(c->TimerInterval(controls::TIMER_ANALOGUE_BEEP), 3000);
    EXPECT_FALSE(c->TimerActive(controls::TIMER_LEVEL_BEEP));
    c->SetPort(9);  // again: the same timers, started anew
    EXPECT_TRUE(c->TimerActive(controls::TIMER_ANALOGUE));
    c->SetPort(5);
    // Timer ids 0 through 3 are all off once the port is not an analogue one, and for port 0 from
    // the start.
    for (int t = 0; t < 4; ++t) EXPECT_FALSE(c->TimerActive(t)) << t;
    auto none = Control(0);
    for (int t = 0; t < 4; ++t) EXPECT_FALSE(none->TimerActive(t)) << t;
    // No state of this control beeps.
    none->OnTimer(controls::TIMER_ANALOGUE_BEEP);
    c->OnTimer(controls::TIMER_ANALOGUE_BEEP);
    // The recorder saw no beep from either control, whether or not its beep timer was running.
    EXPECT_TRUE(boxes_.Beeps().empty());
}

// With maximum 1000, alert 600 gives pA 60 and y(A) = 6 - trunc(60.5 - 100) = 45. Stop 300 gives
// pS 30 and y(S) = 75. So in normal order row 20 is green (6 to 45), row 70 yellow (45 to 75) and
// row 100 red (75 to 106). Column 8 lies inside the bar.
TEST_F(Dio310CtrlTest, TheBarShowsItsZonesMarkerAndTexts) {
    struct Case {
        bool reversed;
        uint32_t flags;
        QColor top, middle, bottom;  // at rows 20, 70, 100 of the bar
    };
    const QColor red = controls::ColorFromRef(0x806EFF);
    const QColor yellow = controls::ColorFromRef(0x80FFFF);
    const QColor green = controls::ColorFromRef(0x80FF6E);
    const Case cases[] = {
        {false, 0x00, green, yellow, red},
        {true, 0x00, red, yellow, green},  // zone 2 runs upwards: not filled
    };
    for (const auto& c : cases) {
        auto control = Control(9);
        control->OnTimer(controls::TIMER_IDENTITY);  // max 1000
        control->OnTimer(controls::TIMER_ANALOGUE);  // alert 600, stop 300, 42.5 %
        control->OnStatusMessage(3, Words{{c.reversed ? 0x2u : 0u, 0, 0, 0}});
        const QImage image = controls_test::RenderOnWhite(*control);
        EXPECT_EQ(image.pixelColor(8, 20), c.top) << c.reversed;
        if (!c.reversed) {
            EXPECT_EQ(image.pixelColor(8, 70), c.middle);
        }
        EXPECT_EQ(image.pixelColor(8, 100), c.bottom) << c.reversed;
        // The marker at 102 - 43: its bar across rows 62-64.
        EXPECT_EQ(image.pixelColor(8, 63), QColor(Qt::black));
    }
    // Interval mode, normal zones: red below the stop and above the alert's percent.
    auto control = Control(9);
    // Bit 0x10 of channel 1's flags is the bit both interval tests set. Here pS is 30, so zone 3
    // spans rows 6 to 36.
    SetSetting(0x0101, 0x10);
    control->OnTimer(controls::TIMER_IDENTITY);
    control->OnTimer(controls::TIMER_ANALOGUE);
    control->OnStatusMessage(3, Words{});
    ASSERT_TRUE(control->IntervalMode());
    const QImage image = controls_test::RenderOnWhite(*control);
    EXPECT_EQ(image.pixelColor(8, 100), red);
    EXPECT_EQ(image.pixelColor(8, 10), red);  // Z3: 6 .. 6 + pS
}

// Bits 3-2 of the group's word hold its two inputs. With 01 only A is on, and the drawing places
// A's on picture and B's off picture side by side.
TEST_F(Dio310CtrlTest, AnInputGroupDrawsEachInputAndSaysWhichIsOn) {
    auto c = Control(6);
    c->OnStatusMessage(3, Words{{0, 0x4, 0, 0}});  // bits 3-2 = 01
    EXPECT_EQ(c->BitmapId(), 237);
    EXPECT_EQ(c->ToolTipText(), "A is ON");
    const QImage image = controls_test::RenderOnWhite(*c);
    EXPECT_EQ(image.pixelColor(10, 8), QColor(40, 210, 60));  // A on, left
    EXPECT_EQ(image.pixelColor(30, 8), QColor(90, 90, 90));   // B off (238) beside it
}

TEST_F(Dio310CtrlTest, TooltipsAndMenus) {
    struct Case {
        int port;
        int state;
        Words words;
        std::string tip;
        bool menu;
        bool properties;
    };
    // Connector groups (ports 13 and 14) get a menu without entry 101. The offline states (1, 0,
    // and 2 with every status bit set) get no menu at all.
    const Case cases[] = {
        {1, 3, Words{{0x1000, 0, 0, 0}}, "Output is LOCKED", true, true},
        {1, 2, kOffline, "Device is not found", false, false},
        {5, 1, Words{}, "Server is offline", false, false},
        {7, 3, Words{{0, 0, 0xC, 0}}, "Both A and B is OFF", true, true},
        {13, 3, Words{{0, 0, 0, 0x70000000}}, "Optional connector group RC online.", true, false},
        {14, 4, Words{}, "Optional connector group RE online.", true, false},
        {14, 0, Words{}, "Server is offline", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip);
        auto control = Control(static_cast<int16_t>(c.port));
        control->OnStatusMessage(c.state, c.words);
        EXPECT_EQ(control->ToolTipText().toStdString(), c.tip);
        std::vector<int> ids;
        for (const auto& e : control->ContextMenuEntries()) ids.push_back(e.id);
        if (!c.menu) {
            EXPECT_TRUE(ids.empty());
        } else if (c.properties) {
            // The entry ids have 0 between each pair.
            EXPECT_EQ(ids, (std::vector<int>{103, 0, 101, 0, 102, 0, 104}));
        } else {
            EXPECT_EQ(ids, (std::vector<int>{103, 0, 102, 0, 104}));
        }
    }
    auto analogue = Control(9);
    analogue->OnStatusMessage(3, Words{});
    // Before any tick the analogue port shows its starting values: empty name and part number,
    // maximum 5000, alert 500, stop 250, and a value of 5000, which is 100 %.
    EXPECT_EQ(analogue->ToolTipText().toStdString(),
              "Name: \nPartNo: \n\nMaxValue: 5000.00\nAlert value: 500.00\nStop value: "
              "250.00\n\nValue: 5000.00\nPercent: 100.0%");
    EXPECT_EQ(analogue->DialogSpec().changeAddress.lowest, 0x5000u);
    EXPECT_EQ(analogue->DialogSpec().changeAddress.highest, 0x5999u);
    EXPECT_EQ(analogue->DialogSpec().reboot.resourceId, 234);
    EXPECT_EQ(analogue->DialogSpec().login.compareChars, 31u);
}

TEST_F(Dio310CtrlTest, PropertiesOpenThePortsChannelAndHostPropertiesTheProgram) {
    auto c = Control(11);  // channel 3
    c->OnStatusMessage(3, Words{});
    std::string title;
    // Each handler is set before the menu command that opens the modal dialog. It records the
    // title, checks the dialog's object name and clicks "id2" so the command returns.
    support_test::WhenModal([&](QWidget& d) {
        title = d.windowTitle().toStdString();
        EXPECT_EQ(d.objectName(), "id211");
        controls_test::Click(d, "id2");
    });
    c->RunMenuCommand(controls::ID_PORT_PROPERTIES);
    // Port 11 is channel 3. The address 0x5000 appears as its hex digits without a prefix.
    EXPECT_EQ(title, "Port3 properties on DIO410 5000");
    support_test::WhenModal([&](QWidget& d) {
        title = d.windowTitle().toStdString();
        EXPECT_EQ(d.objectName(), "id210");
        controls_test::Click(d, "id2");
    });
    c->RunMenuCommand(controls::ID_HOST_PROPERTIES);
    EXPECT_EQ(title, "Host properties");
}

TEST_F(Dio310CtrlTest, TheStateInALayoutIsTheClassRecord) {
    auto c = Control(1);
    platform::MemoryStream stream;
    platform::CArchive archive(stream, platform::CArchive::store);
    c->SerializeWrap(archive);
    archive.Close();
    // The record is two 0xFF bytes, two zero bytes, 11 as a little-endian 16-bit count, then the
    // 11 characters of the class name and nothing more. The control stores no state of its own.
    const std::vector<uint8_t> record{0xFF, 0xFF, 0x00, 0x00, 0x0B, 0x00, 'C', 'D', 'i',
                                      'o',  '3',  '1',  '0',  'C',  't',  'r', 'l'};
    EXPECT_EQ(stream.Data(), record);
}

TEST_F(Dio310CtrlTest, Screenshot) {
    // The host is declared before the vector, so the controls are destroyed first and leave their
    // parent before it goes.
    QWidget host;
    host.setAutoFillBackground(true);
    host.setPalette(QPalette(QColor(225, 230, 235)));
    host.resize(300, 120);
    std::vector<std::unique_ptr<CCountedDio310>> controls;
    struct Placed {
        int16_t port;
        Words words;
        int x;
        int y;
    };
    const Placed placed[] = {
        {1, Words{{0x1, 0, 0, 0}}, 4, 4},
        {2, Words{{0, 0x1000, 0, 0}}, 4, 40},
        {5, Words{{0x4, 0, 0, 0}}, 48, 4},
        {7, Words{{0, 0, 0xC, 0}}, 48, 40},
        {9, Words{}, 96, 4},
        {10, Words{{0, 0x2, 0, 0}}, 146, 4},
        {13, Words{{0, 0, 0, 0x50000000}}, 200, 4},
    };
    for (const auto& p : placed) {
        controls.push_back(Control(p.port));
        CCountedDio310& c = *controls.back();
        c.setParent(&host);
        c.move(p.x, p.y);
        // Each control gets both ticks and then states 3 and 4, so every picture, zone and text is
        // settled before the screenshot.
        c.OnTimer(controls::TIMER_IDENTITY);
        c.OnTimer(controls::TIMER_ANALOGUE);
        c.OnStatusMessage(3, p.words);
        c.OnStatusMessage(4, p.words);
    }
    host.show();
    support_test::ProcessQtEvents(50);
    EXPECT_TRUE(
        controls_test::CheckedScreenshot(host, controls_test::ScreenshotFolder(), "control_plc"));
}

}  // namespace
