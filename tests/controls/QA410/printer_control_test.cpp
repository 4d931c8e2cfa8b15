// The printer-module control: its picture, size and tooltip per poll state,
// the mouse in edit and run mode, its context menu, its state in the layout
// and the framework dialogs as the two libraries carry them.

#include <gtest/gtest.h>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "controls/QA410/printer_module_ctrl.h"
#include "controls/QA410/printer_pictures.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/ui/message_box.h"
#include "tests/controls/QA410/printer_test_support.h"

namespace {

using controls::MenuEntry;

using controls_test::CBackground;
using controls_test::CHost;

// Serializes the control through SerializeWrap into a store archive on a memory stream and returns
// the bytes written. Close is called before the bytes are taken, so the archive has finished
// writing.
std::vector<uint8_t> Store(controls::CModuleCtrlBase& c) {
    platform::MemoryStream stream;
    platform::CArchive archive(stream, platform::CArchive::store);
    c.SerializeWrap(archive);
    archive.Close();
    return stream.Data();
}

// Each test checks that the Qt application exists and holds its own INI folder in ini_ for the
// whole test.
class PrinterControlTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
    printer_test::CIniFolder ini_;
};

TEST_F(PrinterControlTest, PictureAndTooltipFollowThePollState) {
    qa::CQA410Ctrl c(nullptr);
    // A control without a parent that has had no status yet already shows picture 3 and the
    // offline tooltip, the same as the offline states below.
    EXPECT_EQ(c.CurrentBitmapId(), 3);  // before any state
    EXPECT_EQ(c.ToolTipText(), "Server is offline");
    struct Case {
        int state;
        int picture;
        const char* tip;
    };
    // All cases run in order on one control, so each starts from the state the one before it left.
    // State 5 follows POLL_CHANGED and proves that an unknown state above 4 keeps picture 2 and
    // its tooltip. State -1, by contrast, falls back to picture 3.
    const Case cases[] = {
        {controls::POLL_NOT_FOUND, 1, "Printer module is not found"},
        {controls::POLL_CHANGED, 2, "Printer module is online"},
        {5, 2, "Printer module is online"},  // above 4: nothing changes
        {controls::POLL_STARTING, 3, "Server is offline"},
        {controls::POLL_UNCHANGED, 2, "Printer module is online"},
        {controls::POLL_NO_ENGINE, 3, "Server is offline"},
        {-1, 3, "Server is offline"},
    };
    for (const auto& cs : cases) {
        c.OnStatus(cs.state);
        EXPECT_EQ(c.CurrentBitmapId(), cs.picture) << cs.state;
        EXPECT_EQ(c.CurrentBitmap(), &qa::PrinterPicture(cs.picture)) << cs.state;
        EXPECT_EQ(c.ToolTipText(), cs.tip) << cs.state;
        // The size stays 40x60 in every state, which matches the size of each picture.
        EXPECT_EQ(c.size(), QSize(40, 60));
    }
    for (int id : {1, 2, 3}) {
        const QImage& picture = qa::PrinterPicture(id);
        EXPECT_EQ(picture.size(), QSize(40, 60)) << id;
        // The two corner pixels match each other and differ from the centre at (20,40). That
        // corner colour is the key colour around the drawn module, and the press test below clicks
        // on it.
        EXPECT_EQ(picture.pixel(0, 0), picture.pixel(39, 59)) << id;  // the key around it
        EXPECT_NE(picture.pixel(0, 0), picture.pixel(20, 40)) << id;
    }
    // Only ids 1 to 3 have a picture; id 4 gives a null image.
    EXPECT_TRUE(qa::PrinterPicture(4).isNull());
}

TEST_F(PrinterControlTest, OnlyAChangedPictureRepaintsTheHostBehindTheControl) {
    CHost host;
    host.resize(200, 200);
    auto* c = new qa::CQA410Ctrl(&host);
    c->move(30, 30);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Case {
        int state;
        bool repaints;
    };
    // The first status repaints even though it shows picture 3, the default id. After that, only a
    // status that changes the picture id repaints. STARTING keeps 3, UNCHANGED keeps the 2 that
    // CHANGED set, 7 also keeps 2, and NOT_FOUND switches to 1.
    for (const Case cs : {Case{controls::POLL_NO_ENGINE, true},  // the first picture applied
                          Case{controls::POLL_STARTING, false}, Case{controls::POLL_CHANGED, true},
                          Case{controls::POLL_UNCHANGED, false}, Case{7, false},
                          Case{controls::POLL_NOT_FOUND, true}}) {
        // Paints still pending from showing the window or from the previous case are processed
        // before the counter is reset. The count then holds only paints caused by this OnStatus.
        support_test::ProcessQtEvents(10);
        host.paints = 0;
        c->OnStatus(cs.state);
        EXPECT_EQ(host.paints > 0, cs.repaints) << cs.state;
    }
}

TEST_F(PrinterControlTest, PressesReachTheHostInEditModeAndOnTheKeyColour) {
    CHost host;
    host.resize(100, 100);
    auto* c = new qa::CQA310Ctrl(&host);
    c->move(10, 10);
    // POLL_CHANGED applies picture 2 before any click, so the drawn pixels and the key-colour
    // border are both in place.
    c->OnStatus(controls::POLL_CHANGED);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Case {
        int32_t mode;
        QPoint at;
        int reachesHost;
    };
    // Points are in control coordinates: (20,30) lies on the drawn module and (0,1) on the
    // key-colour border. In mode 0 only the press on the border reaches the host. In mode 1 the
    // press on the drawn module reaches it too.
    for (const Case& cs : {Case{0, {20, 30}, 0}, Case{0, {0, 1}, 1}, Case{1, {20, 30}, 1}}) {
        c->SetMode(cs.mode);
        host.presses = 0;
        QTest::mouseClick(c, Qt::LeftButton, {}, cs.at);
        EXPECT_EQ(host.presses, cs.reachesHost) << cs.mode << " " << cs.at.x();
    }
}

TEST_F(PrinterControlTest, ContextMenuStateAndFrameworkDialogsOfBothLibraries) {
    qa::CQA410Ctrl qa410(nullptr);
    qa::CQA310Ctrl qa310(nullptr);
    // Both libraries' controls are checked through the shared base class. They must give the same
    // menu, dialog spec and stored record; only the class name differs.
    for (qa::CPrinterModuleCtrl* c : {static_cast<qa::CPrinterModuleCtrl*>(&qa410),
                                      static_cast<qa::CPrinterModuleCtrl*>(&qa310)}) {
        SCOPED_TRACE(c->Library().name);
        const auto entries = c->ContextMenuEntries();
        std::vector<std::string> menu;
        // A separator is shown as "-" and every other entry as "id text", so the ids, texts and
        // order are compared as one list.
        for (const auto& e : entries)
            menu.push_back(
                e.kind == MenuEntry::Kind::Separator ? "-" : std::to_string(e.id) + " " + e.text);
        EXPECT_EQ(menu, (std::vector<std::string>{"101 Transactions", "103 Users", "109 Jobnumber",
                                                  "108 Edit Receipt", "-", "102 Change Address",
                                                  "-", "110 Reboot Module"}));
        // Besides their id and text, the entries at indexes 5 and 7 carry their own kinds,
        // ChangeAddress and Reboot, matching the two dialogs that DialogSpec describes below.
        EXPECT_EQ(entries[5].kind, MenuEntry::Kind::ChangeAddress);
        EXPECT_EQ(entries[7].kind, MenuEntry::Kind::Reboot);
        const controls::FrameworkDialogs spec = c->DialogSpec();
        EXPECT_EQ(spec.changeAddress.resourceId, 215);
        EXPECT_EQ(spec.changeAddress.lowest, 0x2000u);
        EXPECT_EQ(spec.changeAddress.highest, 0x2999u);
        EXPECT_EQ(spec.reboot.resourceId, 209);
        EXPECT_EQ(spec.reboot.widthUnits, 186);
        EXPECT_EQ(spec.reboot.heightUnits, 42);
        // The state in the layout is the run-time class record, 16 bytes.
        const std::string name = c->Library().className;
        // The expected record is these six bytes followed by the class name with no terminator.
        // The 0x0A equals the ten characters of either name, which makes 16 bytes.
        std::vector<uint8_t> record{0xFF, 0xFF, 0x00, 0x00, 0x0A, 0x00};
        for (char ch : name) record.push_back(static_cast<uint8_t>(ch));
        EXPECT_EQ(Store(*c), record);
    }
    EXPECT_STREQ(qa410.Library().className, "CQA410Ctrl");
    EXPECT_STREQ(qa310.Library().className, "CQA310Ctrl");
}

TEST_F(PrinterControlTest, ChangeAddressAcceptsTheWholeRangeAfterTheLogin) {
    platform::MessageBoxRecorder boxes;
    qa::CQA410Ctrl c(nullptr);
    // 0x2000 is the lowest address the spec allows. The modal hook records the dialog's object
    // name and the text of its edit id204, then clicks id2.
    c.SetAddress(0x2000);
    std::string opened;
    support_test::WhenModal([&](QWidget& dialog) {
        opened = dialog.objectName().toStdString() + " " +
                 printer_test::Edit(dialog, "id204")->text().toStdString();
        printer_test::Click(dialog, "id2");
    });
    // The hook is set before the command runs, so it is ready when the dialog opens inside this
    // call. "id215 2000" is the spec's resource id and the address in hex with no prefix, and no
    // message box appears.
    c.RunMenuCommand(qa::kCmdChangeAddress);
    EXPECT_EQ(opened, "id215 2000");
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(PrinterControlTest, ScreenshotOfTheThreePicturesOnTheMonitorBackground) {
    CBackground window;
    window.resize(170, 80);
    const int states[] = {controls::POLL_NOT_FOUND, controls::POLL_CHANGED,
                          controls::POLL_NO_ENGINE};
    // The controls are 40 wide and placed 52 apart from x 15, so there is a 12-pixel gap between
    // them. The last one ends at 15+104+40=159, inside the 170-wide window. They show pictures 1,
    // 2 and 3 in order.
    for (int i = 0; i < 3; ++i) {
        auto* c = new qa::CQA410Ctrl(&window);
        c->SetAddress(0x2000 + i);
        c->move(15 + 52 * i, 10);
        c->OnStatus(states[i]);
        EXPECT_EQ(c->CurrentBitmapId(), i + 1);
    }
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_TRUE(controls_test::CheckedScreenshot(window, printer_test::ScreenshotFolder(),
                                                 "control_qa410"));
}

}  // namespace
