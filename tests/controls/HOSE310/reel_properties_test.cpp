// The reel port properties against the simulated reel host on the engine
// double: what is read and shown, the frames a save sends byte for byte,
// the model and meter-lock limits, a module without the optional items,
// failures with their Retry, view mode and the quick settings.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "controls/HOSE310/reel_properties_dlg.h"
#include "controls/HOSE310/reel_settings.h"
#include "platform/bytes/little_endian.h"
#include "platform/ui/message_box.h"
#include "tests/controls/HOSE310/reel_test_support.h"

namespace {

using hose::CReelPropertiesDlg;
using platform::IDCANCEL;
using platform::IDOK;
using platform::IDRETRY;
using reel_test::kHost;

// IEEE-754 single-precision bits of 328.0. A save writes this for pulses per unit when the item
// was read as a float and field 237 holds 328, as the conversion cases and the factory-default
// check expect.
constexpr uint32_t kFloat328 = 0x43A40000;

// Each test gets a Qt application, a fresh simulated host, an ini folder and a recorder that
// captures message boxes and answers them from a queue. Members are destroyed in reverse order, so
// host_ goes before boxes_ and ini_.
class ReelPropertiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        // This default host is the one most tests read from; its values are the ones the opening
        // test checks, such as "2999" in field 240.
        host_ = std::make_unique<reel_test::CReelHost>();
    }
    void UseHost(const std::string& lines) {
        // The old host is destroyed before the new one is constructed, so two hosts never exist at
        // once. Its recorded requests go with it, which is why Heard and Codes then see only the
        // new host's traffic.
        host_.reset();
        host_ = std::make_unique<reel_test::CReelHost>(lines);
    }
    sim::CSimModule& Module() { return host_->Module(); }

    // The dialog as it shows after its reading.
    std::unique_ptr<CReelPropertiesDlg> Open(int port = 1, const char* type = "KVNX310",
                                             uint32_t meterLock = 0) {
        auto d = std::make_unique<CReelPropertiesDlg>();
        d->address = kHost;
        d->port = port;
        d->moduleType = type;
        d->meterLock = meterLock;
        d->OnInitDialog();
        // OnInitDialog only schedules the first reading and OnTimer performs it. OnOK is ignored
        // until it has run (see OkWaitsForTheFirstReading).
        d->OnTimer();
        return d;
    }
    static QLineEdit* Field(QWidget& d, int id) {
        // Widgets are found by the object name "id<number>". findChild returns nullptr when no
        // child of that name and type exists, and callers dereference the result without checking.
        return d.findChild<QLineEdit*>(QString("id%1").arg(id));
    }
    static QCheckBox* Box(QWidget& d, int id) {
        return d.findChild<QCheckBox*>(QString("id%1").arg(id));
    }
    static bool Enabled(QWidget& d, int id) {
        return d.findChild<QWidget*>(QString("id%1").arg(id))->isEnabled();
    }
    // The requests of one command, in order.
    std::vector<sim::HeardRequest> Heard(uint8_t command) {
        std::vector<sim::HeardRequest> out;
        // Requests() holds every request the module received, in arrival order, across all dialogs
        // opened on this host. A later case in a loop therefore also sees the earlier cases'
        // requests.
        for (auto& r : Module().Requests())
            if (r.command == command) out.push_back(r);
        return out;
    }
    std::vector<uint16_t> Codes(uint8_t command) {
        std::vector<uint16_t> codes;
        for (auto& r : Heard(command)) codes.push_back(r.selector);
        return codes;
    }
    // The last value written to the code, as its 12-byte frame carried it.
    std::optional<uint32_t> Written(uint16_t code) {
        // Scans every write and keeps the last one to this code that has a 4-byte payload, decoded
        // little-endian. The result stays empty if the code was never written.
        std::optional<uint32_t> value;
        for (auto& r : Heard(CMD_WRITE_SETTING))
            if (r.selector == code && r.payload.size() == 4)
                value = platform::ReadLe32(r.payload.data());
        return value;
    }
    // Replaces the stored value the host answers for a read of code, with type choosing whether it
    // is reported as a word or a float. Tests call it before Open, because the dialog reads only
    // on its first timer.
    void SetRaw(uint16_t code, uint8_t type, uint32_t value) {
        sim::SettingValue v;
        v.type = type;
        platform::WriteLe32(v.raw.data(), value);
        Module().SetSetting(code, v);
    }

    controls_test::CIniFolder ini_;
    platform::MessageBoxRecorder boxes_;
    std::unique_ptr<reel_test::CReelHost> host_;
};

// The read selectors in the order the dialog reads them: 0x0211 sits between 0x0207 and 0x0208,
// and 0x0210 between 0x0208 and 0x0209. A save writes the matching 0x01xx codes in the same item
// order, as the list at the end of the save test shows.
const std::vector<uint16_t> kItemOrder{0x0200, 0x0201, 0x0202, 0x0203, 0x0204, 0x0205,
                                       0x0206, 0x0207, 0x0211, 0x0208, 0x0210, 0x0209};

TEST_F(ReelPropertiesTest, EveryItemIdNamesAWidgetOfTheKindItsAccessorTakes) {
    // The dialog is never initialised here. An empty list from ControlKindMismatches means every
    // expected id named a widget of its kind.
    CReelPropertiesDlg d;
    std::vector<std::pair<int, const char*>> expected;
    for (const hose::ReelItem& item : hose::ReelItems())
        if (item.editId) expected.emplace_back(item.editId, "QLineEdit");
    for (int id : hose::kGroupBoxes) expected.emplace_back(id, "QCheckBox");
    for (int id : hose::kFlagBoxes) expected.emplace_back(id, "QCheckBox");
    for (int id : {211, 212, 249, 250, 254, 255, 256, 257, 258, 1, 2})
        expected.emplace_back(id, "QPushButton");
    for (int id : {222, 223}) expected.emplace_back(id, "QLabel");
    EXPECT_EQ(controls_test::ControlKindMismatches(d.Controls(), expected),
              std::vector<std::string>{});
}

TEST_F(ReelPropertiesTest, OpeningReadsEveryItemOfThePortInOrderAndShowsIt) {
    auto d = Open(2);
    EXPECT_EQ(d->windowTitle(), "Port2 properties on KVNX310 1000");
    EXPECT_TRUE(d->EditPermission());
    // Exactly twelve reads, in kItemOrder and nothing more.
    EXPECT_EQ(Codes(CMD_READ_SETTING), kItemOrder);
    const std::vector<std::pair<int, const char*>> shown{
        {214, "2"},    {236, "5"},    {237, "328.00"}, {238, "0.50"}, {239, "10.00"},
        {240, "2999"}, {248, "0000"}, {241, "4000"},   {247, "2"},    {242, "2"}};
    for (auto [id, text] : shown) EXPECT_EQ(Field(*d, id)->text(), text) << id;
    EXPECT_EQ(d->PpuType(), 7);
    for (int id : hose::kGroupBoxes) EXPECT_TRUE(Box(*d, id)->isChecked()) << id;
    // Flag box i must be checked exactly when bit i of 0x6F is set. So boxes 0 to 3, 5 and 6 are
    // checked. For i = 4, 0x6F >> 4 is 6, whose low bit is clear, so box 4 is unchecked, as are 7
    // to 11.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Box(*d, hose::kFlagBoxes[i])->isChecked(), (0x6F >> i & 1) != 0) << i;
    EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
}

TEST_F(ReelPropertiesTest, TheSaveWritesEachItemWithItsConversion) {
    struct Case {
        int field;
        const char* text;
        uint16_t code;
        uint32_t value;
    };
    // Worked conversions: "010" parses with base 0 as octal 8. "0.5" becomes hundredths 0050,
    // packed BCD 0x50. "12.345" keeps hundredths 1234 and drops the third decimal. "999999.99"
    // fills all eight BCD digits, giving 0x99999999.
    const Case cases[] = {
        {240, "2999", 0x0107, 0x2999},  // addresses are hexadecimal
        {240, "0x2999", 0x0107, 0x2999},
        {248, "4001", 0x0111, 0x4001},
        {241, "4000", 0x0108, 0x4000},
        {214, "010", 0x0100, 8},  // base 0: a leading 0 is octal
        {236, "0x1E", 0x0103, 30},
        {238, "0.5", 0x0105, 0x50},  // packed BCD hundredths
        {239, "12.345", 0x0106, 0x1234},
        {239, "999999.99", 0x0106, 0x99999999},
        {247, "3", 0x0110, 3},
        {242, "12", 0x0109, 12},
        {237, "328", 0x0104, kFloat328},  // read as a float: written as its bits
        {237, "0.5", 0x0104, 0x3F000000},
    };
    // Every case opens a fresh dialog on the same host, so one save per case accumulates in the
    // host's record. Written picks the latest value for each code.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto d = Open();
        Field(*d, c.field)->setText(c.text);
        d->OnOK();
        EXPECT_EQ(d->result(), IDOK);
        EXPECT_EQ(Written(c.code), c.value);
    }
    // Every item in the order of its stages, each a 12-byte request.
    const auto writes = Heard(CMD_WRITE_SETTING);
    // Only the final case's save is examined here: its twelve writes are the last twelve recorded.
    ASSERT_GE(writes.size(), 12u);
    std::vector<uint16_t> last;
    for (size_t i = writes.size() - 12; i < writes.size(); ++i) {
        last.push_back(writes[i].selector);
        // Length 12 is the whole frame; its 4-byte payload is what Written decodes.
        EXPECT_EQ(writes[i].length, 12);
    }
    EXPECT_EQ(last, std::vector<uint16_t>({0x0100, 0x0101, 0x0102, 0x0103, 0x0104, 0x0105, 0x0106,
                                           0x0107, 0x0111, 0x0108, 0x0110, 0x0109}));
    EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
}

TEST_F(ReelPropertiesTest, PulsesPerUnitReadAsAWordAreWrittenAsAnInteger) {
    // With the item stored as a word, PpuType becomes 2 and the field shows a plain integer. The
    // save then writes 328 itself instead of the float bits kFloat328.
    SetRaw(0x0104, sim::kSettingWord, 328);
    auto d = Open();
    EXPECT_EQ(d->PpuType(), 2);
    EXPECT_EQ(Field(*d, 237)->text(), "328");
    d->OnOK();
    EXPECT_EQ(Written(0x0104), 328u);
}

TEST_F(ReelPropertiesTest, BitsAboveTheShownGroupsAndFlagsAreWrittenAsZero) {
    // Only the low bits reach the dialog. 0xFFFF00A5 keeps its low byte 0xA5 for the group boxes,
    // and 0xFFFFF96F keeps its low twelve bits 0x96F for the flag boxes; everything above is
    // written back as zero.
    SetRaw(0x0101, sim::kSettingWord, 0xFFFF00A5);
    SetRaw(0x0102, sim::kSettingWord, 0xFFFFF96F);
    auto d = Open();
    d->OnOK();
    EXPECT_EQ(Written(0x0101), 0xA5u);
    EXPECT_EQ(Written(0x0102), 0x96Fu);
}

TEST_F(ReelPropertiesTest, ModelAndMeterLockDisableControlsButTheirValuesTravel) {
    struct Case {
        const char* type;
        uint32_t lock;
        std::vector<int> disabled;
    };
    const Case cases[] = {
        {"NUM310", 0, {246, 250}},
        {"NUM311", 0, {246, 250}},
        {"KVNX310", 1, {233, 252, 237, 222, 247, 223}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // 0xC6F is 0x6F plus bits 10 and 11.
        SetRaw(0x0102, sim::kSettingWord, 0xC6F);        // cyclic, dual pulse count
        SetRaw(0x0104, sim::kSettingFloat, 0x43C80000);  // 400
        auto d = Open(1, c.type, c.lock);
        for (int id : c.disabled) EXPECT_FALSE(Enabled(*d, id)) << id;
        EXPECT_TRUE(Enabled(*d, 230));
        EXPECT_TRUE(Enabled(*d, 249));
        EXPECT_EQ(Enabled(*d, 246), c.lock != 0);
        // The factory values leave what the user may not change as it was read.
        d->OnQuickSetting(hose::QUICK_FACTORY_DEFAULT);
        d->OnOK();
        // Factory default sets 0x6F, but the bit the user may not change survives from the read
        // 0xC6F. Without a lock bit 11 stays (0x800 | 0x6F = 0x86F); with a lock bit 10 stays
        // (0x400 | 0x6F = 0x46F).
        const uint32_t kept = c.lock ? 0x46Fu : 0x86Fu;  // bits 10 or 11 as read
        EXPECT_EQ(Written(0x0102), kept);
        // In the same way, a meter lock keeps the 400 that was read (0x43C80000), and otherwise
        // the factory 328 goes out. Item 0x0110 is written as 2 in every case.
        EXPECT_EQ(Written(0x0104), c.lock ? 0x43C80000u : kFloat328);
        EXPECT_EQ(Written(0x0110), 2u);
    }
}

TEST_F(ReelPropertiesTest, AModuleWithoutTheOptionalItemsShowsNoSupAndSavesTheRest) {
    // Both a silent module and one answering the items as unknown count as lacking them. Each pass
    // builds a new host, so its request list starts empty.
    for (const char* answer : {"silent", "unknown"}) {
        SCOPED_TRACE(answer);
        UseHost(std::string("Type=KVNX310\nSetting.0110=") + answer + "\nSetting.0111=" + answer +
                "\n");
        auto d = Open();
        for (int id : {247, 248}) {
            EXPECT_EQ(Field(*d, id)->text(), "NoSup");
            EXPECT_FALSE(Field(*d, id)->isEnabled());
        }
        EXPECT_EQ(Field(*d, 242)->text(), "1");  // the reading went on
        Field(*d, 242)->setText("3");
        d->OnOK();
        EXPECT_EQ(d->result(), IDOK);
        // Ten writes: the optional codes 0x0111 and 0x0110 are left out, and the rest keep their
        // order.
        EXPECT_EQ(Codes(CMD_WRITE_SETTING),
                  std::vector<uint16_t>({0x0100, 0x0101, 0x0102, 0x0103, 0x0104, 0x0105, 0x0106,
                                         0x0107, 0x0108, 0x0109}));
        EXPECT_EQ(Written(0x0109), 3u);
        EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
    }
}

// A module that has the optional items but whose reply was lost once: the
// read is sent again and its value shown, editable and saved; only a module
// silent on the repeat too is taken to lack the item (above).
TEST_F(ReelPropertiesTest, AnOptionalItemWhoseReplyWasLostOnceIsReadAgain) {
    struct Case {
        uint16_t code;
        int field;
        const char* shown;
    };
    const Case cases[] = {{0x0110, 247, "2"}, {0x0111, 248, "0000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        UseHost("Type=KVNX310\n");
        sim::RequestDrop drop(1);
        drop.selector = c.code;
        drop.command = CMD_READ_SETTING;
        Module().DropRequests(drop);
        auto d = Open();
        EXPECT_EQ(Field(*d, c.field)->text().toStdString(), c.shown);
        EXPECT_TRUE(Field(*d, c.field)->isEnabled());
        EXPECT_TRUE(boxes_.Texts().empty()) << testing::PrintToString(boxes_.Texts());
        std::vector<uint16_t> reads = Codes(CMD_READ_SETTING);
        // The code is read twice: once for the lost reply and once for the repeat that answered.
        EXPECT_EQ(std::count(reads.begin(), reads.end(), c.code), 2);
        Field(*d, c.field)->setText("5");
        d->OnOK();
        EXPECT_EQ(Written(c.code), 5u);
        // All twelve items are still written, the recovered optional one included.
        EXPECT_EQ(Codes(CMD_WRITE_SETTING).size(), 12u);
    }
}

TEST_F(ReelPropertiesTest, AFailedReadShowsItsTextAndRetryReadsEverythingAgain) {
    sim::RequestDrop drop(1);
    drop.selector = 0x0107;
    Module().DropRequests(drop);
    boxes_.QueueAnswer(IDRETRY);
    auto d = Open();
    ASSERT_EQ(boxes_.Count(), 1u);
    // One box with the failure text, caption REEL and only Retry and Cancel buttons; answering
    // Retry restarts the whole reading.
    EXPECT_EQ(boxes_.Boxes()[0].text, "[No module response]");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "REEL");
    EXPECT_EQ(boxes_.Boxes()[0].flags & platform::MB_TYPEMASK, platform::MB_RETRYCANCEL);
    // Items 0 to 7 once up to the failure, then all twelve.
    EXPECT_EQ(Codes(CMD_READ_SETTING).size(), 8u + 12u);
    // Field 240 is filled by the repeated reading.
    EXPECT_EQ(Field(*d, 240)->text(), "2999");

    // Cancel gives the dialog up.
    Module().DropRequests(drop);
    boxes_.QueueAnswer(IDCANCEL);
    d = std::make_unique<CReelPropertiesDlg>();
    d->address = kHost;
    d->port = 1;
    EXPECT_EQ(d->DoModal(), 0);
}

TEST_F(ReelPropertiesTest, WithoutAnEngineReadingAndSavingAskAndCancelEnds) {
    auto d = Open();
    // The engine becomes unreachable only after the first reading succeeded, so both the next
    // timer and the save run into it.
    host_->Engine().SetUnreachable(true);
    boxes_.QueueAnswer(IDRETRY);
    boxes_.QueueAnswer(IDCANCEL);
    d->OnTimer();
    // result() stays 0: after Retry and then Cancel the reading gives up, but the dialog does not
    // close.
    EXPECT_EQ(d->result(), 0);
    boxes_.QueueAnswer(IDCANCEL);
    d->OnOK();
    EXPECT_EQ(d->result(), IDOK);  // closes without saving
    ASSERT_EQ(boxes_.Count(), 3u);
    // The reading's two boxes carry caption PAD and the save's box REEL, all with the same text.
    const char* captions[] = {"PAD", "PAD", "REEL"};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(boxes_.Boxes()[i].text, "Could not connect to server");
        EXPECT_EQ(boxes_.Boxes()[i].caption, captions[i]);
    }
    EXPECT_TRUE(Heard(CMD_WRITE_SETTING).empty());
}

TEST_F(ReelPropertiesTest, AFailedStageStopsTheSaveAndRetryWritesEverythingAgain) {
    auto d = Open();
    sim::RequestDrop drop(1);
    drop.selector = 0x0107;
    drop.command = CMD_WRITE_SETTING;
    Module().DropRequests(drop);
    // Retry repeats the save from the first item. No drop is armed any more, so all twelve writes
    // go through.
    boxes_.QueueAnswer(IDRETRY);
    d->OnOK();
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Error while saving stage[8]");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "USER");
    // Eight up to the failure, then all twelve.
    EXPECT_EQ(Heard(CMD_WRITE_SETTING).size(), 8u + 12u);
    EXPECT_EQ(d->result(), IDOK);

    // Cancel closes with the items before the failure written.
    Module().DropRequests(drop);
    boxes_.QueueAnswer(IDCANCEL);
    // The eight counted include the eighth request itself (0x0107, stage[8]). The save stops there
    // and the dialog still closes with IDOK.
    const size_t before = Heard(CMD_WRITE_SETTING).size();
    d->OnOK();
    EXPECT_EQ(Heard(CMD_WRITE_SETTING).size() - before, 8u);
    EXPECT_EQ(d->result(), IDOK);
}

TEST_F(ReelPropertiesTest, AVolumeEightDigitsCannotHoldIsRefusedBeforeAnythingIsSent) {
    // Field 239 holds eight BCD digits of hundredths, so "1000000" would need 100000000
    // hundredths, nine digits. Negative, exponent, nan and non-numeric texts are refused too.
    for (const char* text : {"-1", "1000000", "1e9", "nan", "litres"}) {
        SCOPED_TRACE(text);
        // Clearing between cases leaves Count() at exactly this case's boxes.
        boxes_.Clear();
        auto d = Open();
        Field(*d, 239)->setText(text);
        d->OnOK();
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].caption, "REEL");
        EXPECT_NE(boxes_.Boxes()[0].text.find("Max volume"), std::string::npos);
        EXPECT_EQ(Field(*d, 239)->text(), text);  // kept for correction
        // All cases share one host, so no case has written anything so far.
        EXPECT_TRUE(Heard(CMD_WRITE_SETTING).empty());
    }
}

TEST_F(ReelPropertiesTest, ViewModeReadsEverythingAndSavesNothing) {
    // A password in the ini plus Escape on the login prompt leave the dialog without edit
    // permission.
    ini_.SetPassword("Secret");
    support_test::WhenModal([](QWidget& login) { QTest::keyClick(&login, Qt::Key_Escape); });
    auto d = Open();
    EXPECT_FALSE(d->EditPermission());
    std::vector<int> ids{1,   211, 212, 214, 236, 237, 238, 239, 240, 241,
                         242, 247, 248, 249, 250, 254, 255, 256, 257, 258};
    ids.insert(ids.end(), std::begin(hose::kGroupBoxes), std::end(hose::kGroupBoxes));
    ids.insert(ids.end(), std::begin(hose::kFlagBoxes), std::end(hose::kFlagBoxes));
    // Every listed edit, checkbox and button is disabled; only 2 stays enabled, and the reading
    // still fills the fields.
    for (int id : ids) EXPECT_FALSE(Enabled(*d, id)) << id;
    EXPECT_TRUE(Enabled(*d, 2));
    EXPECT_EQ(Field(*d, 240)->text(), "2999");
    // OK in view mode closes without a single write.
    d->OnOK();
    EXPECT_TRUE(Heard(CMD_WRITE_SETTING).empty());
}

TEST_F(ReelPropertiesTest, OkWaitsForTheFirstReading) {
    auto d = std::make_unique<CReelPropertiesDlg>();
    d->address = kHost;
    d->port = 1;
    d->moduleType = "KVNX310";
    d->OnInitDialog();  // the reading is still due on its timer
    Field(*d, 239)->setText("10.00");
    d->OnOK();
    EXPECT_TRUE(Heard(CMD_WRITE_SETTING).empty());
    EXPECT_NE(d->result(), IDOK);  // still open
    // After the timer's reading, the same OK saves and closes.
    d->OnTimer();
    d->OnOK();
    EXPECT_FALSE(Heard(CMD_WRITE_SETTING).empty());
    EXPECT_EQ(d->result(), IDOK);
}

TEST_F(ReelPropertiesTest, QuickSettingsChangeOnlyTheDialog) {
    auto d = Open(4);
    // Industrial on port 4 sets pulses per unit to 65535 and field 214 to 0, then None clears
    // every group box. Both change only the widgets.
    d->findChild<QPushButton*>("id250")->click();  // Industrial
    d->findChild<QPushButton*>("id212")->click();  // None
    EXPECT_EQ(Field(*d, 237)->text(), "65535");
    EXPECT_EQ(Field(*d, 214)->text(), "0");
    EXPECT_TRUE(Box(*d, 245)->isChecked());
    EXPECT_FALSE(Box(*d, 230)->isChecked());
    for (int id : hose::kGroupBoxes) EXPECT_FALSE(Box(*d, id)->isChecked());
    d->findChild<QPushButton*>("id211")->click();  // All
    for (int id : hose::kGroupBoxes) EXPECT_TRUE(Box(*d, id)->isChecked());
    EXPECT_TRUE(Heard(CMD_WRITE_SETTING).empty());
}

// The quick-setting table on a form that starts from values no button sets.
TEST(ReelQuickSettingsTest, EachButtonAsTheTableSays) {
    using hose::ReelForm;
    // ApplyQuickSetting works on a ReelForm with no dialog or host. Every text starts as "x" (240
    // as "1234") so an untouched field stays visible.
    const std::map<int, std::string> factory{
        {214, "P"},    {236, "5"}, {237, "328"},  {238, "0.50"}, {239, "10.00"},
        {240, "2999"}, {248, "0"}, {241, "4000"}, {247, "2"},    {242, "P"}};
    struct Case {
        int button;
        int port;
        std::map<int, std::string> texts;  // changed texts ("P": the port number)
        uint32_t groups;
        uint32_t flags;
    };
    const uint32_t start = 0x0A10;  // bits 4, 9 and 11: no button's own
    // Industrial on ports 2 to 4: everything 0 but the pulses per unit and the volumes.
    auto industrial = [&](const char* ppu) {
        // Every factory id, 240 included, is set to "0" before pulses per unit and the two volume
        // fields are put back.
        std::map<int, std::string> t;
        for (const auto& [id, text] : factory) t[id] = "0";
        t[237] = ppu;
        t[238] = "0.50";
        t[239] = "10.00";
        return t;
    };
    // Factory default replaces the flags outright: start's bits vanish and 0x6F remains. Basic
    // keeps start and, of the validation bits 0xE7, only 0x04.
    const Case cases[] = {
        {hose::QUICK_FACTORY_DEFAULT, 3, factory, 0xFF, 0x6F},
        {hose::QUICK_BASIC_VALIDATION, 1, {}, 0x3C, start | 0x04},
        {hose::QUICK_FULL_VALIDATION, 1, {}, 0x3C, start | 0xE7},
        {hose::QUICK_DISABLE, 2, {{214, "0"}}, 0x00, start | 0xE7},
        {hose::QUICK_DMS_ONLINE, 1, {{240, "2999"}}, 0x3C, start | 0x42},
        {hose::QUICK_DMS_OFFLINE, 1, {}, 0x3C, start},
        {hose::QUICK_INDUSTRIAL, 1,
         [&] {
             // Industrial on port 1 is factory default with 214 and 242 set to "1", plus flag bit
             // 8: 0x6F | 0x100 = 0x16F.
             auto t = factory;
             t[214] = "1";
             t[242] = "1";
             return t;
         }(),
         0xFF, 0x16F},
        {hose::QUICK_INDUSTRIAL, 2, industrial("0"), 0x00, 0x100},
        {hose::QUICK_INDUSTRIAL, 4, industrial("65535"), 0x00, 0x100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " port " << c.port);
        ReelForm form;
        for (const auto& [id, text] : factory) form.texts[id] = "x";
        form.texts[240] = "1234";
        form.groups = 0x3C;
        form.flags = start | 0xE7;  // every validation set; Basic and Offline clear some
        // Online, Full validation and Disable set bits, so they start from start alone to make
        // what they add visible; for example Online yields start | 0x42.
        if (c.button == hose::QUICK_DMS_ONLINE || c.button == hose::QUICK_FULL_VALIDATION ||
            c.button == hose::QUICK_DISABLE)
            form.flags = start;
        hose::ApplyQuickSetting(c.button, c.port, form);
        std::map<int, std::string> expected;
        for (const auto& [id, text] : factory) expected[id] = id == 240 ? "1234" : "x";
        for (const auto& [id, text] : c.texts)
            expected[id] = text == "P" ? std::to_string(c.port) : text;
        EXPECT_EQ(form.texts, expected);
        EXPECT_EQ(form.groups, c.groups);
        // Offline clears only bit 6: (start | 0xE7) & ~0x40 = start | 0xA7.
        if (c.button == hose::QUICK_DMS_OFFLINE)
            EXPECT_EQ(form.flags, start | 0xA7);  // 235 cleared, the rest as it was
        else
            EXPECT_EQ(form.flags, c.flags);
    }
}

}  // namespace
