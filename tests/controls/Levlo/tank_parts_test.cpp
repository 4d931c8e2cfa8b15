// The tank control's rules one by one: its settings and their clamps, the
// warnings with the sounds they make, its state in a layout (the current
// form and the older one without class record) and the two passwords of its
// login.

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "controls/Levlo/levlo_ctrl.h"
#include "controls/Levlo/tank_login_dlg.h"
#include "controls/Levlo/tank_options.h"
#include "controls/Levlo/tank_settings.h"
#include "controls/Levlo/tank_warning.h"
#include "controls/framework/tank_colours.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/ini/ini.h"
#include "platform/ui/message_box.h"
#include "tests/controls/Levlo/levlo_test_support.h"

namespace {

using levlo::CLevloCtrl;
using levlo_test::Read;
using levlo_test::Tank;
using Bytes = std::vector<uint8_t>;

// Each test first makes sure a Qt application exists; ini_ stands for the settings files that
// SetSystemIni and SettingsIni write the control's settings into.
class TankPartsTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    levlo_test::CIniFolder ini_;
};

TEST_F(TankPartsTest, TimerPeriodsAreSecondsWithTheirClamps) {
    struct Case {
        const char* update;
        const char* warning;
        int updateMs;
        int warningMs;
    };
    // The table follows one rule: each text is read as a base-0 number up to the first character
    // that does not fit it, then turned into milliseconds with 1000 ms at least. "08" stops at its
    // 8 and counts as 0. When both periods come out equal, the update period gets 500 ms more, as
    // with "1"/"1" giving 1500/1000. At the top of the int range the warning period gives up the
    // 500 instead: 3000000 s each gives INT_MAX and INT_MAX - 500.
    const Case cases[] = {
        {"1", "1", 1500, 1000},  // equal: the update period 500 ms more
        {"2", "1", 2000, 1000},
        {"3", "3", 3500, 3000},
        {"0", "2", 1000, 2000},  // 992 ms or less: 1000 ms
        {"-4", "0", 1500, 1000},
        {"0x3", "010", 3000, 8000},  // base 0: hexadecimal and octal
        {"08", "2", 1000, 2000},     // an octal number that ends at its 8
        {"abc", "", 1500, 1000},
        {"5 s", "4", 5000, 4000},
        {"99999999999999999999", "1", INT_MAX - 500, 1000},  // more than a timer holds
        {"3000000", "3000000", INT_MAX, INT_MAX - 500},
    };
    for (const Case& c : cases) {
        // Each pair is taken on its own, with nothing read from the settings files.
        const levlo::TimerPeriods p = levlo::PeriodsOf(c.update, c.warning);
        EXPECT_EQ(p.updateMs, c.updateMs) << c.update << " " << c.warning;
        EXPECT_EQ(p.warningMs, c.warningMs) << c.update << " " << c.warning;
    }
}

TEST_F(TankPartsTest, SettingsComeFromBothFilesAndEveryControlSharesThem) {
    // Without the files: sounds on, 1500 and 1000 ms.
    CLevloCtrl first(nullptr);
    // The settings are held in one shared place, filled in as a control is built, so they describe
    // the latest control.
    levlo::TankSettings s = levlo::CurrentTankSettings();
    EXPECT_EQ(s.sound, "1");
    EXPECT_EQ(s.updateMs, 1500);
    EXPECT_EQ(s.warningMs, 1000);

    // Sound comes from the system file, the two periods from the settings file: 4 s and 2 s are
    // unequal, so neither gets the 500 ms.
    levlo_test::SetSystemIni(ini_, "Warning", "Sound", "0");
    platform::Ini::WriteString("Levlo", "TsUpdateTime", "4", ini_.SettingsIni());
    platform::Ini::WriteString("Levlo", "TaBeepIntervalTime", "2", ini_.SettingsIni());
    // Read again as the next control is built; the first one sees them too.
    CLevloCtrl second(nullptr);
    s = levlo::CurrentTankSettings();
    EXPECT_EQ(s.sound, "0");
    EXPECT_EQ(s.updateMs, 4000);
    EXPECT_EQ(s.warningMs, 2000);

    // The timers: the update timer first at 1000 ms, then at the update period.
    second.OnCreate();
    // The first update tick comes after 1000 ms, whatever the update period is.
    EXPECT_EQ(second.UpdateTimer().interval(), 1000);
    EXPECT_TRUE(second.UpdateTimer().isActive());
    EXPECT_EQ(second.WarningTimer().interval(), 2000);
    second.OnTimer(levlo::kUpdateTimer);
    // Once the first update tick has been handled, the timer runs at the update period of 4000 ms.
    EXPECT_EQ(second.UpdateTimer().interval(), 4000);
    EXPECT_TRUE(second.UpdateTimer().isActive());
    second.OnClose();

    struct Sound {
        const char* text;
        bool on;
    };
    // Sound is on when the text reads as the number 1, so leading blanks, a leading zero or
    // trailing words still count. Any other value or no number turns it off.
    for (const Sound& c :
         {Sound{"1", true}, Sound{" 1", true}, Sound{"01", true}, Sound{"1 beep", true},
          Sound{"2", false}, Sound{"", false}, Sound{"yes", false}})
        EXPECT_EQ(levlo::SoundOn(c.text), c.on) << c.text;
}

TEST_F(TankPartsTest, WarningsSoundAndBlinkByTheTankKindAndTheFlags) {
    using platform::MB_ICONASTERISK;
    // The plain box sound marks a reorder warning, the asterisk a stop warning.
    const unsigned kDefault = platform::MB_OK;
    struct Case {
        const char* what;
        double stock;
        double reorder;
        double stop;
        bool waste;
        const char* sound;
        bool reorderFlag;
        bool stopFlag;
        std::vector<unsigned> beeps;
        bool blinks;
    };
    // A fresh tank warns when its stock is at or below a level, a waste tank when it is at or
    // above one, and the stop warning wins over the reorder warning. Sound 0 or a cleared flag
    // silences only the beep. The picture still blinks, and the stop beep does not depend on the
    // reorder flag.
    const Case cases[] = {
        {"fresh at exactly stop", 10, 30, 10, false, "1", true, true, {MB_ICONASTERISK}, true},
        {"fresh below stop", 5, 30, 10, false, "1", true, true, {MB_ICONASTERISK}, true},
        {"fresh at exactly reorder", 30, 30, 10, false, "1", true, true, {kDefault}, true},
        {"fresh above reorder", 30.01, 30, 10, false, "1", true, true, {}, false},
        {"waste at exactly reorder", 30, 30, 50, true, "1", true, true, {kDefault}, true},
        {"waste at exactly stop", 50, 30, 50, true, "1", true, true, {MB_ICONASTERISK}, true},
        {"waste below reorder", 29.99, 30, 50, true, "1", true, true, {}, false},
        {"Sound 0", 10, 30, 10, false, "0", true, true, {}, true},
        {"stop flag off", 10, 30, 10, false, "1", true, false, {}, true},
        {"reorder flag off", 20, 30, 10, false, "1", false, true, {}, true},
        {"reorder flag off, stop due",
         10,
         30,
         10,
         false,
         "1",
         false,
         true,
         {MB_ICONASTERISK},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written before the control is built, so the control reads this case's sound setting.
        levlo_test::SetSystemIni(ini_, "Warning", "Sound", c.sound);
        CLevloCtrl control(nullptr);
        // The flags as a layout gives them.
        platform::MemoryStream stream;
        {
            platform::CArchive archive(stream, platform::CArchive::store);
            // The six values in stored order: fluid colour, back colour, two reserved values, then
            // the reorder flag and the stop flag.
            levlo::StoreTankBlob(archive, {0xFF, 0xFFFFFF, 0, 0, c.reorderFlag, c.stopFlag});
            archive.Close();
        }
        platform::MemoryStream blob(stream.Data());
        platform::CArchive load(blob, platform::CArchive::load);
        // Loading this state is how the flags reach the control.
        control.SerializeWrap(load);
        levlo::TankValues v = Tank(c.stock);
        v.reorder = c.reorder;
        v.stop = c.stop;
        platform::MessageBoxRecorder boxes;
        // Without values from a read, a warning tick neither beeps nor inverts the picture.
        control.OnTimer(levlo::kWarningTimer);  // no values yet: nothing
        EXPECT_FALSE(control.Inverted());
        control.ApplyRead(Read(v, c.waste));
        control.OnTimer(levlo::kWarningTimer);
        EXPECT_EQ(boxes.Beeps(), c.beeps);
        EXPECT_EQ(control.Inverted(), c.blinks);
        // The next tick turns the picture back.
        control.OnTimer(levlo::kWarningTimer);
        EXPECT_FALSE(control.Inverted());
        // WarningOf, taken on its own, agrees with whether the control blinked.
        EXPECT_EQ(levlo::WarningOf(v, c.waste) != levlo::TankWarning::None, c.blinks);
    }
}

Bytes Store(CLevloCtrl& c) {
    platform::MemoryStream stream;
    platform::CArchive archive(stream, platform::CArchive::store);
    c.SerializeWrap(archive);
    archive.Close();
    // The stream holds the bytes once the archive is closed, as the state-writing step in the
    // warning test also does.
    return stream.Data();
}

void Load(CLevloCtrl& c, const Bytes& blob) {
    platform::MemoryStream stream(blob);
    platform::CArchive archive(stream, platform::CArchive::load);
    // The archive is not closed, since loading only reads.
    c.SerializeWrap(archive);
}

// Little-endian: 0x123456 gives 56 34 12 00.
Bytes Le32(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

// These bytes open a state stored in the current form. The older form starts directly with the six
// values.
const Bytes kClassRecord = [] {
    Bytes b{0xFF, 0xFF, 0x00, 0x00, 0x0A, 0x00};
    for (char ch : std::string("CLevloCtrl")) b.push_back(static_cast<uint8_t>(ch));
    return b;
}();

// a is taken by value, so the caller's bytes stay as they were.
Bytes Concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(TankPartsTest, StateBlobRoundTripAndTheOlderFormWithoutClassRecord) {
    CLevloCtrl c(nullptr);
    // The defaults: fluid 0xFF0000, back 0x0000FF, both flags set.
    EXPECT_EQ(Store(c), Concat(kClassRecord, Le32({0xFF0000, 0x0000FF, 0, 0, 1, 1})));

    const Bytes stored = Concat(kClassRecord, Le32({0x123456, 0x00FFFF, 7, 8, 0, 1}));
    Load(c, stored);
    EXPECT_EQ(c.Options().fluidColour, 0x123456u);
    EXPECT_EQ(c.Options().backColour, 0x00FFFFu);
    EXPECT_EQ(c.Options().reorderWarning, 0u);
    EXPECT_EQ(c.Options().stopWarning, 1u);
    // The two reserved values, 7 and 8, come back as they were loaded.
    EXPECT_EQ(Store(c), stored);  // the reserved values too

    struct Case {
        const char* what;
        Bytes blob;
        Bytes after;  // the stored state after loading it
    };
    const Bytes defaults = Concat(kClassRecord, Le32({0xFF0000, 0x0000FF, 0, 0, 1, 1}));
    // A blob in the older form is taken in and stored again in the current form. A yellow fluid
    // stored as FF FF 00 00 matches the record's first bytes, yet it is still read as the older
    // form. A blob that is too short, ends after two values, or names another class leaves the
    // defaults.
    const Case cases[] = {
        {"older form", Le32({0x00FF00, 0xFFFFFF, 1, 2, 1, 0}),
         Concat(kClassRecord, Le32({0x00FF00, 0xFFFFFF, 1, 2, 1, 0}))},
        // A yellow fluid begins with FF FF, as a class record does.
        {"older form, yellow", Le32({0x00FFFF, 0x000000, 0, 0, 0, 0}),
         Concat(kClassRecord, Le32({0x00FFFF, 0x000000, 0, 0, 0, 0}))},
        {"short", Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, defaults},
        {"class record and two values", Concat(kClassRecord, Le32({0x00FF00, 0})), defaults},
        {"another control's class record",
         Bytes{0xFF, 0xFF, 0x00, 0x00, 0x0A, 0x00, 'C', 'Q', 'A', '4', '1', '0', 'C', 't', 'r',
               'l'},
         defaults},
        {"empty", Bytes{}, defaults},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        // A new control for each case, so a blob that is refused shows the construction defaults.
        CLevloCtrl fresh(nullptr);
        Load(fresh, cs.blob);
        EXPECT_EQ(Store(fresh), cs.after);
    }
}

TEST_F(TankPartsTest, TheColourIsTakenBackAfterTheStateIsLoaded) {
    CLevloCtrl c(nullptr);
    c.SetAddress(0x2000);
    c.SetRPName("QA410");
    // This colour entry is set before the load, and the load then clears it.
    controls::SetTankColourText("HW_QA2000TANK1FGCOLOR", "0x0000FF");
    Load(c, Le32({0x00FF00, 0xFFFFFF, 0, 0, 1, 1}));
    EXPECT_FALSE(controls::TankColourText("HW_QA2000TANK1FGCOLOR"));
    // A state that cannot be read takes it back all the same.
    controls::SetTankColourText("HW_QA2000TANK1FGCOLOR", "0x0000FF");
    // Two bytes are too few to read as a state, yet the entry is cleared all the same.
    Load(c, Bytes{1, 2});
    EXPECT_FALSE(controls::TankColourText("HW_QA2000TANK1FGCOLOR"));
}

TEST_F(TankPartsTest, TheTwoPasswordsGiveTheirLevelsComparedWholeAndExactly) {
    const std::string long40(40, 'k');
    const std::string hashed = platform::HashPassword("Secret");
    struct Case {
        std::string controls;
        std::string manager;
        std::string typed;
        bool full;
        bool manage;
    };
    // A typed text that equals the controls password, or whose hash it is, gives full access; the
    // manager password gives the manager level. When the manager password is empty, an empty entry
    // opens that level. When both passwords are the same, one entry gives both levels. The
    // comparison is exact and over the whole text: case, a trailing blank and the length past 32
    // all count. Typing the stored hash itself does not pass.
    const Case cases[] = {
        {"Secret", "", "Secret", true, false},
        {"Secret", "", "secret", false, false},  // case counts
        {"Secret", "", "wrong", false, false},
        {"Secret", "", "", false, true},  // the empty manager's password opens its level
        {"", "Boss", "", true, false},
        {"", "Boss", "Boss", false, true},
        {"Secret", "Boss", "Boss", false, true},
        {"Secret", "Boss", "Secret", true, false},
        {"Secret", "Boss", "", false, false},
        {"Same", "Same", "Same", true, true},
        {hashed, "", "Secret", true, false},
        {hashed, "", "secret", false, false},
        {hashed, "", hashed, false, false},  // the stored text is not the password
        {"", platform::HashPassword("Boss"), "Boss", false, true},
        {long40, "", long40, true, false},  // compared whole, not cut to 32
        {long40, "", long40.substr(0, 32), false, false},
        {"Secret", "", "Secret ", false, false},
    };
    for (const Case& c : cases) {
        // The arguments are the stored controls password, the stored manager password, and what
        // was typed.
        const levlo::TankAccess a = levlo::TankLoginAccess(c.controls, c.manager, c.typed);
        EXPECT_EQ(a.full, c.full) << c.controls << " / " << c.manager << " / " << c.typed;
        EXPECT_EQ(a.manager, c.manage) << c.controls << " / " << c.manager << " / " << c.typed;
    }
}

}  // namespace
