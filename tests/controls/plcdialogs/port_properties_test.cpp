// Port properties: a channel's items read when the dialog opens and written
// on OK, the base and analogue models, the check boxes' flags, factory
// values, Generate, and the tank geometry upload, against the simulator's
// PLC I/O and tank monitor modules.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "controls/plcdialogs/port_properties_dlg.h"
#include "controls/plcdialogs/tank_geometry.h"
#include "sim/family.h"
#include "tests/controls/plcdialogs/plc_dialogs_fixture.h"

namespace {

using controls::CPortPropertiesDlg;
using controls::PlcLibrary;
using platform::IDCANCEL;
using platform::IDOK;
using platform::IDRETRY;
using plc_test::Bytes;
using plc_test::kDio310;
using plc_test::kDio410;
using plc_test::kVtr310;
using plc_test::kVtr410;
using Codes = std::vector<uint16_t>;

// The menu codes of channel c's items, in order.
Codes CodesOf(int channel, std::initializer_list<int> items) {
    // Each menu code is the channel times 256 plus the item number, so CodesOf(3, {0, 8}) gives
    // {0x0300, 0x0308}. Callers pass the one-based port number: a dialog opened on channel index 2
    // reads codes 0x03xx.
    Codes codes;
    for (int item : items) codes.push_back(static_cast<uint16_t>(channel * 256 + item));
    return codes;
}

// The four bytes of the float are copied as they are, so the result is its IEEE-754 bit pattern.
// SettingNumber reports float items in that form. For example, 2.5f gives 0x40200000, which is
// stored little-endian as 00 00 20 40.
uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Builds port dialogs whose file chooser is scripted, and finds widgets by their "id<N>" object
// names. The setters overwrite a simulated module's setting before a dialog reads it, so each test
// fixes what the dialog will see.
class PortPropertiesTest : public plc_test::PlcDialogTest {
protected:
    // A dialog that has opened and read its channel.
    std::unique_ptr<CPortPropertiesDlg> Open(PlcLibrary library, uint16_t address, int channel,
                                             const char* type) {
        // OnReadTimer is called here straight after OnInitDialog, so the channel's reads have been
        // made by the time Open returns. The tests then check fields and request logs without
        // waiting on a timer.
        auto d = Dialog(library, address, channel, type);
        d->OnInitDialog();
        d->OnReadTimer();
        return d;
    }
    std::unique_ptr<CPortPropertiesDlg> Dialog(PlcLibrary library, uint16_t address, int channel,
                                               const char* type) {
        auto d = std::make_unique<CPortPropertiesDlg>(nullptr, library);
        d->address = address;
        d->channelIndex = channel;
        d->moduleType = type;
        // The chooser records its title, start folder and filter in chooser_ and returns chosen_.
        // An empty chosen_ acts as a file dialog the user cancelled.
        d->SetFileChooser(
            [this](QWidget*, const QString& title, const QString& folder, const QString& filter) {
                chooser_ = {title.toStdString(), folder.toStdString(), filter.toStdString()};
                return chosen_;
            });
        return d;
    }
    // The lookup yields nullptr when no widget has that id. For example, Box(d, 234) on a tank
    // monitor is null, and TheFlagsOfTheCheckBoxes relies on that.
    static QLineEdit* Field(QWidget& d, int id) {
        return d.findChild<QLineEdit*>(QString("id%1").arg(id));
    }
    static QCheckBox* Box(QWidget& d, int id) {
        return d.findChild<QCheckBox*>(QString("id%1").arg(id));
    }
    static QPushButton* Button(QWidget& d, int id) {
        return d.findChild<QPushButton*>(QString("id%1").arg(id));
    }
    // The widget is dereferenced without a check, so the id must exist in the dialog.
    static bool Enabled(QWidget& d, int id) {
        return d.findChild<QWidget*>(QString("id%1").arg(id))->isEnabled();
    }
    // The setting must already exist on the module, since it is dereferenced. The raw bytes are
    // zeroed and then the text is copied, cut at the raw size. A text that fills the raw bytes
    // exactly gets no terminator.
    void SetText(uint16_t address, uint16_t code, const char* text) {
        sim::SettingValue v = *Module(address).Setting(code);
        v.raw.fill(0);
        std::memcpy(v.raw.data(), text, std::min<size_t>(v.raw.size(), std::strlen(text)));
        Module(address).SetSetting(code, v);
    }
    // The low byte goes first, so 0x0C becomes raw 0C 00 00 00. That is the form the end-to-end
    // test checks.
    void SetFlags(uint16_t address, uint16_t code, uint32_t flags) {
        sim::SettingValue v = *Module(address).Setting(code);
        v.raw.fill(0);
        for (size_t i = 0; i < 4; ++i) v.raw[i] = static_cast<uint8_t>(flags >> (8 * i));
        Module(address).SetSetting(code, v);
    }
    // The format is stored with the bits because the dialog shows the value through the module's
    // own format. For example, 12500 with "%.1f l" is shown as "12500.0 l".
    void SetFloat(uint16_t address, uint16_t code, float value, const char* format) {
        sim::SettingValue v = *Module(address).Setting(code);
        v.raw.fill(0);
        const uint32_t bits = FloatBits(value);
        std::memcpy(v.raw.data(), &bits, 4);
        v.format = format;
        Module(address).SetSetting(code, v);
    }
    // Binary mode writes each "\r\n" exactly as given, so the file has the same bytes on every
    // platform.
    std::string WriteGeometry(const std::string& name, const std::string& text) {
        const std::string path = files_.File(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Every line ends in CRLF. Lines(999) is one value short of the 1000 an upload needs.
    static std::string Lines(int count, const char* line = "1.5") {
        std::string text;
        for (int i = 0; i < count; ++i) text += std::string(line) + "\r\n";
        return text;
    }

    // files_ holds the geometry files, chosen_ is what the chooser returns next, and chooser_
    // holds the arguments of its last call.
    support_test::TempDir files_;
    std::string chosen_;
    std::vector<std::string> chooser_;
};

TEST_F(PortPropertiesTest, ABaseModelReadsAndWritesItsFourItemsOnly) {
    // Only the 310 models, which have no analogue items, are covered here, one per library.
    for (auto [library, address, type] : {std::tuple{PlcLibrary::TankMonitor, kVtr310, "VTR310"},
                                          std::tuple{PlcLibrary::Plc, kDio310, "DIO310"}}) {
        SCOPED_TRACE(type);
        auto d = Open(library, address, 2, type);
        // The port number is the index plus one. The suffix is the module address in hexadecimal.
        EXPECT_EQ(d->windowTitle().toStdString(),
                  std::string("Port3 properties on ") + type +
                      (library == PlcLibrary::Plc ? " 5100" : " 8100"));
        EXPECT_EQ(Read(address), CodesOf(3, {0, 1, 8, 9}));
        EXPECT_EQ(Field(*d, 214)->text(), "3");
        // On a base model every analogue field and the area controls stay disabled.
        for (int id : {215, 216, 217, 218, 219, 225, 226, 220, 208, 223, 224, 203, 212})
            EXPECT_FALSE(Enabled(*d, id)) << id;
        // The tank monitor's geometry upload stays; the PLC's goes with its analogue items.
        EXPECT_EQ(Enabled(*d, 204), library == PlcLibrary::TankMonitor);
        if (library == PlcLibrary::Plc) {
            EXPECT_FALSE(Enabled(*d, 234));
        }
        for (int id : {214, 221, 222, 230, 231, 232, 233, 211, 1})
            EXPECT_TRUE(Enabled(*d, id)) << id;
        for (int id : {201, 202}) EXPECT_FALSE(Enabled(*d, id)) << id;
        // OnOK writes back exactly the four items it read, in the same order.
        d->OnOK();
        EXPECT_EQ(Written(address), CodesOf(3, {0, 1, 8, 9}));
        EXPECT_TRUE(boxes_.Texts().empty());
    }
}

TEST_F(PortPropertiesTest, TheAnalogueModelShowsEveryItemWithTheModulesFormats) {
    SetText(kVtr410, 0x0208, "Hydraulic 46");
    SetText(kVtr410, 0x0209, "HYD-46-0001234567");  // 17 characters: 16 are kept
    SetFloat(kVtr410, 0x0206, 12500.0f, "%.1f l");
    // A value shown through "%d" would print the float's bits wrongly, so the expected text relies
    // on the dialog falling back.
    SetFloat(kVtr410, 0x0211, 1500.0f, "%d");  // a format the check refuses: "%g"
    sim::SettingValue hex = *Module(kVtr410).Setting(0x0207);
    hex.raw = {0x2A, 0x40, 0x07, 0x00};  // only the low 16 bits show
    Module(kVtr410).SetSetting(0x0207, hex);
    // Channel index 1 maps to codes 0x02xx. The fifteenth read, item 98 (0x62), is the area, which
    // is later kept out of OK.
    auto d = Open(PlcLibrary::TankMonitor, kVtr410, 1, "VTR410");
    EXPECT_EQ(Read(kVtr410), CodesOf(2, {0, 1, 8, 9, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 98}));
    const std::map<int, std::string> expected{
        {214, "2"},     {221, "Hydraulic 46"}, {222, "HYD-46-000123456"},
        {215, "1"},     {216, "0.000"},        {217, "1.000"},
        {218, "1.000"}, {219, "12500.0 l"},    {220, "402A"},
        {223, "0.400"}, {225, "1500"},         {226, "0.0"},
        {208, "1"},     {224, "0.000"},
    };
    for (const auto& [id, text] : expected)
        EXPECT_EQ(Field(*d, id)->text().toStdString(), text) << id;
    // Flags 0: 233 is the one box checked (its bit set means "not checked").
    EXPECT_FALSE(Box(*d, 230)->isChecked());
    EXPECT_TRUE(Box(*d, 233)->isChecked());
    // The area is 0: the table is in use.
    EXPECT_EQ(Button(*d, 203)->text(), "File used ?");
    EXPECT_FALSE(Enabled(*d, 203));
    // OnOK sends each item back from the field text. The area is left out because it goes only by
    // Generate.
    d->OnOK();
    // Everything but the area goes back, in the order read.
    EXPECT_EQ(Written(kVtr410), CodesOf(2, {0, 1, 8, 9, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19}));
    // The float items come back with the identical bits read, so the format round trip loses
    // nothing.
    EXPECT_EQ(Module(kVtr410).SettingNumber(0x0206), FloatBits(12500.0f));
    EXPECT_EQ(Module(kVtr410).SettingNumber(0x0211), FloatBits(1500.0f));
    EXPECT_EQ(Module(kVtr410).SettingNumber(0x0207), 0x402Au);  // written from hexadecimal
    EXPECT_TRUE(boxes_.Texts().empty());
}

TEST_F(PortPropertiesTest, FramesByteForByte) {
    // Channel index 3 uses codes 0x04xx.
    auto d = Open(PlcLibrary::TankMonitor, kVtr410, 3, "VTR410");
    Field(*d, 221)->setText("Gear oil");
    Field(*d, 219)->setText("2500");
    // Only frames sent after this point belong to OK. Earlier frames come from the opening reads.
    const size_t before = engine_.Requests().size();
    d->OnOK();
    const auto sent = engine_.Requests();
    // Bytes 4 and 5 of a frame hold the menu code, low byte first.
    auto find = [&](uint16_t code) -> Bytes {
        for (size_t i = before; i < sent.size(); ++i)
            if ((sent[i][4] | sent[i][5] << 8) == code) return sent[i];
        return {};
    };
    // A read: 12 bytes, command 0, value 0.
    EXPECT_EQ(controls_test::Request12(kVtr410, 0x0400, 0x00, 0),
              (Bytes{0x80, 0x00, 0x0C, 0xF0, 0x00, 0x04, 0x00, 0, 0, 0, 0, 0x80}));
    // The read frame must be among the opening requests, before OK.
    bool readSent = false;
    for (size_t i = 0; i < before; ++i)
        if (sent[i] == controls_test::Request12(kVtr410, 0x0400, 0x00, 0)) readSent = true;
    EXPECT_TRUE(readSent);
    // A 16-character item: 24 bytes, the text NUL-padded.
    Bytes name{0x80, 0x00, 0x18, 0xF0, 0x08, 0x04, 0x03, 'G', 'e', 'a', 'r', ' ', 'o', 'i', 'l'};
    name.resize(23, 0);
    uint8_t sum = 0;
    for (uint8_t b : name) sum = static_cast<uint8_t>(sum + b);
    name.push_back(sum);
    EXPECT_EQ(find(0x0408), name);
    // A float: 12 bytes with its IEEE bits; a 32-bit value likewise.
    EXPECT_EQ(find(0x0406), controls_test::Request12(kVtr410, 0x0406, 0x03, FloatBits(2500.0f)));
    // Item 0 goes back unedited as the value it held on this port.
    EXPECT_EQ(find(0x0400), controls_test::Request12(kVtr410, 0x0400, 0x03, 4));
}

TEST_F(PortPropertiesTest, TheFlagsOfTheCheckBoxes) {
    struct Case {
        PlcLibrary library;
        uint16_t address;
        const char* type;
        bool interval;
        uint32_t flags;
    };
    // The four boxes checked with 233 left clear give 0x0F. The PLC's Interval box, 234, adds
    // 0x10, giving 0x1F.
    const Case cases[] = {
        {PlcLibrary::TankMonitor, kVtr410, "VTR410", false, 0x0F},
        {PlcLibrary::Plc, kDio410, "DIO410", true, 0x1F},
        {PlcLibrary::Plc, kDio410, "DIO410", false, 0x0F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        auto d = Open(c.library, c.address, 0, c.type);
        for (int id : {230, 232, 231}) Box(*d, id)->setChecked(true);
        Box(*d, 233)->setChecked(false);
        // On the tank monitor Box returns nullptr, so there is no Interval box to set.
        if (auto* interval = Box(*d, 234)) interval->setChecked(c.interval);
        d->OnOK();
        EXPECT_EQ(Module(c.address).SettingNumber(0x0101), c.flags);
        // Read back, the boxes show what was written.
        auto again = Open(c.library, c.address, 0, c.type);
        EXPECT_TRUE(Box(*again, 230)->isChecked());
        EXPECT_FALSE(Box(*again, 233)->isChecked());
        if (auto* interval = Box(*again, 234)) {
            EXPECT_EQ(interval->isChecked(), c.interval);
        }
    }
    // Only the PLC library builds the Interval box.
    EXPECT_EQ(Box(*Open(PlcLibrary::TankMonitor, kVtr410, 0, "VTR410"), 234), nullptr);
}

TEST_F(PortPropertiesTest, FactoryDefaultAndDisableAawFillTheFieldsAndSendOnlyOnOk) {
    auto d = Open(PlcLibrary::TankMonitor, kVtr410, 1, "VTR410");
    // Request counts after this point show whether the button sent anything.
    const size_t heard = Module(kVtr410).Requests().size();
    // Factory default fills the fields and boxes only. Writing waits for OK.
    d->OnFactoryDefault();
    const std::map<int, std::string> expected{
        {214, "2"},     {221, "Name2"}, {222, "Part2"}, {219, "5000"}, {225, "500"},
        {226, "250"},   {224, "1"},     {218, "1"},     {215, "6"},    {216, "-0.08"},
        {217, "1.018"}, {223, "0.500"}, {220, "0"},     {208, "1"},
    };
    for (const auto& [id, text] : expected)
        EXPECT_EQ(Field(*d, id)->text().toStdString(), text) << id;
    // With 233 checked its bit is clear, so the factory flags are 0x0F less 0x02, which is 0x0D.
    for (int id : {230, 233, 232, 231}) EXPECT_TRUE(Box(*d, id)->isChecked()) << id;
    // The area is no longer 0: Generate is offered again.
    EXPECT_EQ(Button(*d, 203)->text(), "Generate");
    EXPECT_TRUE(Enabled(*d, 203));
    d->OnDisableAaw();
    // Disable sets field 214, item 0, to 0. OK then writes that 0.
    EXPECT_EQ(Field(*d, 214)->text(), "0");
    EXPECT_EQ(Module(kVtr410).Requests().size(), heard);  // nothing sent yet
    d->OnOK();
    EXPECT_EQ(Module(kVtr410).SettingNumber(0x0200), 0u);
    EXPECT_EQ(Module(kVtr410).SettingNumber(0x0201), 0x0Du);
    EXPECT_EQ(Module(kVtr410).SettingNumber(0x0206), FloatBits(5000.0f));
    EXPECT_EQ(Module(kVtr410).SettingNumber(0x0211), FloatBits(500.0f));
    EXPECT_EQ(Module(kVtr410).SettingNumber(0x0212), FloatBits(250.0f));
    EXPECT_EQ(Module(kVtr410).SettingNumber(0x0203), FloatBits(-0.08f));
    EXPECT_EQ(
        std::string(reinterpret_cast<const char*>(Module(kVtr410).Setting(0x0208)->raw.data())),
        "Name2");
    // The area goes only by Generate.
    EXPECT_TRUE(Heard(kVtr410, 0x0262, 0x03).empty());

    // On a base model the analogue fields stay as they were; the PLC clears Interval.
    auto plc = Open(PlcLibrary::Plc, kDio310, 0, "DIO310");
    Box(*plc, 234)->setChecked(true);
    plc->OnFactoryDefault();
    EXPECT_FALSE(Box(*plc, 234)->isChecked());
    EXPECT_EQ(Field(*plc, 221)->text(), "Name1");
    // Field 219 was never read on a base model, so it stays empty.
    EXPECT_TRUE(Field(*plc, 219)->text().isEmpty());
}

TEST_F(PortPropertiesTest, AnItemSkippedWithCancelIsWrittenOnlyWhenEdited) {
    for (bool edited : {false, true}) {
        SCOPED_TRACE(edited);
        // RequestDrop(1) loses one matching request. The module still logs it as heard, so the
        // lost read of item 0 still appears among the reads.
        sim::RequestDrop drop(1);
        drop.selector = 0x0100;
        drop.command = 0x00;
        Module(kVtr310).DropRequests(drop);
        boxes_.Clear();
        // Cancel on "No unit response" skips the item and reading goes on with the next one.
        boxes_.QueueAnswer(IDCANCEL);
        const size_t before = Module(kVtr310).Requests().size();
        auto d = Open(PlcLibrary::TankMonitor, kVtr310, 0, "VTR310");
        EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"No unit response"});
        EXPECT_EQ(boxes_.Boxes()[0].caption, "Error");
        // The reading went on with item 1.
        Codes reads;
        const auto heard = Module(kVtr310).Requests();
        for (size_t i = before; i < heard.size(); ++i) reads.push_back(heard[i].selector);
        EXPECT_EQ(reads, CodesOf(1, {0, 1, 8, 9}));
        // The digit is typed as a user would, into the empty field, so the dialog sees an edit and
        // item 0 becomes 7.
        if (edited) QTest::keyClicks(Field(*d, 214), "7");
        const size_t written = Written(kVtr310).size();
        d->OnOK();
        const Codes now = Written(kVtr310);
        // An unread item goes back only when the user edited it. Without an edit, items 1, 8 and 9
        // are written.
        EXPECT_EQ(Codes(now.begin() + static_cast<long>(written), now.end()),
                  edited ? CodesOf(1, {0, 1, 8, 9}) : CodesOf(1, {1, 8, 9}));
        if (edited) {
            EXPECT_EQ(Module(kVtr310).SettingNumber(0x0100), 7u);
        }
    }
}

TEST_F(PortPropertiesTest, RetryReadsAgainFromTheStart) {
    // No command is set on the drop, so the item 8 read is what gets lost here.
    sim::RequestDrop drop(1);
    drop.selector = 0x0108;
    Module(kVtr310).DropRequests(drop);
    boxes_.QueueAnswer(IDRETRY);
    auto d = Open(PlcLibrary::TankMonitor, kVtr310, 0, "VTR310");
    // Retry starts again from item 0: 0, 1, 8 (lost), then 0, 1, 8, 9.
    EXPECT_EQ(Read(kVtr310), (Codes{0x0100, 0x0101, 0x0108, 0x0100, 0x0101, 0x0108, 0x0109}));
}

TEST_F(PortPropertiesTest, AReadingCancelledAtTheConnectionWritesOnlyWhatTheUserChanged) {
    SetFlags(kVtr410, 0x0101, 0x0C);
    // With the engine unreachable, the first request already gives "Could not connect to server".
    // Cancel on that box ends the reading.
    engine_.SetUnreachable(true);
    boxes_.QueueAnswer(IDCANCEL);
    auto d = Open(PlcLibrary::TankMonitor, kVtr410, 0, "VTR410");
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Could not connect to server"});
    // The reading counts as done even though nothing was read.
    EXPECT_TRUE(d->ReadingDone());
    engine_.SetUnreachable(false);
    QTest::keyClicks(Field(*d, 221), "Diesel");
    // The flags are one word of four settings that was never read: its boxes
    // stay disabled, so the click changes nothing and the word is not
    // written (from the unread boxes it would clear both input inversions
    // and the automatic pump control).
    EXPECT_FALSE(Enabled(*d, 230));
    Box(*d, 230)->click();
    d->OnOK();
    // Only the typed name, code 0x0108, is written. The unread items and the flags stay as the
    // module held them.
    EXPECT_EQ(Written(kVtr410), CodesOf(1, {8}));
    EXPECT_EQ(Module(kVtr410).SettingNumber(0x0101), 0x0Cu);

    // No engine at OK either: Cancel closes without writing.
    engine_.SetUnreachable(true);
    boxes_.Clear();
    boxes_.QueueAnswer(IDCANCEL);
    // The dialog is shown so that the test can see OK close it.
    d->show();
    d->OnOK();
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Could not connect to server"});
    EXPECT_FALSE(d->isVisible());
    // The count is still the single name write from the first OK.
    EXPECT_EQ(Written(kVtr410).size(), 1u);
}

// The flags (item 1) are one word of four or five settings. However the
// dialog opened, the user clicks one box and OK: the module holds the word
// the boxes show only when it was read or replaced whole; otherwise its bytes
// stay as they were and the boxes were never enabled. The other items go
// back as always: those read, or set by Factory default.
TEST_F(PortPropertiesTest, TheFlagsWordIsWrittenOnlyOnceReadOrReplacedWhole) {
    enum class Opening { Read, ReadLost, ReadLostRetry, NoEngine, FactoryDefault };
    struct Dialog {
        PlcLibrary library;
        uint16_t address;
        const char* type;
    };
    const Dialog dialogs[] = {{PlcLibrary::TankMonitor, kVtr310, "VTR310"},
                              {PlcLibrary::TankMonitor, kVtr410, "VTR410"},
                              {PlcLibrary::Plc, kDio310, "DIO310"},
                              {PlcLibrary::Plc, kDio410, "DIO410"}};
    struct Row {
        Opening opening;
        const char* what;
        bool boxesOpen;
        // Each row fixes how the dialog opens and what the module's flags word holds after one
        // click on box 232 and OK.
        std::optional<uint32_t> flags;  // nothing: the bytes the module held
    };
    const Row rows[] = {
        {Opening::Read, "read", true, 0x08},  // input B no longer inverted
        {Opening::ReadLost, "read lost, Cancel", false, std::nullopt},
        {Opening::ReadLostRetry, "read lost, Retry", true, 0x08},
        {Opening::NoEngine, "no engine, Cancel", false, std::nullopt},
        {Opening::FactoryDefault, "read lost, Factory default", true, 0x09},  // 0x0D, then B
    };
    constexpr uint16_t kFlags = 0x0101;
    for (const Dialog& dialog : dialogs) {
        // The 410 models add the analogue items, which OK writes after the four base items.
        const bool analogue = dialog.address == kVtr410 || dialog.address == kDio410;
        Codes every = CodesOf(1, {0, 1, 8, 9});
        if (analogue) {
            const Codes more = CodesOf(1, {2, 3, 4, 5, 6, 7, 16, 17, 18, 19});
            every.insert(every.end(), more.begin(), more.end());
        }
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(dialog.type) + ", " + row.what);
            // Inputs A and B inverted, automatic pump control on.
            SetFlags(dialog.address, kFlags, 0x0C);
            // A copy of the raw bytes before opening is the reference when the word must stay
            // untouched.
            const auto held = Module(dialog.address).Setting(kFlags)->raw;
            boxes_.Clear();
            // Losing the flags read sets up three rows. Retry reads again from item 0, Cancel
            // skips the word, and Factory default replaces it whole afterwards.
            if (row.opening == Opening::ReadLost || row.opening == Opening::ReadLostRetry ||
                row.opening == Opening::FactoryDefault) {
                sim::RequestDrop drop(1);
                drop.selector = kFlags;
                drop.command = 0x00;
                Module(dialog.address).DropRequests(drop);
                boxes_.QueueAnswer(row.opening == Opening::ReadLostRetry ? IDRETRY : IDCANCEL);
            }
            // The engine is unreachable only while the dialog opens, and one Cancel ends that
            // reading. It is reachable again before OK so that writes can go through.
            engine_.SetUnreachable(row.opening == Opening::NoEngine);
            if (row.opening == Opening::NoEngine) boxes_.QueueAnswer(IDCANCEL);
            auto d = Open(dialog.library, dialog.address, 0, dialog.type);
            engine_.SetUnreachable(false);
            if (row.opening == Opening::FactoryDefault) d->OnFactoryDefault();
            // The flag boxes are enabled only when the word is known: read, read on Retry, or
            // replaced by Factory default.
            for (int id : {230, 231, 232, 233}) EXPECT_EQ(Enabled(*d, id), row.boxesOpen) << id;
            if (dialog.library == PlcLibrary::Plc) {
                EXPECT_EQ(Enabled(*d, 234), row.boxesOpen && analogue);
            }
            const size_t before = Written(dialog.address).size();
            // Box 232 toggles the bit 0x04 that clears input B's inversion. From 0x0C this gives
            // 0x08; from 0x0D it gives 0x09.
            Box(*d, 232)->click();
            d->OnOK();
            // The expected bytes are the held bytes, with the low four replaced when the row says
            // the word is written.
            auto expected = held;
            if (row.flags)
                for (size_t i = 0; i < 4; ++i)
                    expected[i] = static_cast<uint8_t>(*row.flags >> (8 * i));
            EXPECT_EQ(Module(dialog.address).Setting(kFlags)->raw, expected);
            const Codes all = Written(dialog.address);
            Codes written(all.begin() + static_cast<long>(before), all.end());
            Codes wanted;
            // With no engine at opening nothing was read or edited, so OK writes nothing.
            // Otherwise every item goes back, and the flags go only when known.
            if (row.opening != Opening::NoEngine)
                for (uint16_t code : every)
                    if (code != kFlags || row.flags) wanted.push_back(code);
            EXPECT_EQ(written, wanted);
        }
    }
}

// The module keeps its name and part number as Latin-1 bytes. A text with a
// character outside them is refused with its field named before anything is
// written, and the dialog stays open; "é" and "Ø" go as their bytes.
TEST_F(PortPropertiesTest, ATextTheModuleCannotHoldIsRefusedAndOthersGoByteForByte) {
    struct Case {
        PlcLibrary library;
        uint16_t address;
        const char* type;
        int field;
        const char* text;
        const char* refused;  // the field the box names; nullptr: stored
        std::vector<uint8_t> stored;
    };
    // Each refused case holds a character above U+00FF. The two stored cases stay within Latin-1.
    const Case cases[] = {
        {PlcLibrary::TankMonitor,
         kVtr410,
         "VTR410",
         221,
         "\u041C\u0430\u0441\u043B\u043E",
         "Fluid name",
         {}},
        {PlcLibrary::TankMonitor, kVtr310, "VTR310", 222, "5W-30 \u20AC", "Fluid partno.", {}},
        {PlcLibrary::Plc, kDio410, "DIO410", 222, "\U0001F6E2", "PartNo.", {}},
        {PlcLibrary::Plc,
         kDio310,
         "DIO310",
         221,
         "Huile \u00E9",
         nullptr,
         {'H', 'u', 'i', 'l', 'e', ' ', 0xE9}},
        {PlcLibrary::TankMonitor,
         kVtr410,
         "VTR410",
         222,
         "\u00D8L-46",
         nullptr,
         {0xD8, 'L', '-', '4', '6'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        boxes_.Clear();
        auto d = Open(c.library, c.address, 0, c.type);
        // Field 221 maps to item 8 and field 222 to item 9, on channel index 0.
        const uint16_t code = c.field == 221 ? 0x0108 : 0x0109;
        const auto held = Module(c.address).Setting(code)->raw;
        const size_t before = Written(c.address).size();
        // The dialog is shown so that staying open after a refusal can be observed.
        d->show();
        Field(*d, c.field)->setText(QString::fromUtf8(c.text));
        d->OnOK();
        if (c.refused) {
            EXPECT_EQ(controls_test::RefusedField(boxes_), c.refused);
            EXPECT_TRUE(d->isVisible());
            EXPECT_EQ(Written(c.address).size(), before);
            EXPECT_EQ(Module(c.address).Setting(code)->raw, held);
        } else {
            EXPECT_EQ(boxes_.Count(), 0u);
            auto expected = c.stored;
            // The module's text item is 16 bytes, zero-padded after the stored characters.
            expected.resize(16, 0);
            const auto raw = Module(c.address).Setting(code)->raw;
            EXPECT_EQ(std::vector<uint8_t>(raw.begin(), raw.end()), expected);
        }
    }
}

TEST_F(PortPropertiesTest, AFailedWriteRetriesEveryItemOrGoesOnWithTheNext) {
    // The dialog opens normally. The drop is armed afterwards, so only OK's write of item 8 is
    // lost.
    auto d = Open(PlcLibrary::Plc, kDio310, 0, "DIO310");
    sim::RequestDrop drop(1);
    drop.selector = 0x0108;
    drop.command = 0x03;
    Module(kDio310).DropRequests(drop);
    boxes_.QueueAnswer(IDRETRY);
    d->OnOK();
    // Retry writes every item again from item 0: 0, 1, 8 (lost), then 0, 1, 8, 9.
    EXPECT_EQ(Written(kDio310), CodesOf(1, {0, 1, 8, 0, 1, 8, 9}));
    // The drop is armed again for the second OK.
    Module(kDio310).DropRequests(drop);
    boxes_.QueueAnswer(IDCANCEL);
    d->OnOK();
    // Cancel skips the lost item and goes on. All four writes are heard, the dropped one included,
    // which makes 7 + 4.
    EXPECT_EQ(Written(kDio310).size(), 7u + 4u);
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"No unit response", "No unit response"}));
}

TEST_F(PortPropertiesTest, GenerateSendsTheAreaWithEachLibrarysMessages) {
    struct Case {
        PlcLibrary library;
        uint16_t address;
        const char* type;
        std::string success, successCaption, failure, failureCaption;
        unsigned failureIcon;
    };
    const Case cases[] = {
        {PlcLibrary::TankMonitor, kVtr410, "VTR410", "-> SUCCESS", "Generate tank geometry.",
         "-> MODULE NOT RESPONDING", "Generate tank geometry.", platform::MB_ICONQUESTION},
        {PlcLibrary::Plc, kDio410, "DIO410", "Tank geometry generated", "Success",
         "No unit response", "Error", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        boxes_.Clear();
        auto d = Open(c.library, c.address, 0, c.type);
        // Field 224 holds the area. A non-zero value offers Generate.
        Field(*d, 224)->setText("2.5");
        EXPECT_EQ(Button(*d, 203)->text(), "Generate");
        d->OnGenerate();
        // The area goes out as item 98 of channel 1 (0x0162). The module also keeps it in the
        // channel's area memory as 00 00 20 40, the little-endian bits of 2.5f.
        EXPECT_EQ(Module(c.address).SettingNumber(0x0162), FloatBits(2.5f));
        EXPECT_EQ(Module(c.address).ReadMemory(sim::ChannelAreaMemory(1), 4),
                  (Bytes{0x00, 0x00, 0x20, 0x40}));
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, c.success);
        EXPECT_EQ(boxes_.Boxes()[0].caption, c.successCaption);

        // A module that does not answer: Retry sends again, Cancel gives up.
        boxes_.Clear();
        // Two sends are lost. Retry answers the first failure and Cancel the second, so the module
        // hears three area writes: one from the earlier Generate and two here.
        sim::RequestDrop drop(2);
        drop.selector = 0x0162;
        Module(c.address).DropRequests(drop);
        boxes_.QueueAnswer(IDRETRY);
        boxes_.QueueAnswer(IDCANCEL);
        d->OnGenerate();
        ASSERT_EQ(boxes_.Count(), 2u);
        EXPECT_EQ(boxes_.Boxes()[0].text, c.failure);
        EXPECT_EQ(boxes_.Boxes()[0].caption, c.failureCaption);
        EXPECT_EQ(boxes_.Boxes()[0].flags, platform::MB_RETRYCANCEL | c.failureIcon);
        EXPECT_EQ(Heard(c.address, 0x0162, 0x03).size(), 3u);

        // Without an engine nothing is said.
        boxes_.Clear();
        // With the engine unreachable, Generate ends without a box.
        engine_.SetUnreachable(true);
        d->OnGenerate();
        engine_.SetUnreachable(false);
        EXPECT_EQ(boxes_.Count(), 0u);
    }
}

TEST_F(PortPropertiesTest, AGeometryFileIsCheckedInFullBeforeAnythingIsSent) {
    struct Case {
        const char* what;
        std::string text;  // "": no such file
        std::string message;
    };
    // The exponent case and the final letter case show that every line is checked before any value
    // is sent.
    const Case cases[] = {
        {"999 lines", Lines(999), "-> DOES NOT CONTAIN 1000 VALUES."},
        {"a number with an exponent", Lines(10) + "1.5e3\n" + Lines(989), "-> CONTAIN LETTERS."},
        {"a letter on the last line read", Lines(999) + "x\n", "-> CONTAIN LETTERS."},
        {"no such file", "", "-> FILE NOT FOUND"},
    };
    auto d = Open(PlcLibrary::TankMonitor, kVtr410, 0, "VTR410");
    // The chooser must open in the current folder, and loading must leave the current folder as it
    // was.
    const std::string folder = std::filesystem::current_path().string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        boxes_.Clear();
        // missing.tnk is never written, so the chooser returns a path that does not exist.
        chosen_ = c.text.empty() ? files_.File("missing.tnk") : WriteGeometry("t.tnk", c.text);
        const size_t heard = Module(kVtr410).Requests().size();
        d->OnLoadGeometry();
        ASSERT_EQ(boxes_.Count(), 1u);
        EXPECT_EQ(boxes_.Boxes()[0].text, c.message);
        EXPECT_EQ(boxes_.Boxes()[0].caption, "TNK file upload.");
        EXPECT_EQ(boxes_.Boxes()[0].flags, platform::MB_ICONSTOP);
        // A refused file sends nothing to the module.
        EXPECT_EQ(Module(kVtr410).Requests().size(), heard);
        EXPECT_EQ(std::filesystem::current_path().string(), folder);
    }
    // These are the chooser's arguments from its last call.
    EXPECT_EQ(chooser_, (std::vector<std::string>{"Select TNK file", folder, "ULX Files (*.tnk)"}));
    // Cancelled in the file dialog: nothing at all.
    boxes_.Clear();
    // An empty path means the file dialog was cancelled, which gives no box and no request.
    chosen_.clear();
    d->OnLoadGeometry();
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(PortPropertiesTest, AnUploadWritesTheTableAndPutsTheAreaToZero) {
    // A non-zero area of 3.0 sets the starting state: Generate offered and the area memory not yet
    // zero.
    SetFloat(kVtr410, 0x0262, 3.0f, "%.3f");
    Module(kVtr410).WriteMemory(sim::ChannelAreaMemory(2), {0x00, 0x00, 0x40, 0x40});
    auto d = Open(PlcLibrary::TankMonitor, kVtr410, 1, "VTR410");
    EXPECT_EQ(Field(*d, 224)->text(), "3.000");
    EXPECT_EQ(Button(*d, 203)->text(), "Generate");
    // 1001 lines: the first 1000 go, a blank line reads 0.
    std::string text;
    for (int i = 0; i < 1000; ++i) text += i == 7 ? "\r\n" : std::to_string(i) + ".25\r\n";
    text += "not read\r\n";
    chosen_ = WriteGeometry("tank.tnk", text);
    d->OnLoadGeometry();
    EXPECT_EQ(boxes_.Texts(), (std::vector<std::string>{"-> SUCCESS", "-> SUCCESS"}));
    EXPECT_EQ(boxes_.Boxes()[0].caption, "TNK file upload.");
    EXPECT_EQ(boxes_.Boxes()[1].caption, "Setting area to 0 (TNK file in use).");
    EXPECT_EQ(boxes_.Boxes()[1].flags, platform::MB_ICONINFORMATION);
    // Channel index 1's table starts at 0x5000. 1000 floats take 4000 bytes, up to 0x5F9F.
    const Bytes table = Module(kVtr410).ReadMemory(0x5000, 4000);
    auto value = [&](size_t i) {
        float f;
        std::memcpy(&f, table.data() + 4 * i, 4);
        return f;
    };
    EXPECT_EQ(value(0), 0.25f);
    EXPECT_EQ(value(7), 0.0f);
    EXPECT_EQ(value(999), 999.25f);
    // 0x5FA0 is 0x5000 + 4000, the first byte after the table.
    EXPECT_EQ(Module(kVtr410).ReadMemory(0x5FA0, 4), Bytes(4, 0));  // nothing past the table
    EXPECT_EQ(Module(kVtr410).ReadMemory(sim::ChannelAreaMemory(2), 4), Bytes(4, 0));
    // After the upload the area is 0, so Generate is replaced by "File used ?" and disabled.
    EXPECT_EQ(Field(*d, 224)->text(), "0.000");
    EXPECT_EQ(Button(*d, 203)->text(), "File used ?");
    EXPECT_FALSE(Enabled(*d, 203));

    // The module does not answer: Retry writes again, Cancel ends the upload.
    boxes_.Clear();
    // One block write is lost. Retry writes it again, and the table and the area both still
    // succeed.
    sim::RequestDrop drop(1);
    drop.selector = 0x0802;
    drop.command = 0x0B;
    Module(kVtr410).DropRequests(drop);
    boxes_.QueueAnswer(IDRETRY);
    d->OnLoadGeometry();
    EXPECT_EQ(boxes_.Texts(),
              (std::vector<std::string>{"-> MODULE NOT RESPONDING", "-> SUCCESS", "-> SUCCESS"}));
    EXPECT_EQ(boxes_.Boxes()[0].flags, platform::MB_RETRYCANCEL | platform::MB_ICONSTOP);
    boxes_.Clear();
    // With the engine unreachable the first block fails. Cancel ends the upload with no further
    // boxes.
    engine_.SetUnreachable(true);
    boxes_.QueueAnswer(IDCANCEL);
    d->OnLoadGeometry();
    EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"-> MODULE NOT RESPONDING"});
}

TEST_F(PortPropertiesTest, ViewModeDisablesEverythingThatChangesOrSends) {
    // A password makes the dialog ask for a login. Escape dismisses it, so the dialog opens
    // without edit permission.
    ini_.SetPassword("Secret");
    support_test::WhenModal([](QWidget& login) { QTest::keyClick(&login, Qt::Key_Escape); });
    auto d = Open(PlcLibrary::Plc, kDio410, 0, "DIO410");
    EXPECT_FALSE(d->EditPermission());
    for (int id : {1,   214, 230, 233, 232, 231, 234, 215, 216, 217, 218, 219, 225,
                   226, 220, 208, 221, 222, 223, 224, 203, 204, 211, 212, 201, 202})
        EXPECT_FALSE(Enabled(*d, id)) << id;
    // Control 2 is the only control left enabled in view mode.
    EXPECT_TRUE(Enabled(*d, 2));
    // The values are read all the same; a non-zero area keeps Generate off.
    EXPECT_EQ(Field(*d, 214)->text(), "1");
    // In view mode a non-zero area changes the button text but does not enable it.
    Field(*d, 224)->setText("2");
    EXPECT_EQ(Button(*d, 203)->text(), "Generate");
    EXPECT_FALSE(Enabled(*d, 203));
}

TEST_F(PortPropertiesTest, EveryItemIdNamesAWidgetOfTheKindItsAccessorTakes) {
    for (PlcLibrary library : {PlcLibrary::TankMonitor, PlcLibrary::Plc}) {
        CPortPropertiesDlg d(nullptr, library);
        std::vector<std::pair<int, const char*>> expected;
        // Every channel item with a control id must be a line edit.
        for (const controls::ChannelItem& item : controls::ChannelItems())
            if (item.controlId) expected.emplace_back(item.controlId, "QLineEdit");
        for (int id : {230, 231, 232, 233}) expected.emplace_back(id, "QCheckBox");
        // The Interval box exists only in the PLC library.
        if (library == PlcLibrary::Plc) expected.emplace_back(234, "QCheckBox");
        for (int id : {201, 202, 203, 204, 211, 212, 1, 2})
            expected.emplace_back(id, "QPushButton");
        // Any id whose widget is of another class, or missing, is listed, and an empty list
        // passes.
        EXPECT_EQ(controls_test::ControlKindMismatches(d.Controls(), expected),
                  std::vector<std::string>{});
    }
}

TEST_F(PortPropertiesTest, Screenshots) {
    SetText(kVtr410, 0x0108, "Engine oil 5W30");
    SetText(kVtr410, 0x0109, "EO-5W30-200");
    SetText(kDio410, 0x0208, "Coolant loop");
    SetText(kDio410, 0x0209, "CL-2");
    // A non-zero area makes the tank monitor's first port show Generate in the picture.
    Module(kVtr410).WriteMemory(sim::ChannelAreaMemory(1), {0x9A, 0x99, 0x19, 0x40});
    auto vtr = Open(PlcLibrary::TankMonitor, kVtr410, 0, "VTR410");
    auto plc = Open(PlcLibrary::Plc, kDio410, 1, "DIO410");
    for (auto [d, name] : {std::pair{vtr.get(), "control_vtr_port_properties"},
                           std::pair{plc.get(), "control_plc_port_properties"}}) {
        d->show();
        // Pending Qt events are processed so the shown dialog is laid out and painted before it is
        // captured.
        support_test::ProcessQtEvents(50);
        EXPECT_TRUE(controls_test::CheckedScreenshot(*d, controls_test::ScreenshotFolder(), name));
    }
}

}  // namespace
