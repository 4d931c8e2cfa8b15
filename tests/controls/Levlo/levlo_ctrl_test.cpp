// The tank control: its source, tank number and colour name by the data
// source name, the colour it publishes and takes back, the mouse, the
// printer-module source read on the poll cycle from a simulated printer
// module behind the engine double (every minute, at once after a
// double-click, "not found" on a failed read), the states the poll thread
// gives it, repaints, the inverted picture of a warning, and the write-back to
// the module after the properties dialog.

#include "controls/Levlo/levlo_ctrl.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "controls/framework/module_poll_thread.h"
#include "controls/framework/printer_tank_record.h"
#include "controls/framework/tank_colours.h"
#include "engineclient/engine_link.h"
#include "platform/time/clock.h"
#include "platform/ui/message_box.h"
#include "sim/sim_module.h"
#include "tests/controls/Levlo/levlo_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using levlo::CLevloCtrl;
using levlo::TankSource;
using levlo_test::Picture;
using levlo_test::Read;
using levlo_test::Tank;

constexpr char kQaTip[] =
    "QA tank: 1\n\nHYDRO 46\nMax: 1000.00\nReorder: 200.00\nStop: 50.00\n\nVolume: 500.00";

class LevloCtrlTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    levlo_test::CIniFolder ini_;
};

TEST_F(LevloCtrlTest, ConstructionStateColoursAndTheColourEntryTakenBack) {
    controls::SetTankColourText("HW_QA0000TANK0FGCOLOR", "0x00FF00");
    CLevloCtrl c(nullptr);
    EXPECT_FALSE(controls::TankColourText("HW_QA0000TANK0FGCOLOR"));
    EXPECT_EQ(c.State(), levlo::STATE_OFFLINE);
    EXPECT_EQ(c.Options().fluidColour, 0xFF0000u);
    EXPECT_EQ(c.Options().backColour, 0x0000FFu);
    EXPECT_EQ(c.Options().reorderWarning, 1u);
    EXPECT_EQ(c.Options().stopWarning, 1u);
    EXPECT_EQ(c.Source(), TankSource::None);
    EXPECT_EQ(c.ToolTipText(), "Server is offline");
    EXPECT_EQ(c.size(), QSize(40, 60));
    EXPECT_EQ(c.CurrentBitmap(), nullptr);  // no key colour: run mode takes every press
    std::vector<std::string> menu;
    for (const auto& e : c.ContextMenuEntries())
        menu.push_back(std::to_string(e.id) + " " + e.text);
    EXPECT_EQ(menu, std::vector<std::string>{"101 Properties"});
}

TEST_F(LevloCtrlTest, TheDataSourceNameChoosesSourceTankNumberColourAndItsName) {
    struct Case {
        const char* name;
        int32_t address;
        int16_t port;
        TankSource source;
        int tank;
        const char* colourName;
        controls::COLORREF colour;
    };
    const Case cases[] = {
        {"QA410", 0x2000, 0, TankSource::PrinterModule, 1, "HW_QA2000TANK1FGCOLOR", 0x0000FF},
        {"QA411", 0x2001, 1, TankSource::PrinterModule, 2, "HW_QA2001TANK2FGCOLOR", 0x00FF00},
        {"QA310", 0x2ABC, 2, TankSource::PrinterModule, 3, "HW_QA2ABCTANK3FGCOLOR", 0xFF0000},
        {"QA311", 0x2002, 7, TankSource::PrinterModule, 8, "HW_QA2002TANK8FGCOLOR", 0x808080},
        {"Hubro", 0x0000, 5, TankSource::Database, 5, "HW_QA2999TANK5FGCOLOR", 0x0000FF},
        {"Hubro", 0x2000, 0, TankSource::Database, 0, "HW_QA2999TANK0FGCOLOR", 0x808080},
        {"Hubro", 0x0000, 12, TankSource::Database, 12, "HW_QA2999TANK12FGCOLOR", 0x808080},
        // Any other name: no source, the tank number stays.
        {"qa410", 0x2000, 3, TankSource::None, 0, "HW_QA2000TANK0FGCOLOR", 0x808080},
        {"", 0x3000, 1, TankSource::None, 0, "HW_QA3000TANK0FGCOLOR", 0x808080},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(std::string(cs.name) + " " + std::to_string(cs.port));
        CLevloCtrl c(nullptr);
        c.OnCreate();  // as the library's factory does, before the host sets the members
        c.SetAddress(cs.address);
        c.SetPort(cs.port);
        controls::SetTankColourText(cs.colourName, "0x123456");
        c.SetRPName(cs.name);
        EXPECT_EQ(c.Source(), cs.source);
        EXPECT_EQ(c.TankNumber(), cs.tank);
        EXPECT_EQ(c.ColourName(), cs.colourName);
        EXPECT_EQ(c.Options().fluidColour, cs.colour);
        EXPECT_EQ(c.Options().backColour, 0xFFFFFFu);
        EXPECT_FALSE(controls::TankColourText(cs.colourName));  // taken back
        // The database source needs no engine: its poll thread is stopped.
        EXPECT_EQ(c.PollThread()->Stopped(), cs.source == TankSource::Database);
    }
    // A second name keeps the tank number a source gave.
    CLevloCtrl c(nullptr);
    c.SetPort(4);
    c.SetRPName("QA410");
    c.SetRPName("Other");
    EXPECT_EQ(c.TankNumber(), 5);
}

TEST_F(LevloCtrlTest, TheColourIsPublishedOnlyWhenPaintedWithoutValuesAndAtTheEnd) {
    auto c = std::make_unique<CLevloCtrl>(nullptr);
    c->SetAddress(0x2000);
    c->SetRPName("QA410");
    const char* name = "HW_QA2000TANK1FGCOLOR";
    Picture(*c);  // state 215: its picture, then the colour
    EXPECT_EQ(controls::TankColourText(name), "0x0000FF");
    controls::RemoveTankColour(0x2000, 1);
    c->ApplyRead(Read(Tank()));
    Picture(*c);  // valid values: nothing published
    EXPECT_FALSE(controls::TankColourText(name));
    c->ApplyRead({});  // not found
    Picture(*c);
    EXPECT_EQ(controls::TankColourText(name), "0x0000FF");
    controls::RemoveTankColour(0x2000, 1);
    c->ApplyRead(Read(Tank()));
    c.reset();
    EXPECT_EQ(controls::TankColourText(name), "0x0000FF");
}

TEST_F(LevloCtrlTest, EditModeLetsPressesThroughRunModeKeepsThemAll) {
    controls_test::CHost host;
    host.resize(100, 100);
    auto* c = new CLevloCtrl(&host);
    c->move(10, 10);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Case {
        int32_t mode;
        QPoint at;
        int reachesHost;
    };
    // (0, 0) is white in the offline picture: still the control's in run mode.
    for (const Case& cs :
         {Case{0, {20, 30}, 0}, Case{0, {0, 0}, 0}, Case{1, {20, 30}, 1}, Case{1, {0, 0}, 1}}) {
        c->SetMode(cs.mode);
        host.presses = 0;
        QTest::mouseClick(c, Qt::LeftButton, {}, cs.at);
        EXPECT_EQ(host.presses, cs.reachesHost) << cs.mode << " " << cs.at.x();
    }
}

TEST_F(LevloCtrlTest, StatesFromThePollThreadOnlyForThePrinterModuleSource) {
    controls_test::CHost host;
    host.resize(100, 100);
    auto* c = new CLevloCtrl(&host);
    c->SetRPName("QA410");
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Case {
        int poll;
        int state;
        bool repaintsHost;
    };
    for (const Case cs :
         {Case{controls::POLL_STARTING, levlo::STATE_OFFLINE, true},  // first applied
          Case{controls::POLL_NO_ENGINE, levlo::STATE_OFFLINE, false},
          Case{controls::POLL_NOT_FOUND, levlo::STATE_NOT_FOUND, true},
          Case{controls::POLL_CHANGED, levlo::STATE_NOT_FOUND, false},
          Case{controls::POLL_UNCHANGED, levlo::STATE_NOT_FOUND, false},
          Case{controls::POLL_NO_ENGINE, levlo::STATE_OFFLINE, true}}) {
        support_test::ProcessQtEvents(10);
        host.paints = 0;
        c->OnStatus(cs.poll);
        EXPECT_EQ(c->State(), cs.state) << cs.poll;
        EXPECT_EQ(host.paints > 0, cs.repaintsHost) << cs.poll;
    }
    c->ApplyRead(Read(Tank()));
    c->OnStatus(controls::POLL_CHANGED);  // changes nothing
    EXPECT_EQ(c->State(), levlo::STATE_VALID);
    // Other sources ignore the states.
    for (const char* name : {"Hubro", "Other"}) {
        CLevloCtrl other(nullptr);
        other.SetRPName(name);
        other.OnStatus(controls::POLL_NOT_FOUND);
        other.OnStatus(controls::POLL_NO_ENGINE);
        EXPECT_EQ(other.State(), levlo::STATE_OFFLINE) << name;
    }
}

TEST_F(LevloCtrlTest, AReadWithUnchangedValuesRepaintsNothing) {
    controls_test::CHost host;
    host.resize(100, 100);
    auto* c = new CLevloCtrl(&host);
    c->SetRPName("Hubro");
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    levlo_test::CPaintCounter paints(*c);
    struct Case {
        const char* what;
        levlo::TankRead read;
        bool repaints;
    };
    const Case cases[] = {
        {"first values", Read(Tank(50)), true},
        {"the same", Read(Tank(50)), false},
        {"the same, now waste", Read(Tank(50), true), false},
        {"another stock", Read(Tank(49.99)), true},
        {"another name", Read(Tank(49.99, "GEAR 90")), true},
        {"not found", {}, true},
        {"the same values after not found", Read(Tank(49.99, "GEAR 90")), true},
    };
    for (const Case& cs : cases) {
        support_test::ProcessQtEvents(10);
        paints.paints = 0;
        c->ApplyRead(cs.read);
        support_test::ProcessQtEvents(20);
        EXPECT_EQ(paints.paints > 0, cs.repaints) << cs.what;
    }
}

TEST_F(LevloCtrlTest, AWarningTickInvertsThePictureUntilTheNextRepaint) {
    // The pictures are compared pixel by pixel: the age clock's hand, which
    // moves every 7.5 s of the clock, must not move between them.
    platform::ScopedClockOverride clock(1000000);
    CLevloCtrl c(nullptr);
    levlo_test::SetSystemIni(ini_, "Warning", "Sound", "0");
    c.SetRPName("Hubro");
    c.SetPort(2);
    c.ApplyRead(Read(Tank(20)));  // at the reorder volume's side of the stop volume
    const QImage normal = Picture(c);
    c.OnTimer(levlo::kWarningTimer);
    const QImage inverted = Picture(c);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 40; ++x) {
            const QColor n = normal.pixelColor(x, y), i = inverted.pixelColor(x, y);
            ASSERT_EQ(i, QColor(255 - n.red(), 255 - n.green(), 255 - n.blue())) << x << "," << y;
        }
    c.OnTimer(levlo::kWarningTimer);
    EXPECT_EQ(Picture(c), normal);
    c.OnTimer(levlo::kWarningTimer);
    c.ApplyRead(Read(Tank(21)));  // a repaint shows the picture as it is
    EXPECT_FALSE(c.Inverted());
    EXPECT_NE(Picture(c).pixelColor(20, 20), inverted.pixelColor(20, 20));
}

// The printer-module source against a simulated QA410 behind the engine double.
class LevloPrinterSourceTest : public LevloCtrlTest {
protected:
    void SetUp() override {
        LevloCtrlTest::SetUp();
        module_ = &engine_.Sim().AddModule("QA410", 0x2000);
        module_->SetTankLevels(1, {1000, 500, 200, 50});
        module_->SetTankFluid(1, "HYDRO 46");
        module_->SetTankLevels(3, {800, 100, 300, 80});
        module_->SetTankFluid(3, "ATF");
        link_ = ConnectEngine();
        ASSERT_TRUE(link_);
    }
    std::unique_ptr<CLevloCtrl> Control(int16_t port = 0, const char* type = "QA410") {
        auto c = std::make_unique<CLevloCtrl>(nullptr);
        c->SetAddress(0x2000);
        c->SetPort(port);
        c->SetRPName(type);
        return c;
    }
    // One poll cycle as the poll thread runs it; true when it read the module.
    bool Poll(CLevloCtrl& c) {
        const size_t before = module_->Requests().size();
        c.OnPoll(link_.Get(), 0);
        support_test::ProcessQtEvents(10);
        return module_->Requests().size() != before;
    }
    std::vector<uint8_t> Record(int tank) {
        return module_->ReadMemory(0x0700 + 32 * static_cast<uint32_t>(tank - 1), 32);
    }
    // The properties with `text` typed into the field, then OK (and Cancel
    // when OK left the dialog open); true when OK left it open.
    static bool TypeAndOk(CLevloCtrl& c, const char* field, const QString& text) {
        bool openAfterOk = false;
        support_test::WhenModal([&](QWidget& d) {
            levlo_test::Edit(d, field)->setText(text);
            levlo_test::Click(d, "id1");
            openAfterOk = d.isVisible();
            if (openAfterOk) levlo_test::Click(d, "id2");
        });
        c.RunMenuCommand(levlo::kCmdProperties);
        return openAfterOk;
    }

    testing_support::TempRunDir run_;
    platform::ScopedClockOverride clock_{1000000};
    fake::EngineDouble engine_;
    sim::CSimModule* module_ = nullptr;
    ComPtr<IEngineLink> link_;
};

TEST_F(LevloPrinterSourceTest, TheRecordIsReadOnThePollCycleOncePerMinute) {
    auto c = Control();
    c->OnPoll(nullptr, 0);  // without a link: nothing
    EXPECT_TRUE(module_->Requests().empty());
    EXPECT_EQ(c->State(), levlo::STATE_OFFLINE);

    ASSERT_TRUE(Poll(*c));  // the first cycle reads at once
    EXPECT_EQ(c->State(), levlo::STATE_VALID);
    EXPECT_EQ(c->ToolTipText(), kQaTip);
    EXPECT_EQ(c->Values().name, "HYDRO 46");
    EXPECT_FALSE(c->Waste());

    clock_.AdvanceMs(59999);
    EXPECT_FALSE(Poll(*c));
    clock_.AdvanceMs(1);
    EXPECT_TRUE(Poll(*c));
    EXPECT_FALSE(Poll(*c));
    // A double-click: the next cycle reads at once.
    QTest::mouseDClick(c.get(), Qt::LeftButton, {}, QPoint(20, 30));
    EXPECT_TRUE(Poll(*c));
    EXPECT_FALSE(Poll(*c));

    // Port 2 reads tank 3's record.
    auto third = Control(2, "QA411");
    ASSERT_TRUE(Poll(*third));
    EXPECT_EQ(third->ToolTipText(),
              "QA tank: 3\n\nATF\nMax: 800.00\nReorder: 300.00\nStop: 80.00\n\nVolume: 100.00");
    // Other names read nothing.
    auto none = Control(0, "Other");
    EXPECT_FALSE(Poll(*none));
}

TEST_F(LevloPrinterSourceTest, AFailedReadIsNotFoundAndIsTriedAgainAtTheNextCycle) {
    auto c = Control();
    ASSERT_TRUE(Poll(*c));
    clock_.AdvanceMs(60000);
    module_->SetSilent(true);  // (a silent module keeps no record of what it heard)
    Poll(*c);
    EXPECT_EQ(c->State(), levlo::STATE_NOT_FOUND);
    EXPECT_EQ(c->ToolTipText(), "QA tank [1] is not found");
    Picture(*c);
    EXPECT_EQ(controls::TankColourText("HW_QA2000TANK1FGCOLOR"), "0x0000FF");
    // The time of the last good read stays: the next cycle reads again.
    module_->SetSilent(false);
    EXPECT_TRUE(Poll(*c));
    EXPECT_EQ(c->State(), levlo::STATE_VALID);
    EXPECT_FALSE(Poll(*c));
}

TEST_F(LevloPrinterSourceTest, TheClockHandShowsTheAgeOfTheValues) {
    controls_test::CHost host;
    host.resize(60, 80);
    CLevloCtrl* c = new CLevloCtrl(&host);
    c->SetAddress(0x2000);
    c->SetRPName("QA410");
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    levlo_test::CPaintCounter paints(*c);
    ASSERT_TRUE(Poll(*c));
    const std::vector<QPoint> ends{QPoint(17, 5),  QPoint(20, 6),  QPoint(21, 9), QPoint(20, 12),
                                   QPoint(17, 13), QPoint(14, 12), QPoint(13, 9), QPoint(14, 6)};
    struct Step {
        int64_t atSecond;  // after the read
        int index;
        bool repaints;  // on the cycle at that second
    };
    int64_t now = 0;
    for (const Step s :
         {Step{0, 0, false}, Step{7, 0, false}, Step{8, 1, true}, Step{15, 2, true},
          Step{22, 2, false}, Step{23, 3, true}, Step{30, 4, true}, Step{38, 5, true},
          Step{45, 6, true}, Step{53, 7, true}, Step{59, 7, false}}) {
        clock_.AdvanceMs((s.atSecond - now) * 1000);
        now = s.atSecond;
        support_test::ProcessQtEvents(20);
        paints.paints = 0;
        EXPECT_FALSE(Poll(*c)) << s.atSecond;  // no read within the minute
        support_test::ProcessQtEvents(20);
        EXPECT_EQ(paints.paints > 0, s.repaints) << s.atSecond;
        Picture(*c);
        EXPECT_EQ(c->LastDrawing().hand.p2(), ends[static_cast<size_t>(s.index)]) << s.atSecond;
    }
}

TEST_F(LevloPrinterSourceTest, PropertiesAreWrittenToTheModulesRecord) {
    auto c = Control();
    ASSERT_TRUE(Poll(*c));
    support_test::WhenModal([](QWidget& d) {
        levlo_test::Edit(d, "id218")->setText("ENGINE OIL 10W-40 SYNTH");
        levlo_test::Edit(d, "id214")->setText("1200.5");
        levlo_test::Edit(d, "id216")->setText("300");
        levlo_test::Edit(d, "id217")->setText("75.25");
        levlo_test::Click(d, "id1");
    });
    c->RunMenuCommand(levlo::kCmdProperties);
    const std::vector<uint8_t> expected{0x50, 0x00, 0x12, 0x00,  // 1200.50
                                        0x00, 0x00, 0x05, 0x00,  // 500.00, unchanged
                                        0x00, 0x00, 0x03, 0x00,  // 300.00
                                        0x25, 0x75, 0x00, 0x00,  // 75.25
                                        'E',  'N',  'G',  'I',  'N', 'E', ' ', 'O',
                                        'I',  'L',  ' ',  '1',  '0', 'W', '-', '4'};
    EXPECT_EQ(Record(1), expected);
    EXPECT_EQ(c->State(), levlo::STATE_VALID);
    EXPECT_DOUBLE_EQ(c->VolumeChange(), 0.0);
    // The other records stay as they were.
    EXPECT_EQ(module_->ReadMemory(0x0740 + 16, 3), (std::vector<uint8_t>{'A', 'T', 'F'}));

    // Without an engine the write fails: told, nothing drawn, and the next
    // cycle reads what the module holds.
    platform::MessageBoxRecorder boxes;
    engine_.SetUnreachable(true);
    support_test::WhenModal([](QWidget& d) {
        levlo_test::Edit(d, "id218")->setText("LOST EDIT");
        levlo_test::Click(d, "id1");
    });
    c->RunMenuCommand(levlo::kCmdProperties);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_NE(boxes.Boxes()[0].text.find("Tank 1 was not written"), std::string::npos);
    EXPECT_EQ(boxes.Boxes()[0].caption, "Levlo");
    EXPECT_EQ(c->State(), levlo::STATE_WRITE_FAILED);
    EXPECT_EQ(c->ToolTipText(), "Server is offline");
    EXPECT_EQ(Record(1), expected);
    engine_.SetUnreachable(false);
    EXPECT_TRUE(Poll(*c));  // within the minute of the last read
    EXPECT_EQ(c->State(), levlo::STATE_VALID);
    EXPECT_EQ(c->Values().name, "ENGINE OIL 10W-4");
}

// The module books a dispense in its record while the dialog is open (another
// PC's tank dialog may write it too), and the poll reads it under the dialog.
// OK reads the record again under the module-memory lock and puts only the
// user's changes onto it; with nothing changed (a warning sound is no change
// of the tank, and every row switches one) it writes nothing.
TEST_F(LevloPrinterSourceTest, OkPutsTheUsersChangesOntoTheRecordAsItIsNow) {
    using Levels = sim::PrinterTankLevels;  // maximum, stock, reorder, stop
    struct Case {
        const char* what;
        Levels meanwhile;    // the record while the dialog is open (opened at 500)
        const char* volume;  // typed into "Add or remove volume", or nullptr
        const char* field;   // a field given `text`, or nullptr
        const char* text;
        Levels after;
        const char* name;
    };
    const Levels dispensed{1000, 475, 200, 50};
    const Levels otherReorder{1000, 475, 222, 50};  // and the dispense
    const Case cases[] = {
        {"only a warning sound", dispensed, nullptr, nullptr, nullptr, dispensed, "HYDRO 46"},
        {"the reorder level", dispensed, nullptr, "id216", "250", {1000, 475, 250, 50}, "HYDRO 46"},
        {"+100", dispensed, "100", nullptr, nullptr, {1000, 575, 200, 50}, "HYDRO 46"},
        {"-450", dispensed, "-450", nullptr, nullptr, {1000, 25, 200, 50}, "HYDRO 46"},
        {"-600, bounded to 0", dispensed, "-600", nullptr, nullptr, {1000, 0, 200, 50}, "HYDRO 46"},
        {"a reorder level another writer set", otherReorder, nullptr, "id218", "ATF", otherReorder,
         "ATF"},
    };
    const auto writes = [&] {
        size_t n = 0;
        for (const auto& r : module_->Requests()) n += r.selector == 0x0802 && r.command == 0x0B;
        return n;
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        module_->SetTankLevels(1, {1000, 500, 200, 50});
        module_->SetTankFluid(1, "HYDRO 46");
        auto c = Control();
        ASSERT_TRUE(Poll(*c));
        ASSERT_DOUBLE_EQ(c->Values().stock, 500);
        const size_t writesBefore = writes();
        support_test::WhenModal([&](QWidget& d) {
            module_->SetTankLevels(1, k.meanwhile);
            c->ForceRead();
            Poll(*c);
            levlo_test::EnterChanges(d, k.volume, k.field, k.text);
            d.findChild<QCheckBox*>("id204")->click();
            levlo_test::Click(d, "id1");
        });
        c->RunMenuCommand(levlo::kCmdProperties);
        const controls::PrinterTankBytes expected = controls::EncodePrinterTank(
            {k.after.maximum, k.after.stock, k.after.reorder, k.after.stop}, k.name);
        EXPECT_EQ(Record(1), std::vector<uint8_t>(expected.begin(), expected.end()));
        const bool changed = k.volume || k.field;
        EXPECT_EQ(writes() > writesBefore, changed);
        EXPECT_EQ(c->State(), levlo::STATE_VALID);
        EXPECT_EQ(c->Options().stopWarning, 0u);
        // The control shows what the record holds.
        EXPECT_DOUBLE_EQ(c->Values().stock, k.after.stock);
        EXPECT_DOUBLE_EQ(c->Values().reorder, k.after.reorder);
        EXPECT_EQ(c->Values().name, k.name);
    }
}

// The poll thread reads while the dialog is open and its read reaches the
// window thread only after OK wrote the record: that read holds the record
// as it was, and the written stock stays shown. A read begun after the write
// is taken as ever.
TEST_F(LevloPrinterSourceTest, AReadBegunBeforeAWriteDoesNotTakeBackTheWrittenValues) {
    struct Case {
        const char* what;
        bool readBeforeOk;  // else a read after the write, of a dispense booked then
        double shown;
    };
    for (const Case& k :
         {Case{"a read begun before OK", true, 600}, Case{"a read after the write", false, 575}}) {
        SCOPED_TRACE(k.what);
        module_->SetTankLevels(1, {1000, 500, 200, 50});
        auto c = Control();
        ASSERT_TRUE(Poll(*c));
        support_test::WhenModal([&](QWidget& d) {
            levlo_test::EnterChanges(d, "100", nullptr, nullptr);
            if (k.readBeforeOk) {
                // The poll thread's cycle: read, then posted to the window thread.
                c->ForceRead();
                c->OnPoll(link_.Get(), 0);
            }
            levlo_test::Click(d, "id1");
        });
        c->RunMenuCommand(levlo::kCmdProperties);
        if (!k.readBeforeOk) {
            module_->SetTankLevels(1, {1000, 575, 200, 50});
            c->ForceRead();
            c->OnPoll(link_.Get(), 0);
        }
        support_test::ProcessQtEvents(20);
        EXPECT_EQ(c->State(), levlo::STATE_VALID);
        EXPECT_DOUBLE_EQ(c->Values().stock, k.shown);
        EXPECT_TRUE(c->ToolTipText().endsWith(QString::asprintf("Volume: %.2f", k.shown)));
    }
}

TEST_F(LevloPrinterSourceTest, VolumesTheRecordCannotKeepAreRefusedWithTheDialogOpen) {
    auto c = Control();
    ASSERT_TRUE(Poll(*c));
    platform::MessageBoxRecorder boxes;
    struct Case {
        const char* field;
        const char* text;
        const char* label;  // named in the box when refused
        size_t at;          // the volume's offset in the record
        std::vector<uint8_t> written;
    };
    const Case cases[] = {
        {"id214", "1000000.00", "Max Volume", 0, {}},
        {"id214", "999999.99", nullptr, 0, {0x99, 0x99, 0x99, 0x99}},
        {"id217", "-0.01", "Stop Volume", 12, {}},
        {"id217", "0", nullptr, 12, {0, 0, 0, 0}},
    };
    for (const Case& c0 : cases) {
        SCOPED_TRACE(c0.text);
        boxes.Clear();
        const std::vector<uint8_t> before = Record(1);
        EXPECT_EQ(TypeAndOk(*c, c0.field, c0.text), c0.label != nullptr);
        if (c0.label) {
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_NE(boxes.Boxes()[0].text.find(std::string(c0.label) + " \"" + c0.text + "\""),
                      std::string::npos)
                << boxes.Boxes()[0].text;
            EXPECT_EQ(boxes.Boxes()[0].caption, "Levlo");
            EXPECT_EQ(Record(1), before);
        } else {
            EXPECT_EQ(boxes.Count(), 0u);
            const std::vector<uint8_t> after = Record(1);
            EXPECT_EQ(std::vector<uint8_t>(after.begin() + static_cast<std::ptrdiff_t>(c0.at),
                                           after.begin() + static_cast<std::ptrdiff_t>(c0.at) + 4),
                      c0.written);
        }
    }
}

// The printer module keeps the fluid name in Windows-1252: a name with a
// character outside it is refused with the field named, nothing written and
// the dialog open; "é", "Ø" and "€" are written as their bytes (and a name
// longer than 16 characters cut to 16).
TEST_F(LevloPrinterSourceTest, ANameTheRecordCannotKeepIsRefusedAndOthersStoredByteForByte) {
    auto c = Control();
    ASSERT_TRUE(Poll(*c));
    platform::MessageBoxRecorder boxes;
    struct Case {
        const char* name;
        bool refused;
        std::vector<uint8_t> stored;  // bytes 16-31 of the record
    };
    const Case cases[] = {
        {"\u041C\u0430\u0441\u043B\u043E", true, {}},
        {"Hydro \U0001F6E2", true, {}},
        {"Huile \u00E9 \u00D8L", false, {'H', 'u', 'i', 'l', 'e', ' ', 0xE9, ' ', 0xD8, 'L'}},
        {"\u20AC-Oil extra long name",
         false,
         {0x80, '-', 'O', 'i', 'l', ' ', 'e', 'x', 't', 'r', 'a', ' ', 'l', 'o', 'n', 'g'}},
    };
    for (const Case& c0 : cases) {
        SCOPED_TRACE(c0.name);
        boxes.Clear();
        const std::vector<uint8_t> before = Record(1);
        const size_t heard = module_->Requests().size();
        EXPECT_EQ(TypeAndOk(*c, "id218", QString::fromUtf8(c0.name)), c0.refused);
        if (c0.refused) {
            EXPECT_EQ(controls_test::RefusedField(boxes), "Fluid Name");
            EXPECT_EQ(module_->Requests().size(), heard);
            EXPECT_EQ(Record(1), before);
            continue;
        }
        EXPECT_EQ(boxes.Count(), 0u);
        std::vector<uint8_t> name = c0.stored;
        name.resize(16, 0);
        const std::vector<uint8_t> after = Record(1);
        EXPECT_EQ(std::vector<uint8_t>(after.begin() + 16, after.end()), name);
    }
}

TEST_F(LevloPrinterSourceTest, PropertiesBeforeTheFirstReadChangeOnlyColoursAndSounds) {
    auto c = Control();
    bool valuesOpen = true;
    support_test::WhenModal([&](QWidget& d) {
        valuesOpen = false;
        for (int id : {218, 214, 215, 216, 217})
            valuesOpen = valuesOpen || d.findChild<QWidget*>(QString("id%1").arg(id))->isEnabled();
        EXPECT_TRUE(d.findChild<QWidget*>("id203")->isEnabled());
        d.findChild<QCheckBox*>("id203")->click();  // the reorder sound off
        levlo_test::Click(d, "id1");
    });
    c->RunMenuCommand(levlo::kCmdProperties);
    EXPECT_FALSE(valuesOpen);
    EXPECT_TRUE(module_->Requests().empty());  // no write of zeros and an empty name
    EXPECT_EQ(c->Options().reorderWarning, 0u);
    EXPECT_EQ(Record(1)[16], 'H');
    // Once read, the values are the module's and can be edited.
    ASSERT_TRUE(Poll(*c));
    EXPECT_TRUE(c->ValuesRead());
}

TEST_F(LevloPrinterSourceTest, CancelOrNoSourceWritesNothing) {
    auto c = Control();
    ASSERT_TRUE(Poll(*c));
    const std::vector<uint8_t> before = Record(1);
    const size_t heard = module_->Requests().size();
    support_test::WhenModal([](QWidget& d) {
        levlo_test::Edit(d, "id214")->setText("1");
        levlo_test::Click(d, "id2");
    });
    c->RunMenuCommand(levlo::kCmdProperties);
    EXPECT_EQ(module_->Requests().size(), heard);
    EXPECT_DOUBLE_EQ(c->Values().maximum, 1000.0);

    auto none = Control(0, "Other");
    none->ApplyRead(Read(Tank()));
    support_test::WhenModal([](QWidget& d) { levlo_test::Click(d, "id1"); });
    none->RunMenuCommand(levlo::kCmdProperties);
    EXPECT_EQ(module_->Requests().size(), heard);
    EXPECT_EQ(Record(1), before);
    EXPECT_EQ(none->State(), levlo::STATE_VALID);
}

}  // namespace
