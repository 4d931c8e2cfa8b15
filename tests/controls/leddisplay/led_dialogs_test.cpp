// The LED display dialogs against simulated displays behind the engine
// double: what reaches the display's menu entries from the properties and
// the presets, the tank display's limits, the NUM311 without its PPU, reads
// the user cancelled, view mode, and Retry and Cancel at every failure.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/NUM310/num310_ctrl.h"
#include "controls/framework/reboot_dlg.h"
#include "controls/leddisplay/led_presets_dlg.h"
#include "controls/leddisplay/led_properties_dlg.h"
#include "engineclient/bus_frame.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using led::LedFamily;
using platform::IDCANCEL;
using platform::IDRETRY;
using Strings = std::vector<std::string>;

// Bus addresses of the three simulated displays; the dialogs show them in hex in the window title,
// as in "Properties for NUM310 4000".
constexpr uint16_t kNum310 = 0x4000;
constexpr uint16_t kNum311 = 0x4001;
constexpr uint16_t kQdsp310 = 0x6000;

// Widgets are found by object name, which is "id" followed by the number, so Id(214) finds the
// child named id214.
QString Id(int id) {
    return QString("id%1").arg(id);
}

class LedDialogsTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture, so the three simulated displays start with the simulator's
    // own values and a test sees only the settings it changed itself.
    void SetUp() override {
        support_test::EnsureQtApplication();
        engine_.Sim().AddModule("NUM310", kNum310);
        engine_.Sim().AddModule("NUM311", kNum311);
        engine_.Sim().AddModule("QDSP310", kQdsp310);
    }
    // Dereferenced without a check; every address the tests pass was added in SetUp.
    sim::CSimModule& Display(uint16_t address) { return *engine_.Sim().FindModule(address); }
    uint32_t Setting(uint16_t address, uint16_t code) {
        return Display(address).SettingNumber(code);
    }
    void SetSetting(uint16_t address, uint16_t code, uint32_t value) {
        // Copies the existing entry so its other fields are kept, zeroes the raw bytes and stores
        // the value little-endian in the first four: 0x4abc becomes bc 4a 00 00 followed by zeros.
        sim::SettingValue v = *Display(address).Setting(code);
        v.raw.fill(0);
        for (size_t i = 0; i < 4; ++i) v.raw[i] = static_cast<uint8_t>(value >> (8 * i));
        Display(address).SetSetting(code, v);
    }
    // The menu codes the display heard written (12-byte writes), in order.
    std::vector<uint16_t> Writes(uint16_t address) {
        std::vector<uint16_t> codes;
        for (const auto& r : Display(address).Requests()) {
            // Reads are skipped; each write must carry 12 bytes, and a failure names the selector
            // it came from.
            if (r.command != CMD_WRITE_SETTING) continue;
            EXPECT_EQ(r.length, 12) << r.selector;
            codes.push_back(r.selector);
        }
        return codes;
    }
    void Drop(uint16_t address, uint16_t selector, uint8_t command) {
        // Loses requests of this command at this selector on the display; the Retry cases show the
        // same entry answered after a single loss.
        sim::RequestDrop drop(1);
        drop.selector = selector;
        drop.command = command;
        Display(address).DropRequests(drop);
    }
    std::unique_ptr<led::CLedPropertiesDlg> Properties(uint16_t address, const char* type) {
        // The QDSP310 gets the tank family; the NUM310 and NUM311 share the Num310 family and
        // differ here only in address and rpName.
        auto d = std::make_unique<led::CLedPropertiesDlg>(
            nullptr, address == kQdsp310 ? LedFamily::Qdsp310 : LedFamily::Num310);
        d->address = address;
        d->rpName = type;
        // OnInitDialog reads the display, so any message box and its queued answer happen inside
        // this call, before the dialog is returned.
        d->OnInitDialog();
        return d;
    }
    std::unique_ptr<led::CLedPresetsDlg> Presets() {
        auto d = std::make_unique<led::CLedPresetsDlg>(nullptr);
        d->address = kNum311;
        d->rpName = "NUM311";
        d->OnInitDialog();
        return d;
    }
    static QLineEdit* Field(QWidget& d, int id) { return d.findChild<QLineEdit*>(Id(id)); }
    static QCheckBox* Box(QWidget& d, int id) { return d.findChild<QCheckBox*>(Id(id)); }
    static bool Enabled(QWidget& d, int id) { return d.findChild<QWidget*>(Id(id))->isEnabled(); }
    // Types into a field as the user does.
    static void Type(QWidget& d, int id, const char* text) {
        QLineEdit* edit = Field(d, id);
        edit->selectAll();
        // Delete on the selection empties the field first, so the typed keys replace the text
        // rather than append to it.
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    testing_support::TempRunDir run_;
    controls_test::CIniFolder ini_;
    // Answers each message box from the answers queued with QueueAnswer and keeps its text and
    // caption for Texts and Boxes.
    platform::MessageBoxRecorder boxes_;
    // Hosts the simulator reached through Sim(); SetUnreachable makes the dialogs' connection fail
    // until it is turned off again.
    fake::EngineDouble engine_;
};

// ---- properties -----------------------------------------------------------------------

TEST_F(LedDialogsTest, PropertiesShowTheDisplaysEntriesAndWriteThemBack) {
    SetSetting(kNum310, 0x0010, 0x00010025);  // only the low 16 bits show
    SetSetting(kNum310, 0x0011, 0x2D);        // clock, update time-out, 5 s
    SetSetting(kNum310, 0x0012, 0x4abc);
    SetSetting(kNum310, 0x0104, 328);
    auto d = Properties(kNum310, "NUM310");
    EXPECT_EQ(d->windowTitle(), "Properties for NUM310 4000");
    EXPECT_EQ(d->objectName(), "id207");
    // 0x00010025 shows as 37, the decimal of its low 16 bits 0x0025.
    EXPECT_EQ(Field(*d, 214)->text(), "37");
    // 0x2D is 0b101101: bit 0 checks box 230, bit 1 leaves 205 clear, bit 2 checks 206, and bits
    // 3-7 give 45 >> 3 = 5 seconds in field 232.
    EXPECT_TRUE(Box(*d, 230)->isChecked());
    EXPECT_FALSE(Box(*d, 205)->isChecked());
    EXPECT_TRUE(Box(*d, 206)->isChecked());
    EXPECT_EQ(Field(*d, 232)->text(), "5");
    // The NUM310 shows entry 0x0012 as upper-case hex; after 0 is written it shows as 0000, so
    // four digits with leading zeros.
    EXPECT_EQ(Field(*d, 216)->text(), "4ABC");
    EXPECT_EQ(Field(*d, 215)->text(), "328");
    EXPECT_TRUE(Enabled(*d, 215));
    EXPECT_TRUE(boxes_.Texts().empty());

    struct Case {
        const char* visible;
        bool flags;
        const char* pnp;
        const char* clone;
        const char* ppu;
        uint32_t visibleValue, mask, cloneValue, ppuValue;
    };
    // First row worked: all flags give bits 0-2 = 7, and 31 is the most five bits hold, so 31 << 3
    // | 7 = 0xFF; with flags off 31 gives 0xF8, and 2 gives 2 << 3 = 0x10.
    const Case cases[] = {
        {"0x20", true, "40", "40A1", "010", 0x20, 0xFF, 0x40A1, 8},  // 40 s is written as 31
        {"12", false, "31", "0x4001", "329", 12, 0xF8, 0x4001, 329},
        {"", false, "2", "zz", "", 0, 0x10, 0, 0},  // what strtoul makes of them
    };
    // The values match base-0 parsing: "0x20" is hex 32, "010" octal 8, the clone field takes
    // "40A1" as hex, and empty or unparsable text becomes 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.visible);
        // A fresh dialog per case, so each case reads what the previous case left on the display.
        d = Properties(kNum310, "NUM310");
        Type(*d, 214, c.visible);
        for (int id : {230, 205, 206}) Box(*d, id)->setChecked(c.flags);
        Type(*d, 232, c.pnp);
        Type(*d, 216, c.clone);
        Type(*d, 215, c.ppu);
        d->OnOK();
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_EQ(Setting(kNum310, 0x0010), c.visibleValue);
        EXPECT_EQ(Setting(kNum310, 0x0011), c.mask);
        EXPECT_EQ(Setting(kNum310, 0x0012), c.cloneValue);
        EXPECT_EQ(Setting(kNum310, 0x0104), c.ppuValue);
    }
    // Every OK writes all four entries in this order, so the last four writes belong to the last
    // case.
    const auto writes = Writes(kNum310);
    ASSERT_GE(writes.size(), 4u);
    EXPECT_EQ(std::vector<uint16_t>(writes.end() - 4, writes.end()),
              (std::vector<uint16_t>{0x0010, 0x0011, 0x0012, 0x0104}));
    d = Properties(kNum310, "NUM310");
    EXPECT_EQ(Field(*d, 216)->text(), "0000");
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(LedDialogsTest, ANum311NeverReadsOrWritesThePpuOfItsReelPoint) {
    // The simulator's own entry 0x0104, kept to show the dialog leaves it as it was.
    const uint32_t ppu = Setting(kNum311, 0x0104);
    auto d = Properties(kNum311, "NUM311");
    // Field 215 and control 201 are disabled for the NUM311, and 215 stays empty because 0x0104 is
    // never read.
    EXPECT_FALSE(Enabled(*d, 215));
    EXPECT_FALSE(Enabled(*d, 201));
    EXPECT_EQ(Field(*d, 215)->text(), "");
    d->OnFactoryDefault();
    EXPECT_FALSE(Enabled(*d, 215));
    // Factory default on the NUM311 gives 30 and 0 as on the NUM310, and 215 stays disabled.
    EXPECT_EQ(Field(*d, 214)->text(), "30");
    EXPECT_EQ(Field(*d, 216)->text(), "0");
    d->OnOK();
    // Only three entries are written; the loop below checks that no request of any kind names
    // 0x0104.
    EXPECT_EQ(Writes(kNum311), (std::vector<uint16_t>{0x0010, 0x0011, 0x0012}));
    EXPECT_EQ(Setting(kNum311, 0x0010), 30u);
    EXPECT_EQ(Setting(kNum311, 0x0104), ppu);
    for (const auto& r : Display(kNum311).Requests()) EXPECT_NE(r.selector, 0x0104);
}

TEST_F(LedDialogsTest, FactoryDefaultFillsTheFieldsAndOnlyOkWrites) {
    auto d = Properties(kNum310, "NUM310");
    Box(*d, 205)->setChecked(true);
    // Counted before the defaults, to show that OnFactoryDefault alone writes nothing.
    const size_t before = Writes(kNum310).size();
    d->OnFactoryDefault();
    EXPECT_EQ(Writes(kNum310).size(), before);
    EXPECT_EQ(Field(*d, 214)->text(), "30");
    EXPECT_EQ(Field(*d, 232)->text(), "0");
    EXPECT_EQ(Field(*d, 216)->text(), "0");
    // The default for entry 0x0104 is 328, and the box checked above is cleared by the defaults.
    EXPECT_EQ(Field(*d, 215)->text(), "328");
    EXPECT_FALSE(Box(*d, 205)->isChecked());
    d->OnOK();
    EXPECT_EQ(Setting(kNum310, 0x0010), 30u);
    EXPECT_EQ(Setting(kNum310, 0x0104), 328u);

    // The tank display's defaults differ: 5 for both times, with 215 still disabled.
    auto q = Properties(kQdsp310, "QDSP310");
    q->OnFactoryDefault();
    EXPECT_EQ(Field(*q, 214)->text(), "5");
    EXPECT_EQ(Field(*q, 216)->text(), "5");
    EXPECT_EQ(Field(*q, 232)->text(), "0");
    EXPECT_FALSE(Enabled(*q, 215));
}

TEST_F(LedDialogsTest, TheTankDisplaysTimesAreWholeSecondsUpTo255) {
    SetSetting(kQdsp310, 0x0012, 0x1234);
    auto d = Properties(kQdsp310, "QDSP310");
    EXPECT_EQ(d->windowTitle(), "Properties for QDSP310 6000");
    EXPECT_EQ(Field(*d, 216)->text(), "4660");  // a number, not an address
    EXPECT_FALSE(Enabled(*d, 215));
    // On the tank display field 215 is hidden as well as disabled.
    EXPECT_TRUE(Field(*d, 215)->isHidden());
    EXPECT_EQ(d->findChild<QLabel*>("id203")->text(), "Manual scroll timeout 0-255[s]:");
    struct Case {
        const char* interval;
        const char* timeout;
        uint32_t intervalValue, timeoutValue;
    };
    // Both times are read as decimal and clamped to 0-255: "300" and "256" give 255, "-4" gives 0,
    // "0x20" stops at the x and gives 0, and "17.9" is cut to 17.
    for (const Case& c :
         {Case{"300", "-4", 255, 0}, Case{"0x20", "17.9", 0, 17}, Case{"255", "256", 255, 255}}) {
        SCOPED_TRACE(c.interval);
        d = Properties(kQdsp310, "QDSP310");
        Type(*d, 214, c.interval);
        Type(*d, 216, c.timeout);
        d->OnOK();
        EXPECT_EQ(Setting(kQdsp310, 0x0010), c.intervalValue);
        EXPECT_EQ(Setting(kQdsp310, 0x0012), c.timeoutValue);
        EXPECT_FALSE(Enabled(*d, 215));
    }
    // No request of any kind reaches 0x0104 on the tank display.
    for (const auto& r : Display(kQdsp310).Requests()) EXPECT_NE(r.selector, 0x0104);
}

TEST_F(LedDialogsTest, AReadTheUserCancelledIsWrittenOnlyWhenEdited) {
    SetSetting(kNum310, 0x0012, 0x4321);
    SetSetting(kNum310, 0x0011, 0x03);
    // Cancel at 0x0011: the others are read, the boxes stay empty.
    Drop(kNum310, 0x0011, CMD_READ_SETTING);
    // The queued Cancel answers the box raised when the dropped read of 0x0011 gets no reply.
    boxes_.QueueAnswer(IDCANCEL);
    auto d = Properties(kNum310, "NUM310");
    EXPECT_EQ(boxes_.Texts(), Strings{"No unit response"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
    EXPECT_EQ(Field(*d, 232)->text(), "");
    EXPECT_EQ(Field(*d, 216)->text(), "4321");
    d->OnOK();
    // Only 0x0011 is left out of the writes and keeps its 0x03, though OK was pressed.
    EXPECT_EQ(Writes(kNum310), (std::vector<uint16_t>{0x0010, 0x0012, 0x0104}));
    EXPECT_EQ(Setting(kNum310, 0x0011), 0x03u);

    // The mask is three boxes and a number in one value: with it unread its
    // boxes stay disabled, so a click changes nothing and it is not written
    // (from the unread boxes it would clear "Disable clock" and "Disable
    // update warning", which the user was never shown).
    Drop(kNum310, 0x0011, CMD_READ_SETTING);
    boxes_.QueueAnswer(IDCANCEL);
    d = Properties(kNum310, "NUM310");
    for (int id : {230, 205, 206, 232}) EXPECT_FALSE(Enabled(*d, id)) << id;
    Box(*d, 206)->click();
    d->OnOK();
    EXPECT_EQ(Setting(kNum310, 0x0011), 0x03u);

    // Retry reads everything again from the first entry.
    boxes_.Clear();
    // Requests before this point belong to the earlier openings; only the new ones are compared.
    const size_t before = Display(kNum310).Requests().size();
    Drop(kNum310, 0x0012, CMD_READ_SETTING);
    boxes_.QueueAnswer(IDRETRY);
    d = Properties(kNum310, "NUM310");
    EXPECT_EQ(boxes_.Texts(), Strings{"No unit response"});
    // Field 232 shows 0 from the held 0x03, whose bits 3-7 are zero, so the retried read of the
    // mask arrived.
    EXPECT_EQ(Field(*d, 232)->text(), "0");
    std::vector<uint16_t> reads;
    const auto requests = Display(kNum310).Requests();
    for (size_t i = before; i < requests.size(); ++i) reads.push_back(requests[i].selector);
    // 0x0012 is asked twice: its first read is lost, Retry restarts at 0x0010, and the second pass
    // goes on to 0x0104.
    EXPECT_EQ(reads,
              (std::vector<uint16_t>{0x0010, 0x0011, 0x0012, 0x0010, 0x0011, 0x0012, 0x0104}));
}

// The mask (entry 0x0011) is three boxes and the seconds in bits 3-7. However
// the dialog opened, the user clicks one box or edits the seconds and OK:
// the display holds the mask the dialog shows only when it was read or
// replaced whole; otherwise its bytes stay as they were and its boxes were
// never enabled. The other entries go back as always.
TEST_F(LedDialogsTest, TheMaskIsWrittenOnlyOnceReadOrReplacedWhole) {
    // Five openings: a normal read, a lost mask read answered Cancel or Retry, an unreachable
    // engine answered Cancel, and a lost read followed by Factory default.
    enum class Opening { Read, ReadLost, ReadLostRetry, NoEngine, FactoryDefault };
    struct Model {
        uint16_t address;
        const char* type;
    };
    const Model displays[] = {{kNum310, "NUM310"}, {kNum311, "NUM311"}, {kQdsp310, "QDSP310"}};
    struct Row {
        Opening opening;
        const char* what;
        bool boxesOpen;
        std::optional<uint32_t> afterClick, afterSeconds;  // nothing: the bytes it held
    };
    // The display holds 0x03: no clock, no update warning, 0 s.
    const Row rows[] = {
        {Opening::Read, "read", true, 0x07, 0x4B},
        {Opening::ReadLost, "read lost, Cancel", false, std::nullopt, std::nullopt},
        {Opening::ReadLostRetry, "read lost, Retry", true, 0x07, 0x4B},
        {Opening::NoEngine, "no engine, Cancel", false, std::nullopt, std::nullopt},
        {Opening::FactoryDefault, "read lost, Factory default", true, 0x04, 0x48},
    };
    constexpr uint16_t kMask = 0x0011;
    // Every display, opening and edit is crossed, 3 × 5 × 2 = 30 runs in one fixture, so each run
    // first resets the mask and the recorded boxes.
    for (const Model& display : displays)
        for (const Row& row : rows)
            for (bool seconds : {false, true}) {
                SCOPED_TRACE(std::string(display.type) + ", " + row.what +
                             (seconds ? ", seconds edited" : ", box clicked"));
                SetSetting(display.address, kMask, 0x03);
                const auto held = Display(display.address).Setting(kMask)->raw;
                boxes_.Clear();
                if (row.opening == Opening::ReadLost || row.opening == Opening::ReadLostRetry ||
                    row.opening == Opening::FactoryDefault) {
                    Drop(display.address, kMask, CMD_READ_SETTING);
                    boxes_.QueueAnswer(row.opening == Opening::ReadLostRetry ? IDRETRY : IDCANCEL);
                }
                // The engine is unreachable only while opening and is restored before OK, so any
                // write left out is the dialog's own choice.
                engine_.SetUnreachable(row.opening == Opening::NoEngine);
                if (row.opening == Opening::NoEngine) boxes_.QueueAnswer(IDCANCEL);
                auto d = Properties(display.address, display.type);
                engine_.SetUnreachable(false);
                if (row.opening == Opening::FactoryDefault) d->OnFactoryDefault();
                for (int id : {230, 205, 206, 232}) EXPECT_EQ(Enabled(*d, id), row.boxesOpen) << id;
                const size_t before = Writes(display.address).size();
                if (seconds) {
                    // 9 seconds is 9 << 3 = 0x48; with the read 0x03 the mask becomes 0x4B, after
                    // Factory default only 0x48.
                    Type(*d, 232, "9");
                } else {
                    // Box 206 is bit 2: 0x03 becomes 0x07, and after Factory default 0x04.
                    Box(*d, 206)->click();
                }
                d->OnOK();
                auto expected = held;
                if (const auto mask = seconds ? row.afterSeconds : row.afterClick) {
                    expected.fill(0);
                    // A written mask is stored as SetSetting stores values, little-endian with the
                    // rest zero; every mask in the rows fits in byte 0.
                    expected[0] = static_cast<uint8_t>(*mask);
                }
                EXPECT_EQ(Display(display.address).Setting(kMask)->raw, expected);
                const auto all = Writes(display.address);
                const std::vector<uint16_t> written(all.begin() + static_cast<long>(before),
                                                    all.end());
                std::vector<uint16_t> wanted;
                // Nothing is written when nothing was read; otherwise 0x0010 and 0x0012 always,
                // the mask between them only when its boxes were open, and 0x0104 only on the
                // NUM310.
                if (row.opening != Opening::NoEngine) {
                    wanted = {0x0010, 0x0012};
                    if (row.boxesOpen) wanted.insert(wanted.begin() + 1, kMask);
                    if (display.address == kNum310) wanted.push_back(0x0104);
                }
                EXPECT_EQ(written, wanted);
            }
}

TEST_F(LedDialogsTest, AReadingCancelledAtTheConnectionWritesNothingUntouched) {
    engine_.SetUnreachable(true);
    boxes_.QueueAnswer(IDCANCEL);
    auto d = Properties(kNum310, "NUM310");
    // A failed connection has its own text, unlike the "No unit response" of a lost reply.
    EXPECT_EQ(boxes_.Texts(), Strings{"Could not connect to server"});
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
    EXPECT_EQ(Field(*d, 214)->text(), "");  // open, with empty fields
    engine_.SetUnreachable(false);
    Type(*d, 214, "44");
    d->OnOK();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // Only the edited field's entry is written; the fields left empty by the failed reading are
    // not.
    EXPECT_EQ(Writes(kNum310), std::vector<uint16_t>{0x0010});
    EXPECT_EQ(Setting(kNum310, 0x0010), 44u);

    // OK without an engine: Cancel closes, nothing written.
    d = Properties(kNum310, "NUM310");
    engine_.SetUnreachable(true);
    boxes_.QueueAnswer(IDCANCEL);
    d->OnOK();
    // Cancel at a failed connection during OK rejects the dialog and leaves the single earlier
    // write as the only one.
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(Writes(kNum310).size(), 1u);
}

TEST_F(LedDialogsTest, AFailedWriteOffersRetryOfEverythingOrTheNextEntry) {
    auto d = Properties(kNum310, "NUM310");
    Drop(kNum310, 0x0011, CMD_WRITE_SETTING);
    boxes_.QueueAnswer(IDRETRY);
    // The lost write of 0x0011 answered Retry restarts at 0x0010 and then runs through to 0x0104.
    d->OnOK();
    EXPECT_EQ(boxes_.Texts(), Strings{"No unit response"});
    EXPECT_EQ(Writes(kNum310),
              (std::vector<uint16_t>{0x0010, 0x0011, 0x0010, 0x0011, 0x0012, 0x0104}));
    d = Properties(kNum310, "NUM310");
    Drop(kNum310, 0x0011, CMD_WRITE_SETTING);
    boxes_.QueueAnswer(IDCANCEL);
    d->OnOK();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    const auto writes = Writes(kNum310);
    // After the first OK's six writes, Cancel moves on to the next entry: 0x0011 is tried once and
    // lost, and the dialog is still accepted.
    EXPECT_EQ(std::vector<uint16_t>(writes.begin() + 6, writes.end()),
              (std::vector<uint16_t>{0x0010, 0x0011, 0x0012, 0x0104}));
}

TEST_F(LedDialogsTest, PropertiesInViewModeShowEverythingAndChangeNothing) {
    // With a password set, opening asks for a login; the handler clicks id2 on that modal window,
    // and the dialog then has no edit permission.
    ini_.SetPassword("secret");
    support_test::WhenModal([](QWidget& login) { controls_test::Click(login, "id2"); });
    auto d = Properties(kNum310, "NUM310");
    EXPECT_FALSE(d->EditPermission());
    // Every field and box and ids 1 and 3 are disabled; only id 2 stays usable.
    for (int id : {214, 215, 230, 205, 206, 232, 216, 1, 3}) EXPECT_FALSE(Enabled(*d, id)) << id;
    EXPECT_TRUE(Enabled(*d, 2));
    // The entries are still read and shown, here the simulator's own 10.
    EXPECT_EQ(Field(*d, 214)->text(), "10");
    EXPECT_TRUE(Writes(kNum310).empty());
}

// ---- presets --------------------------------------------------------------------------

TEST_F(LedDialogsTest, PresetsAreWrittenAsPackedBcd) {
    struct Case {
        const char* text;
        uint32_t bcd;
        const char* shown;
    };
    // Each text becomes eight packed BCD digits, six whole and two hundredths, with further
    // decimals cut off: 12.345 gives 0x00001234 and 7 gives 0x700.
    const Case cases[] = {
        {"12.345", 0x00001234, "12.34"},
        {"0.005", 0, "0.00"},
        {"999999.99", 0x99999999, "999999.99"},
        {"7", 0x700, "7.00"},
        {"0.29", 0x29, "0.29"},  // 28.999... hundredths before the 0.001
        {"abc", 0, "0.00"},
    };
    auto d = Presets();
    EXPECT_EQ(d->windowTitle(), "Properties for NUM311 4001");
    EXPECT_EQ(d->objectName(), "id209");
    for (int n = 1; n <= 16; ++n) EXPECT_EQ(Field(*d, led::PresetEditId(n))->text(), "0.00") << n;
    for (size_t i = 0; i < std::size(cases); ++i)
        Type(*d, led::PresetEditId(static_cast<int>(i) + 1), cases[i].text);
    d->OnOK();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    std::vector<uint16_t> expected;
    // All 16 presets are written in order to 0x0040-0x004F, the six edited and the ten untouched
    // alike.
    for (uint16_t code = 0x0040; code <= 0x004F; ++code) expected.push_back(code);
    EXPECT_EQ(Writes(kNum311), expected);
    // Reopening reads the presets back, so each field shows what its BCD value decodes to.
    d = Presets();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].text);
        EXPECT_EQ(Setting(kNum311, static_cast<uint16_t>(0x0040 + i)), cases[i].bcd);
        EXPECT_EQ(Field(*d, led::PresetEditId(static_cast<int>(i) + 1))->text(), cases[i].shown);
    }
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(LedDialogsTest, APresetTheDisplayCannotHoldIsRefusedBeforeAnythingIsWritten) {
    // Below zero, above 999999.99, exponent notation past the range, and NaN are all refused.
    for (const char* text : {"-1", "1000000", "-0.01", "1e7", "nan"}) {
        SCOPED_TRACE(text);
        boxes_.Clear();
        auto d = Presets();
        // A valid preset typed before the bad one is not written either: nothing at all reaches
        // the display.
        Type(*d, 214, "5");
        Type(*d, 220, text);  // preset 8
        d->OnOK();
        EXPECT_EQ(boxes_.Texts(), Strings{"Preset 8: a volume from 0.00 to 999999.99 is needed"});
        EXPECT_NE(d->result(), QDialog::Accepted);
        EXPECT_TRUE(Writes(kNum311).empty());
    }
}

TEST_F(LedDialogsTest, DefaultPresetsCancelledReadsAndViewMode) {
    auto d = Presets();
    // OnDefault fills preset n with n.00 and writes nothing until OK.
    d->OnDefault();
    EXPECT_EQ(Field(*d, 208)->text(), "1.00");
    EXPECT_EQ(Field(*d, 228)->text(), "16.00");
    EXPECT_TRUE(Writes(kNum311).empty());
    d->OnOK();
    // 16.00 is written as BCD 0x1600.
    EXPECT_EQ(Setting(kNum311, 0x004F), 0x1600u);

    // A preset whose read was cancelled is written only when edited.
    Drop(kNum311, 0x0042, CMD_READ_SETTING);
    boxes_.QueueAnswer(IDCANCEL);
    d = Presets();
    EXPECT_EQ(Field(*d, 215)->text(), "");
    const size_t before = Writes(kNum311).size();
    d->OnOK();
    auto writes = Writes(kNum311);
    // Fifteen writes, none of them 0x0042, which keeps the 3.00 (0x300) written from the defaults.
    EXPECT_EQ(writes.size(), before + 15);
    EXPECT_EQ(std::count(writes.begin() + static_cast<long>(before), writes.end(), 0x0042), 0);
    EXPECT_EQ(Setting(kNum311, 0x0042), 0x300u);

    // The connection cancelled: nothing untouched is written.
    engine_.SetUnreachable(true);
    boxes_.QueueAnswer(IDCANCEL);
    d = Presets();
    engine_.SetUnreachable(false);
    // Only the edited preset 0x0043 is written, as 4.50 in BCD 0x450.
    Type(*d, 216, "4.5");
    d->OnOK();
    writes = Writes(kNum311);
    EXPECT_EQ(writes.back(), 0x0043);
    EXPECT_EQ(writes.size(), before + 16);
    EXPECT_EQ(Setting(kNum311, 0x0043), 0x450u);

    // View mode: shown, but neither OK nor Default.
    ini_.SetPassword("secret");
    support_test::WhenModal([](QWidget& login) { controls_test::Click(login, "id2"); });
    d = Presets();
    EXPECT_FALSE(d->EditPermission());
    EXPECT_EQ(Field(*d, 228)->text(), "16.00");
    // In view mode the preset fields and ids 1 and 229 are disabled, while id 2 stays usable.
    for (int id : {208, 214, 228, 1, 229}) EXPECT_FALSE(Enabled(*d, id)) << id;
    EXPECT_TRUE(Enabled(*d, 2));
}

// Each dialog is shown as a window before CheckedScreenshot is given it.
TEST_F(LedDialogsTest, ScreenshotsOfTheDialogs) {
    auto properties = Properties(kNum310, "NUM310");
    properties->show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(*properties, controls_test::ScreenshotFolder(),
                                                 "control_led_properties"));
    auto presets = Presets();
    presets->show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(*presets, controls_test::ScreenshotFolder(),
                                                 "control_led_presets"));
    auto tank = Properties(kQdsp310, "QDSP310");
    tank->show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(*tank, controls_test::ScreenshotFolder(),
                                                 "control_qdsp_properties"));
    // The reboot dialog is built from the spec the NUM310 control supplies, not opened through its
    // menu.
    controls::CRebootDlg reboot(nullptr, led::CNum310Ctrl().DialogSpec().reboot);
    reboot.show();
    EXPECT_TRUE(controls_test::CheckedScreenshot(reboot, controls_test::ScreenshotFolder(),
                                                 "control_led_reboot"));
}

}  // namespace
