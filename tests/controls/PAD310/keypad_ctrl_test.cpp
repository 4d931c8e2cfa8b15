// The keypad control: its picture and tooltip by status words and system
// index, size and repaint, its context menu, its state in the layout, the
// framework dialogs as the library carries them, and the library's exports.

#include "controls/PAD310/keypad_ctrl.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brand/brand.h"
#include "controls/PAD310/keypad_pictures.h"
#include "controls/framework/control_library.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/dynlib/dynamic_library.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/framework_test_support.h"

namespace {

using controls::MenuEntry;
using controls_test::CHost;
using Strings = std::vector<std::string>;

// Builds a status block from the first two words, with the last two zero; every picture choice in
// these tests reads only those two.
platform::ModuleStatusWords Words(uint32_t w0, uint32_t w1) {
    return {{w0, w1, 0, 0}};
}

// Each test gets a Qt application before any widget is made, and an ini_ folder that lasts as long
// as the test.
class KeypadCtrlTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    controls_test::CIniFolder ini_;
};

// Each case maps a system index and the first two status words to a picture id and its tooltip.
// Each chosen picture must be 35x55, the size the control takes. Its corner pixels must match each
// other and differ from a pixel near the centre.
TEST_F(KeypadCtrlTest, PicturesAndTooltipsBySystemIndexAndStatusWords) {
    struct Case {
        uint32_t systemIndex;
        uint32_t word0;
        uint32_t word1;
        int picture;
        const char* tip;
    };
    // Indexes 1, 2 and 3 each have their own ids, while 0, 4 and 9 land in 203 to 206. In these
    // rows every first word other than 1, including 0 and 0x101, gives an in-use picture.
    const Case cases[] = {
        {1, 1, 0, 202, "Keypad is online"},
        {1, 1, 3, 207, "Keypad with serial port is online"},  // bit 0 of word 1
        {1, 1, 2, 202, "Keypad is online"},                   // bit 1 alone: no device
        {1, 2, 0, 208, "Keypad is in use"},
        {1, 0, 1, 209, "Keypad is in use"},
        {1, 0x101, 0, 208, "Keypad is in use"},  // the whole word counts
        {2, 1, 0, 216, "Keypad is online"},
        {2, 1, 1, 217, "Keypad with serial port is online"},
        {2, 5, 0, 218, "Keypad is in use"},
        {2, 5, 1, 219, "Keypad is in use"},
        {3, 1, 0, 212, "Keypad is online"},
        {3, 1, 1, 215, "Keypad with serial port is online"},
        {3, 7, 0, 220, "Keypad is in use"},
        {3, 7, 1, 221, "Keypad is in use"},
        {0, 1, 0, 204, "Keypad is online"},
        {4, 1, 1, 205, "Keypad with serial port is online"},
        {9, 2, 0, 203, "Keypad is in use"},
        {0, 2, 1, 206, "Keypad is in use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.systemIndex << " " << c.word0 << " " << c.word1);
        const int id = pad::KeypadPictureId(c.systemIndex, c.word0, c.word1);
        EXPECT_EQ(id, c.picture);
        EXPECT_EQ(pad::KeypadToolTip(id).toStdString(), c.tip);
        const QImage& picture = pad::KeypadPicture(id);
        EXPECT_EQ(picture.size(), QSize(35, 55));
        EXPECT_EQ(picture.pixel(0, 0), picture.pixel(34, 0));  // the key colour around it
        EXPECT_NE(picture.pixel(0, 0), picture.pixel(16, 30));
    }
    // 201 and 210 carry tooltips though no status words reach them here; 0, 200, 211 and 222 have
    // neither text nor picture, so 211 is a gap inside 201..221.
    EXPECT_EQ(pad::KeypadToolTip(201), "Keypad is not found");
    EXPECT_EQ(pad::KeypadToolTip(210), "Server is offline");
    for (int other : {0, 200, 211, 222}) {
        EXPECT_EQ(pad::KeypadToolTip(other), "") << other;
        EXPECT_TRUE(pad::KeypadPicture(other).isNull()) << other;
    }
}

TEST_F(KeypadCtrlTest, PollStatesChooseThePictureAndTheMenu) {
    // The expected ids below are index 1's pictures, so a different brand index would make every
    // row fail for the wrong reason.
    ASSERT_EQ(BrandGetSystemIndex(), 1u);
    pad::CPAD310Ctrl c(nullptr);
    EXPECT_EQ(c.CurrentBitmapId(), 210);  // before any state
    EXPECT_TRUE(controls_test::MenuTexts(c).empty());
    const Strings menu{"112 Edit Fast Menu", "114 Properties", "-", "113 Change Address", "-",
                       "115 Reboot Module"};
    struct Case {
        int state;
        platform::ModuleStatusWords words;
        int picture;
        const char* tip;
        bool menu;
    };
    // All-ones words go with states whose picture comes from the state alone, so their content
    // must not matter.
    const platform::ModuleStatusWords none{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
    // One control runs through all rows in order, so each row starts from the last. State 5 keeps
    // 207 from the POLL_UNCHANGED row before it. POLL_NO_ENGINE ignores words that would otherwise
    // show online.
    const Case cases[] = {
        {controls::POLL_STARTING, none, 210, "Server is offline", false},
        {controls::POLL_CHANGED, Words(1, 3), 207, "Keypad with serial port is online", true},
        {controls::POLL_UNCHANGED, Words(1, 3), 207, "Keypad with serial port is online", true},
        {5, Words(2, 0), 207, "Keypad with serial port is online", true},  // above 4: nothing
        {controls::POLL_CHANGED, Words(2, 0), 208, "Keypad is in use", true},
        {controls::POLL_NOT_FOUND, none, 201, "Keypad is not found", false},
        {controls::POLL_CHANGED, Words(1, 0), 202, "Keypad is online", true},
        {controls::POLL_NO_ENGINE, Words(1, 0), 210, "Server is offline", false},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.state);
        c.OnStatusMessage(cs.state, cs.words);
        EXPECT_EQ(c.CurrentBitmapId(), cs.picture);
        // Checked by address: the control points at the shared image KeypadPicture returns for
        // that id.
        EXPECT_EQ(c.CurrentBitmap(), &pad::KeypadPicture(cs.picture));
        EXPECT_EQ(c.ToolTipText().toStdString(), cs.tip);
        // The menu is offered only while a status picture shows; the not-found and offline rows
        // leave it empty.
        EXPECT_EQ(controls_test::MenuTexts(c), cs.menu ? menu : Strings{});
        EXPECT_EQ(c.size(), QSize(35, 55));
    }
    // Indexes 3 and 5 count the "-" separators at 2 and 4, which is why ChangeAddress and Reboot
    // sit there.
    c.OnStatusMessage(controls::POLL_CHANGED, Words(1, 0));
    const auto entries = c.ContextMenuEntries();
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_EQ(entries[3].kind, MenuEntry::Kind::ChangeAddress);
    EXPECT_EQ(entries[5].kind, MenuEntry::Kind::Reboot);
}

// The control is a child placed at 20,20 over the host, so a repaint of the control shows up as
// paints on the host.
TEST_F(KeypadCtrlTest, OnlyAChangedPictureRepaintsTheHostBehindTheControl) {
    CHost host;
    host.resize(120, 120);
    auto* c = new pad::CPAD310Ctrl(&host);
    c->move(20, 20);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Case {
        int state;
        uint32_t word0;
        bool repaints;
    };
    // POLL_NO_ENGINE gives 210, the same id a new control reports, yet repaints because it is the
    // first picture applied. POLL_STARTING then keeps 210 and paints nothing. State 9 changes
    // nothing.
    for (const Case cs :
         {Case{controls::POLL_NO_ENGINE, 0, true},  // the first picture applied
          Case{controls::POLL_STARTING, 0, false}, Case{controls::POLL_CHANGED, 1, true},
          Case{controls::POLL_UNCHANGED, 1, false},
          Case{controls::POLL_CHANGED, 2, true},  // now in use
          Case{9, 1, false}}) {
        // Pending paints from the previous row are flushed before the count is reset, so they are
        // not credited to this row.
        support_test::ProcessQtEvents(10);
        host.paints = 0;
        c->OnStatusMessage(cs.state, Words(cs.word0, 0));
        EXPECT_EQ(host.paints > 0, cs.repaints) << cs.state << " " << cs.word0;
    }
}

// SerializeWrap stores only a class record: a fixed six-byte prefix, then the class name, and
// nothing after it.
TEST_F(KeypadCtrlTest, StateInTheLayoutAndTheFrameworkDialogs) {
    pad::CPAD310Ctrl c(nullptr);
    platform::MemoryStream stream;
    platform::CArchive archive(stream, platform::CArchive::store);
    c.SerializeWrap(archive);
    archive.Close();
    const std::string name = "CPAD310Ctrl";
    std::vector<uint8_t> record{0xFF, 0xFF, 0x00, 0x00, 0x0B, 0x00};
    record.insert(record.end(), name.begin(), name.end());
    EXPECT_EQ(stream.Data(), record);

    // DialogSpec carries the login, change-address and reboot dialogs the framework opens for this
    // control.
    const controls::FrameworkDialogs spec = c.DialogSpec();
    EXPECT_EQ(spec.login.resourceId, 212);
    EXPECT_EQ(spec.login.text, "Type the password.\nPress [Esc] to enter view mode.");
    EXPECT_EQ(spec.changeAddress.resourceId, 206);
    EXPECT_EQ(spec.changeAddress.lowest, 0x3000u);
    EXPECT_EQ(spec.changeAddress.highest, 0x3999u);
    EXPECT_EQ(spec.reboot.resourceId, 222);
    EXPECT_EQ(spec.reboot.selector, 0x0802);  // the framework's reboot request
    EXPECT_EQ(spec.reboot.command, 0x16);

    // Change Address: after the login (none stored here), with the keypads' range.
    platform::MessageBoxRecorder boxes;
    // An address of 0x3012 shows in the dialog's edit as "3012", without prefix; the label gives
    // lowest and highest as "3000-3999".
    c.SetAddress(0x3012);
    c.OnStatusMessage(controls::POLL_CHANGED, Words(1, 0));
    std::string opened;
    // The handler runs once the dialog is modal, records what it shows, then clicks id2 to end it.
    support_test::WhenModal([&](QWidget& dialog) {
        opened = dialog.objectName().toStdString() + " " +
                 controls_test::Edit(dialog, "id204")->text().toStdString() + " " +
                 dialog.findChild<QLabel*>("id203")->text().toStdString();
        controls_test::Click(dialog, "id2");
    });
    c.RunMenuCommand(pad::kCmdChangeAddress);
    EXPECT_EQ(opened, "id206 3012 3000-3999");
    // No password is stored, so the login is passed with no message box at all.
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(KeypadCtrlTest, TheLibrarysExportsAndMapsByteForByte) {
    auto library = platform::DynamicLibrary::Open(std::string(VANTOR_DIST_DIR) + "/PAD310.so");
    ASSERT_TRUE(library);
    library->Leak();  // a control's code may still be referenced by Qt
    // The library must list exactly one module type and one class.
    const auto* info = library->SymbolAs<GetControlLibraryInfoFn>("GetControlLibraryInfo")();
    ASSERT_EQ(info->moduleTypeCount, 1u);
    EXPECT_STREQ(info->moduleTypes[0], "PAD310");
    ASSERT_EQ(info->classCount, 1u);
    EXPECT_STREQ(info->classes[0].clsid, "{C7B20FA5-A109-11D4-A4FF-00104B06BAA9}");
    EXPECT_STREQ(info->classes[0].progId, "PAD310.PAD310Ctrl.1");
    EXPECT_STREQ(info->classes[0].className, "CPAD310Ctrl");
    const std::string clsid = "{C7B20FA5-A109-11D4-A4FF-00104B06BAA9}";
    // The explicit byte counts keep the embedded NULs, at which a plain C-string constructor would
    // stop. MapBlock's flat bytes are compared with the clsid followed by those fields.
    EXPECT_EQ(controls_test::MapBlock(library->SymbolAs<CreationMapFn>("GetPNPCreationMap")()),
              clsid + std::string("\0"
                                  "0\0\0",
                                  4));
    EXPECT_EQ(controls_test::MapBlock(library->SymbolAs<CreationMapFn>("GetPNPCreationMap2")()),
              clsid + std::string("\0"
                                  "0\0PAD\0\0",
                                  8));
    // The warning map is not exported, so the lookup yields null.
    EXPECT_EQ(library->SymbolAs<CreationWarningMapFn>("GetPNPCreationWarningMap"), nullptr);
}

TEST_F(KeypadCtrlTest, ScreenshotOfIdleSerialInUseNotFoundAndOffline) {
    controls_test::CBackground window;
    // Five 35-wide controls at x = 10, 55, 100, 145, 190; the last ends at 225, and the width
    // 5*45+10 = 235 leaves a 10-pixel margin.
    window.resize(5 * 45 + 10, 75);
    const platform::ModuleStatusWords none{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
    const struct {
        int state;
        platform::ModuleStatusWords words;
        int picture;
    } shots[] = {{controls::POLL_CHANGED, Words(1, 0), 202},
                 {controls::POLL_CHANGED, Words(1, 1), 207},
                 {controls::POLL_CHANGED, Words(2, 0), 208},
                 {controls::POLL_NOT_FOUND, none, 201},
                 {controls::POLL_NO_ENGINE, none, 210}};
    for (size_t i = 0; i < std::size(shots); ++i) {
        auto* c = new pad::CPAD310Ctrl(&window);
        // Each control gets its own address, 0x3000 to 0x3004.
        c->SetAddress(0x3000 + static_cast<int32_t>(i));
        c->move(10 + 45 * static_cast<int>(i), 10);
        c->OnStatusMessage(shots[i].state, shots[i].words);
        EXPECT_EQ(c->CurrentBitmapId(), shots[i].picture);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(controls_test::CheckedScreenshot(window, controls_test::ScreenshotFolder(),
                                                 "control_keypad"));
}

}  // namespace
