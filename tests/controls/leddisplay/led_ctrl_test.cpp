// The two LED display controls: pictures and tooltips by poll state and
// system index, the size they keep, the redraw of new words, the lines drawn
// in red with or without the bullet, the context menus, the framework
// dialogs as the libraries carry them (the restart through menu entry
// 0x0803), the state in a layout and the libraries' exports and maps.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brand/brand.h"
#include "controls/NUM310/num310_ctrl.h"
#include "controls/QDSP310/qdsp310_ctrl.h"
#include "controls/framework/control_library.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/dynlib/dynamic_library.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/fake_engine/engine_double.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using controls::MenuEntry;
using controls_test::CHost;
using led::LedFamily;
using Strings = std::vector<std::string>;

// Every bit set. Used whenever a case reports POLL_NOT_FOUND.
const platform::ModuleStatusWords kNone{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};

// Words from 16 status bytes.
platform::ModuleStatusWords Words(const led::StatusBytes& b) {
    // Words start zeroed and are built up by OR. Byte i lands in word i/4 at shift 8*(i%4), so
    // bytes {0, 1, 2, 3} give word 0 = 0x03020100. The loop runs over b.size() bytes.
    platform::ModuleStatusWords w{};
    for (size_t i = 0; i < b.size(); ++i)
        w.word[i / 4] |= static_cast<uint32_t>(b[i]) << (8 * (i % 4));
    return w;
}

// Mode 0 showing " 12.34" and "7 3"; mode 1 with the bullet.
const platform::ModuleStatusWords kMode0 = Words({0, 1, 2, 3, 4, 7, 12, 3});
// Used after kMode0 to show that other lines on the same picture still repaint.
const platform::ModuleStatusWords kMode1 = Words({0, 0, 0, 0, 0, 0, 5, 6, 7, 1, 2, 3, 0, 0, 0, 1});

// A pixel counts as LED red when its red is above 120 and its green and blue are both below 60. A
// white background never passes.
bool IsLedRed(QRgb pixel) {
    return qRed(pixel) > 120 && qGreen(pixel) < 60 && qBlue(pixel) < 60;
}

// Counts inclusively from top() to bottom() and left() to right(). Since QRect's bottom is top +
// height - 1, this covers exactly width x height pixels. The area must lie inside the image.
int RedPixels(const QImage& image, QRect area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += IsLedRed(image.pixel(x, y));
    return n;
}

// Each test gets the Qt application that widgets need, plus an ini folder whose system ini the
// engine tests connect through.
class LedCtrlTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    controls_test::CIniFolder ini_;
};

TEST_F(LedCtrlTest, PicturesByFamilyAndSystemIndex) {
    struct Case {
        LedFamily family;
        uint32_t systemIndex;
        int picture;
    };
    // Indexes 1 and 2 give 205 and 204 in both families. Index 3 gives 203 or 210 depending on the
    // family. Any other index, such as 0, 4 or 7, falls back to 201.
    for (const Case c : {Case{LedFamily::Num310, 1, 205}, Case{LedFamily::Num310, 2, 204},
                         Case{LedFamily::Num310, 3, 203}, Case{LedFamily::Num310, 0, 201},
                         Case{LedFamily::Num310, 7, 201}, Case{LedFamily::Qdsp310, 1, 205},
                         Case{LedFamily::Qdsp310, 2, 204}, Case{LedFamily::Qdsp310, 3, 210},
                         Case{LedFamily::Qdsp310, 4, 201}}) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.family) << " " << c.systemIndex);
        EXPECT_EQ(led::OnlinePictureId(c.family, c.systemIndex), c.picture);
    }
    for (LedFamily family : {LedFamily::Num310, LedFamily::Qdsp310}) {
        const led::LedPictureIds& ids = led::PictureIdsOf(family);
        std::vector<int> all{ids.offline, ids.notFound};
        all.insert(all.end(), std::begin(ids.online), std::end(ids.online));
        // Every picture a family can show is 44 x 60, with matching top corners and a middle of
        // another colour, so none is a plain fill.
        for (int id : all) {
            const QImage& picture = led::LedPicture(family, id);
            EXPECT_EQ(picture.size(), QSize(44, 60)) << id;
            EXPECT_EQ(picture.pixel(0, 0), picture.pixel(43, 0));  // the key colour around it
            EXPECT_NE(picture.pixel(0, 0), picture.pixel(20, 30));
        }
        // 206 is not a picture id, so the lookup returns a null image.
        EXPECT_TRUE(led::LedPicture(family, 206).isNull());
    }
}

TEST_F(LedCtrlTest, PollStatesChooseThePictureTheTipAndTheMenu) {
    // With system index 1, the online picture is 205, as the table above gives.
    ASSERT_EQ(BrandGetSystemIndex(), 1u);
    struct Case {
        int state;
        int picture;
        const char* tip;
        bool menu;
    };
    struct Family {
        std::unique_ptr<led::CLedCtrl> control;
        Strings menu;
        std::vector<Case> cases;
    };
    // The cases run in order and depend on it. A first POLL_STARTING shows offline 202. State 5
    // leaves the online look as it was. After not found, a later POLL_STARTING shows online again.
    // The menu exists only while the display is online.
    Family families[] = {
        {std::make_unique<led::CNum310Ctrl>(),
         {"102 Properties", "-", "101 Change Address", "-", "104 Manage Presets", "-",
          "103 Reboot Module"},
         {{controls::POLL_STARTING, 202, "Server is offline", false},
          {controls::POLL_CHANGED, 205, "LED display is online", true},
          {5, 205, "LED display is online", true},  // above 4: nothing
          {controls::POLL_NOT_FOUND, 2, "LED display is not found", false},
          {controls::POLL_UNCHANGED, 205, "LED display is online", true},
          {controls::POLL_STARTING, 205, "LED display is online", true},
          {controls::POLL_NO_ENGINE, 202, "Server is offline", false}}},
        {std::make_unique<led::CQDSP310Ctrl>(),
         {"102 Properties", "-", "101 Change Address", "-", "103 Reboot Module"},
         {{controls::POLL_CHANGED, 205, "QDSP display is online", true},
          {controls::POLL_NOT_FOUND, 211, "QDSP display is not found", false},
          {controls::POLL_CHANGED, 205, "QDSP display is online", true},
          {controls::POLL_NO_ENGINE, 202, "Server is offline", false}}},
    };
    for (Family& f : families) {
        led::CLedCtrl& c = *f.control;
        // A new control shows the offline picture 202 before any status arrives.
        EXPECT_EQ(c.CurrentBitmapId(), 202);  // at construction
        for (const Case& cs : f.cases) {
            SCOPED_TRACE(testing::Message() << f.menu.size() << " " << cs.state);
            // Not found comes with all-ones words; every other state comes with kMode0.
            c.OnStatusMessage(cs.state, cs.state == controls::POLL_NOT_FOUND ? kNone : kMode0);
            EXPECT_EQ(c.CurrentBitmapId(), cs.picture);
            EXPECT_EQ(c.ToolTipText().toStdString(), cs.tip);
            EXPECT_EQ(controls_test::MenuTexts(c), cs.menu ? f.menu : Strings{});
            EXPECT_EQ(c.size(), QSize(44, 60));
        }
        // A resize is undone: the control keeps the 44 x 60 of its picture.
        c.resize(100, 20);  // every size is the display's
        EXPECT_EQ(c.size(), QSize(44, 60));
    }
    // Puts the first control back online so that its menu exists.
    families[0].control->OnStatusMessage(controls::POLL_CHANGED, kMode0);
    // The indexes count the "-" separators, so in the seven-entry menu entry 2 is Change Address
    // and entry 6 is Reboot Module.
    const auto entries = families[0].control->ContextMenuEntries();
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[2].kind, MenuEntry::Kind::ChangeAddress);
    EXPECT_EQ(entries[6].kind, MenuEntry::Kind::Reboot);
}

// A status repaints only when it changes the picture or the lines. POLL_STARTING after no engine,
// POLL_UNCHANGED, and the unknown state 9 even with new words all leave the control alone. kMode1
// after kMode0 repaints the same picture with new lines.
TEST_F(LedCtrlTest, EveryChangeOfTheWordsRedrawsTheSamePicture) {
    CHost host;
    host.resize(120, 120);
    auto* c = new led::CNum310Ctrl(&host);
    c->move(20, 20);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Case {
        int state;
        platform::ModuleStatusWords words;
        bool repaints;
    };
    for (const Case& cs :
         {Case{controls::POLL_NO_ENGINE, kNone, true}, Case{controls::POLL_STARTING, kNone, false},
          Case{controls::POLL_CHANGED, kMode0, true}, Case{controls::POLL_UNCHANGED, kMode0, false},
          // the same picture, other lines
          Case{controls::POLL_CHANGED, kMode1, true}, Case{controls::POLL_CHANGED, kMode0, true},
          Case{9, kMode1, false}}) {
        // Draining events before clearing the count keeps the previous case's late paints from
        // being counted; draining after lets this status's repaint happen.
        support_test::ProcessQtEvents(10);
        host.paints = 0;
        c->OnStatusMessage(cs.state, cs.words);
        support_test::ProcessQtEvents(10);
        EXPECT_EQ(host.paints > 0, cs.repaints) << cs.state;
    }
}

TEST_F(LedCtrlTest, TheLinesAreDrawnInRedWithOrWithoutTheBullet) {
    // Both families share the main line and the bullet square. The second line sits at y 37 with
    // height 9 on NUM310, and at y 39 with height 8 on QDSP310.
    const QRect mainLine(4, 26, 37, 11);
    const QRect mark(34, 19, 7, 7);
    struct Case {
        std::unique_ptr<led::CLedCtrl> control;
        platform::ModuleStatusWords words;
        bool lines;
        bool bullet;
        QRect secondLine;
    };
    Case cases[] = {
        {std::make_unique<led::CNum310Ctrl>(), kMode0, true, false, QRect(3, 37, 15, 9)},
        {std::make_unique<led::CNum310Ctrl>(), kMode1, true, true, QRect(3, 37, 15, 9)},
        {std::make_unique<led::CQDSP310Ctrl>(), kMode1, true, true, QRect(3, 39, 15, 8)},
        // b9 'F' with b14 0: no mark; the second line "F23" is raw
        {std::make_unique<led::CQDSP310Ctrl>(),
         Words({0, 0, 0, 0, 1, 2, 3, 4, 5, 0x46, 2, 3, 0, 8, 0, 1}), true, false,
         QRect(3, 39, 15, 8)},
        {std::make_unique<led::CNum310Ctrl>(),
         Words({1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 7}), false, false,
         QRect(3, 37, 15, 9)},  // mode 7: nothing
    };
    for (Case& cs : cases) {
        SCOPED_TRACE(testing::Message()
                     << cs.control->metaObject()->className() << " " << cs.bullet);
        cs.control->OnStatusMessage(controls::POLL_CHANGED, cs.words);
        const QImage image = controls_test::RenderOnWhite(*cs.control);
        // Lines need more than 10 red pixels in the main line and more than 3 in the second line.
        // The bullet needs any red pixel in its 7 x 7 square.
        EXPECT_EQ(RedPixels(image, mainLine) > 10, cs.lines);
        EXPECT_EQ(RedPixels(image, cs.secondLine) > 3, cs.lines);
        EXPECT_EQ(RedPixels(image, mark) > 0, cs.bullet);
        EXPECT_EQ(RedPixels(image, QRect(0, 0, 44, 18)), 0);  // above the window: the address
    }
}

// Each control is checked twice. Its stored record must be exact. Its dialog spec must carry the
// login, change address and reboot dialogs, whose address range depends on the family.
TEST_F(LedCtrlTest, StateInTheLayoutAndTheFrameworkDialogs) {
    struct Case {
        std::unique_ptr<led::CLedCtrl> control;
        std::string className;
        uint32_t lowest;
        uint32_t highest;
        int32_t address;
        const char* range;
    };
    Case cases[] = {
        {std::make_unique<led::CNum310Ctrl>(), "CNum310Ctrl", 0x4000, 0x4999, 0x4012,
         "id206 4012 4000-4999"},
        {std::make_unique<led::CQDSP310Ctrl>(), "CQDSP310Ctrl", 0x6000, 0x6999, 0x6003,
         "id206 6003 6000-6999"},
    };
    for (Case& cs : cases) {
        led::CLedCtrl& c = *cs.control;
        platform::MemoryStream stream;
        platform::CArchive archive(stream, platform::CArchive::store);
        c.SerializeWrap(archive);
        archive.Close();
        // Two 0xFF bytes, two zeros, the class name's length as a low byte then zero, then the
        // name: 11 for "CNum310Ctrl", 12 for "CQDSP310Ctrl".
        std::vector<uint8_t> record{
            0xFF, 0xFF, 0x00, 0x00, static_cast<uint8_t>(cs.className.size()), 0x00};
        record.insert(record.end(), cs.className.begin(), cs.className.end());
        EXPECT_EQ(stream.Data(), record);

        const controls::FrameworkDialogs spec = c.DialogSpec();
        EXPECT_EQ(spec.login.resourceId, 212);
        EXPECT_EQ(spec.login.text, "Type the password.\nPress [Esc] to enter view mode.");
        EXPECT_EQ(spec.changeAddress.resourceId, 206);
        EXPECT_EQ(spec.changeAddress.lowest, cs.lowest);
        EXPECT_EQ(spec.changeAddress.highest, cs.highest);
        EXPECT_EQ(spec.reboot.resourceId, 208);
        EXPECT_EQ(spec.reboot.caption, "Reboot module ?");
        EXPECT_EQ(spec.reboot.widthUnits, 187);
        EXPECT_EQ(spec.reboot.heightUnits, 47);

        platform::MessageBoxRecorder boxes;
        c.SetAddress(cs.address);
        c.OnStatusMessage(controls::POLL_CHANGED, kMode0);
        std::string opened;
        // The dialog is modal, so the handler must be set before RunMenuCommand. It reads the
        // dialog name, the address edit and the range label into one string, such as "id206 4012
        // 4000-4999", then clicks id2 so the command returns.
        support_test::WhenModal([&](QWidget& dialog) {
            opened = dialog.objectName().toStdString() + " " +
                     controls_test::Edit(dialog, "id204")->text().toStdString() + " " +
                     dialog.findChild<QLabel*>("id203")->text().toStdString();
            controls_test::Click(dialog, "id2");
        });
        c.RunMenuCommand(led::kCmdChangeAddress);
        EXPECT_EQ(opened, cs.range);
        // Opening the dialog raises no message box.
        EXPECT_TRUE(boxes.Texts().empty());
    }
}

// The reboot dialog's OK writes 2 to the display's menu entry 0x0803, byte for
// byte, and the display restarts; without an engine it closes without a word.
TEST_F(LedCtrlTest, TheRebootWritesTwoToMenuEntry0803) {
    // The display is added to the simulator at the address the control is given, so the reboot
    // request reaches it.
    testing_support::TempRunDir run;
    fake::EngineDouble engine;
    sim::CSimModule& display = engine.Sim().AddModule("QDSP311", 0x6012);
    platform::MessageBoxRecorder boxes;
    led::CQDSP310Ctrl c;
    c.SetAddress(0x6012);
    c.OnStatusMessage(controls::POLL_CHANGED, kMode0);
    // Reachable comes first, then unreachable. Only the reachable pass adds a request, so the
    // display's reboot count ends at exactly 1, and the unreachable pass shows no message box.
    for (bool unreachable : {false, true}) {
        engine.SetUnreachable(unreachable);
        const size_t before = engine.Requests().size();
        // Checks the dialog's name and caption, then clicks id1, the choice that sends the
        // request.
        support_test::WhenModal([](QWidget& dialog) {
            EXPECT_EQ(dialog.objectName(), "id208");
            EXPECT_EQ(dialog.windowTitle(), "Reboot module ?");
            controls_test::Click(dialog, "id1");
        });
        c.RunMenuCommand(led::kCmdReboot);
        const auto requests = engine.Requests();
        if (unreachable) {
            EXPECT_EQ(requests.size(), before);
        } else {
            ASSERT_EQ(requests.size(), before + 1);
            // The whole request is compared byte for byte.
            EXPECT_EQ(requests.back(), (std::vector<uint8_t>{0x60, 0x12, 0x0C, 0xF0, 0x03, 0x08,
                                                             0x03, 0x02, 0x00, 0x00, 0x00, 0x7E}));
        }
    }
    EXPECT_EQ(display.RebootCount(), 1);
    EXPECT_TRUE(boxes.Texts().empty());
}

// What the simulator's text displays report reaches the lines through the
// words the engine derives from their pairs.
TEST_F(LedCtrlTest, TheWordsOfTextDisplaysShowTheirLines) {
    // Each display holds text pairs in the simulator. The engine turns those pairs into status
    // words, and each family's decoder turns the words back into two lines and a flag, so the
    // check runs from pair to text.
    testing_support::TempRunDir run;
    fake::EngineDouble engine;
    sim::CSimModule& num = engine.Sim().AddModule("NUM310", 0x4000);
    sim::CSimModule& qdsp = engine.Sim().AddModule("QDSP310", 0x4001);
    num.SetPair("bd", "12345");
    num.SetPair("sd", "678");
    qdsp.SetPair("bd", "01234");
    qdsp.SetPair("sd", "F21");
    qdsp.SetPair("dp", "0");
    qdsp.SetPair("ps", "1");
    ComPtr<IEngineLink> link = ConnectEngine(nullptr, ini_.SystemIni());
    ASSERT_TRUE(link);
    platform::ModuleStatusWords words{};
    // Each address is read separately into the same words; the engine must answer S_OK before they
    // are decoded.
    ASSERT_EQ(link->GetModuleStatus(0x4000, &words), platform::S_OK);
    EXPECT_EQ(led::DecodeNum310(led::LedStatusBytes(words)),
              (led::LedTexts{"123.45", "678", true}));
    ASSERT_EQ(link->GetModuleStatus(0x4001, &words), platform::S_OK);
    EXPECT_EQ(led::DecodeQdsp310(led::LedStatusBytes(words)),
              (led::LedTexts{" 1234 ", "F21", true}));
}

// Each library is loaded from the distribution folder and checked through its exports. The checks
// are: its served types in order, exactly one class with its clsid, progId and class name, both
// creation maps as text, and no warning map export.
TEST_F(LedCtrlTest, TheLibrariesExportsAndMapsByteForByte) {
    const char* num = "{F183F445-08E8-11D6-8E48-0010A4F2282F}";
    const char* qdsp = "{A750BBA5-4020-44AF-BE4F-E2D6345E05C4}";
    const char* reel = "{43C4C6E5-0183-11D4-A4FF-00104B06BAA9}";
    struct Case {
        const char* file;
        Strings types;
        const char* clsid;
        const char* progId;
        const char* className;
        std::string map;
        std::string map2;
    };
    const Case cases[] = {
        {"NUM310.so",
         {"NUM310", "NUM311"},
         num,
         "NUM310.Num310Ctrl.1",
         "CNum310Ctrl",
         controls_test::MapTexts({num, "0"}),
         controls_test::MapTexts({num, "0", "Led"})},
        {"QDSP310.so",
         {"QDSP310", "QDSP311"},
         qdsp,
         "QDSP310.QDSP310Ctrl.1",
         "CQDSP310Ctrl",
         controls_test::MapTexts({qdsp, "0", reel, "1"}),
         controls_test::MapTexts({qdsp, "0", "Led", reel, "1", "Port1"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto library = platform::DynamicLibrary::Open(std::string(VANTOR_DIST_DIR) + "/" + c.file);
        ASSERT_TRUE(library);
        library->Leak();  // a control's code may still be referenced by Qt
        const auto* info = library->SymbolAs<GetControlLibraryInfoFn>("GetControlLibraryInfo")();
        ASSERT_EQ(info->moduleTypeCount, c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) EXPECT_EQ(info->moduleTypes[i], c.types[i]);
        ASSERT_EQ(info->classCount, 1u);
        EXPECT_STREQ(info->classes[0].clsid, c.clsid);
        EXPECT_STREQ(info->classes[0].progId, c.progId);
        EXPECT_STREQ(info->classes[0].className, c.className);
        EXPECT_EQ(controls_test::MapBlock(library->SymbolAs<CreationMapFn>("GetPNPCreationMap")()),
                  c.map);
        EXPECT_EQ(controls_test::MapBlock(library->SymbolAs<CreationMapFn>("GetPNPCreationMap2")()),
                  c.map2);
        // A missing export comes back as nullptr, so this asserts that the library does not export
        // a warning map at all.
        EXPECT_EQ(library->SymbolAs<CreationWarningMapFn>("GetPNPCreationWarningMap"), nullptr);
    }
}

TEST_F(LedCtrlTest, ScreenshotOfTheDisplays) {
    controls_test::CBackground window;
    // Five displays 52 pixels apart, starting at x 10, need 5 * 52 + 10 = 270 pixels.
    window.resize(5 * 52 + 10, 80);
    // NUM310 in mode 0, its clock, mode 1 with the bullet; QDSP310 with an F
    // line and its mark; a display not found.
    const platform::ModuleStatusWords clock =
        Words({0, 0, 0, 0, 0, 1, 4, 3, 5, 0, 0, 0xF0, 0, 0, 0, 1});
    const platform::ModuleStatusWords fLine =
        Words({0, 0, 0, 0, 0, 2, 4, 5, 6, 0x46, 2, 1, 0, 8, 1, 1});
    struct Shot {
        bool tank;
        int state;
        platform::ModuleStatusWords words;
    };
    const Shot shots[] = {{false, controls::POLL_CHANGED, kMode0},
                          {false, controls::POLL_CHANGED, clock},
                          {false, controls::POLL_CHANGED, kMode1},
                          {true, controls::POLL_CHANGED, fLine},
                          {false, controls::POLL_NOT_FOUND, kNone}};
    for (size_t i = 0; i < std::size(shots); ++i) {
        // Each display is a child of the window, which owns and deletes it.
        led::CLedCtrl* c = shots[i].tank
                               ? static_cast<led::CLedCtrl*>(new led::CQDSP310Ctrl(&window))
                               : new led::CNum310Ctrl(&window);
        // NUM310 displays count up from 0x4000 and QDSP310 displays from 0x6000, offset by the
        // slot: the fourth slot, i = 3, gets 0x6003.
        c->SetAddress((shots[i].tank ? 0x6000 : 0x4000) + static_cast<int32_t>(i));
        c->move(10 + 52 * static_cast<int>(i), 10);
        c->OnStatusMessage(shots[i].state, shots[i].words);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The screenshot fails if the grab is blank, if a text leaves its control or its dialog
    // widget, or if the file cannot be written.
    EXPECT_TRUE(
        controls_test::CheckedScreenshot(window, controls_test::ScreenshotFolder(), "control_led"));
}

}  // namespace
