// The base control's shared operations: the class-record state, pictures with
// a key colour and the clicks they let through, tooltips, the context menu's
// commands, fonts and the texts' ink, colours, the tank-colour registry and
// the checked lookup of a dialog's widgets.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/framework/colorref.h"
#include "controls/framework/control_drawing.h"
#include "controls/framework/dialog_controls.h"
#include "controls/framework/module_ctrl_base.h"
#include "controls/framework/tank_colours.h"
#include "platform/archive/archive.h"
#include "platform/archive/byte_stream.h"
#include "platform/log/log_hook.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/framework_test_support.h"

namespace {

using controls::MenuEntry;

// A control without settings of its own, as most libraries have, that shows
// a picture: magenta (its key) with a blue square in the middle.
class CPictureCtrl : public controls::CModuleCtrlBase {
public:
    // Builds a 40 x 60 picture filled with the key colour, magenta, with a blue square over x and
    // y 10 to 29, so (20, 20) is opaque and corners such as (0, 0) and (39, 59) are key pixels;
    // SetUpToolTips gets the picture's size, which the tooltip test finds fixed as the control's
    // size.
    explicit CPictureCtrl(QWidget* parent = nullptr) : CModuleCtrlBase(parent) {
        picture_ = QImage(40, 60, QImage::Format_RGB32);
        picture_.fill(QColor(255, 0, 255));
        QPainter(&picture_).fillRect(10, 10, 20, 20, Qt::blue);
        SetUpToolTips(QSize(40, 60));
    }
    // Writes only the class record under this name; the first test pins the bytes Store gets from
    // it.
    void Serialize(platform::CArchive& archive) override {
        SerializeClassRecord(archive, "CQA410Ctrl");
    }
    const QImage* CurrentBitmap() const override { return &picture_; }
    QString ToolTipText() const override { return "Printer module & its tanks"; }
    // Separators carry id 0, and the entry built with false is disabled; the ChangeAddress and
    // Reboot kinds are run by the framework, so the menu test sees only 101 reach OnCommand.
    std::vector<MenuEntry> ContextMenuEntries() override {
        using K = MenuEntry::Kind;
        return {{K::Command, 101, "Transactions"},
                MenuEntry::Separator(),
                {K::Command, 105, "Disabled", false},
                {K::ChangeAddress, 102, "Change Address"},
                MenuEntry::Separator(),
                {K::Reboot, 110, "Reboot Module"}};
    }
    // Receives only the ids that RunMenuCommand routes to the control, in order, so the test can
    // compare the whole list.
    void OnCommand(int id) override { commands.push_back(id); }
    // Only the Change Address dialog is given: the menu test finds the opened dialog named
    // "id215".
    controls::FrameworkDialogs DialogSpec() const override {
        controls::FrameworkDialogs d;
        d.changeAddress = {215, 0x2000, 0x2999};
        return d;
    }
    std::vector<int> commands;

private:
    QImage picture_;
};

using controls_test::CHost;

// Store and Load both go through SerializeWrap and differ only in the archive's mode; Store closes
// the archive before it returns the stream's bytes.
std::vector<uint8_t> Store(controls::CModuleCtrlBase& c) {
    platform::MemoryStream stream;
    platform::CArchive archive(stream, platform::CArchive::store);
    c.SerializeWrap(archive);
    archive.Close();
    return stream.Data();
}

// The bytes are moved into the stream, so each case's vector is copied at the call and left intact
// for the caller.
void Load(controls::CModuleCtrlBase& c, std::vector<uint8_t> bytes) {
    platform::MemoryStream stream(std::move(bytes));
    platform::CArchive archive(stream, platform::CArchive::load);
    c.SerializeWrap(archive);
}

class ControlBaseTest : public ::testing::Test {
protected:
    // A Qt application must exist before any widget or QImage painting in these tests; ini_ gives
    // each test its own INI folder, where no password is stored until a test sets one.
    void SetUp() override { support_test::EnsureQtApplication(); }
    controls_test::CIniFolder ini_;
};

TEST_F(ControlBaseTest, TheStateIsTheClassRecordAndOthersAreIgnored) {
    CPictureCtrl c;
    const std::vector<uint8_t> record{0xFF, 0xFF, 0x00, 0x00, 0x0A, 0x00, 'C', 'Q',
                                      'A',  '4',  '1',  '0',  'C',  't',  'r', 'l'};
    // The whole stored state is these 16 bytes; nothing after the class name is written.
    EXPECT_EQ(Store(c), record);  // 16 bytes
    // The address is set before any load, so a load that reset or read state would show up as a
    // changed address.
    c.SetAddress(0x2001);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // Differs from the control's own record in its third byte only, yet loading must still
    // succeed.
    std::vector<uint8_t> otherSchema = record;
    otherSchema[2] = 7;
    const Case cases[] = {
        {"its own", record},
        {"any schema", otherSchema},
        {"another class",
         {0xFF, 0xFF, 0x00, 0x00, 0x09, 0x00, 'C', 'T', 'e', 's', 't', 'C', 't', 'r', 'l'}},
        {"cut short", std::vector<uint8_t>(record.begin(), record.begin() + 9)},
        {"empty", {}},
        {"a reference to nothing", {0x01, 0x80}},
    };
    // Every case, including a foreign class, a record cut to 9 bytes, no bytes at all and a
    // two-byte reference, must load without throwing and leave 0x2001 in place.
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        EXPECT_NO_THROW(Load(c, cs.bytes));
        EXPECT_EQ(c.Address(), 0x2001);
    }
}

TEST_F(ControlBaseTest, KeyColouredPixelsAreTransparentToDrawingAndToTheMouse) {
    CPictureCtrl c;
    const QImage& picture = *c.CurrentBitmap();
    QImage canvas(40, 60, QImage::Format_RGB32);
    canvas.fill(Qt::red);
    {
        QPainter p(&canvas);
        // Without a key argument magenta is the key, so (0, 0) keeps the canvas's red while (20,
        // 20) takes the square's blue.
        controls::DrawTransparentBitmap(p, picture, 0, 0);
    }
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(20, 20), QColor(Qt::blue));
    // An explicit key (a COLORREF): blue goes, magenta stays.
    canvas.fill(Qt::red);
    {
        QPainter p(&canvas);
        controls::DrawTransparentBitmap(p, picture, 0, 0, controls::RGB(0, 0, 255));
    }
    EXPECT_EQ(canvas.pixelColor(0, 0), QColor(255, 0, 255));
    EXPECT_EQ(canvas.pixelColor(20, 20), QColor(Qt::red));

    struct Case {
        QPoint at;
        int32_t mode;
        bool transparent;
    };
    // Mode 0 passes only key pixels; mode 1 passes the opaque (20, 20) too; (100, 1) lies outside
    // the 40-pixel width and counts as not transparent; (39, 59) checks the last pixel inside the
    // picture.
    const Case cases[] = {{{1, 1}, 0, true},
                          {{20, 20}, 0, false},
                          {{20, 20}, 1, true},
                          {{100, 1}, 0, false},  // outside the picture
                          {{39, 59}, 0, true}};
    for (const auto& cs : cases) {
        c.SetMode(cs.mode);
        EXPECT_EQ(c.HitTestBitmap(cs.at), cs.transparent) << cs.at.x() << "," << cs.at.y();
    }
}

TEST_F(ControlBaseTest, PressesOnTheKeyOrInEditModeReachTheHost) {
    CHost host;
    host.resize(100, 100);
    // The control sits at (10, 10) in the host, and the clicks below use the control's own
    // coordinates.
    auto* c = new CPictureCtrl(&host);
    c->move(10, 10);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Case {
        int32_t mode;
        QPoint at;
        int reachesHost;
    };
    // A click on blue in mode 0 stays in the control, a click on the key at (2, 2) reaches the
    // host, and in mode 1 even the blue square lets the press through.
    for (const Case& cs : {Case{0, {20, 20}, 0}, Case{0, {2, 2}, 1}, Case{1, {20, 20}, 1}}) {
        c->SetMode(cs.mode);
        // Reset before each click, so each case counts its own presses only.
        host.presses = 0;
        QTest::mouseClick(c, Qt::LeftButton, {}, cs.at);
        EXPECT_EQ(host.presses, cs.reachesHost) << cs.mode << " " << cs.at.x();
    }
}

TEST_F(ControlBaseTest, ToolTipsKeepTheSizeAndWrapAt100Pixels) {
    CPictureCtrl c;
    // The size is the picture's, and equal minimum and maximum sizes keep layouts from stretching
    // it.
    EXPECT_EQ(c.size(), QSize(40, 60));
    EXPECT_EQ(c.minimumSize(), c.maximumSize());
    // The text goes into a 100-pixel-wide table cell, and its ampersand is escaped to "&amp;".
    EXPECT_EQ(controls::CModuleCtrlBase::WrapToolTip(c.ToolTipText()),
              "<table width=\"100\"><tr><td>Printer module &amp; its tanks</td></tr></table>");
}

// The host's background behind the control is repainted in the top window,
// where the control stands in it and as far as it lies inside, wherever the
// layout put the item that holds the control.
TEST_F(ControlBaseTest, TheHostRepaintsBehindTheControlWhereverItStands) {
    class CPaintedHost : public QWidget {
    public:
        QRegion painted;

    protected:
        // Collects every region the host is asked to paint, so the test can compare the union with
        // the expected rectangle.
        void paintEvent(QPaintEvent* event) override { painted += event->region(); }
    };
    constexpr int kMax = std::numeric_limits<int>::max();
    CPaintedHost host;
    host.resize(200, 150);
    auto* item = new QWidget(&host);
    item->resize(50, 70);
    // The control is moved to (5, 5) inside the item, so its host position is the item's position
    // plus (5, 5).
    auto* c = new CPictureCtrl(item);  // 40 x 60
    c->move(5, 5);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    struct Case {
        const char* what;
        QPoint item;
        QRect repainted;
    };
    // Item at (180, 120) puts the control at (185, 125); the 200 x 150 host clips it to 15 x 25.
    // Item at (-30, -40) puts it at (-25, -35), ending at x 15 and y 25. At x 300 it starts beyond
    // the window. Near int's maximum, x + 5 + 40 would overflow, and nothing is repainted.
    const Case cases[] = {
        {"inside", {20, 10}, {25, 15, 40, 60}},
        {"across the right and bottom edges", {180, 120}, {185, 125, 15, 25}},
        {"across the left and top edges", {-30, -40}, {0, 0, 15, 25}},
        {"beyond the window", {300, 10}, {}},
        {"near the largest position", {kMax - 15, kMax - 15}, {}},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.what);
        item->move(cs.item);
        // Paints caused by the move are handled before painted is cleared, so they are not
        // counted.
        QApplication::processEvents();
        host.painted = QRegion();
        c->InvalidateInParent();
        // The region is checked right after the call with no event processing, so the repaint is
        // expected to happen within InvalidateInParent.
        EXPECT_EQ(host.painted, QRegion(cs.repainted));
    }
}

TEST_F(ControlBaseTest, MenuCommandsGoToTheControlOrTheFramework) {
    // Records message boxes instead of showing them, so a refused password can be checked without
    // a modal box.
    platform::MessageBoxRecorder boxes;
    CPictureCtrl c;
    c.SetAddress(0x2000);
    c.RunMenuCommand(101);
    // The disabled entry, an id not in the menu and a separator's id 0 are all dropped, so only
    // 101 reaches OnCommand.
    c.RunMenuCommand(105);  // disabled
    c.RunMenuCommand(999);  // not in the menu
    c.RunMenuCommand(0);    // a separator's id
    EXPECT_EQ(c.commands, std::vector<int>{101});
    // Change Address: no password stored, so the dialog opens at once with the library's range.
    std::string opened;
    // The handler runs when the next modal dialog opens; clicking "id2" ends the dialog so
    // RunMenuCommand returns.
    support_test::WhenModal([&](QWidget& dialog) {
        opened = dialog.objectName().toStdString() + " " +
                 controls_test::Edit(dialog, "id204")->text().toStdString();
        controls_test::Click(dialog, "id2");
    });
    c.RunMenuCommand(102);
    EXPECT_EQ(opened, "id215 2000");
    // Reboot Module: no login, even with a password.
    ini_.SetPassword("secret");
    support_test::WhenModal([&](QWidget& dialog) {
        opened = dialog.windowTitle().toStdString();
        controls_test::Click(dialog, "id2");
    });
    c.RunMenuCommand(110);
    EXPECT_EQ(opened, "Reboot module ?");
    // Change Address with the password refused: the box, and no dialog.
    support_test::WhenModal([&](QWidget& login) {
        QTest::keyClicks(controls_test::Edit(login, "id207"), "wrong");
        controls_test::Click(login, "id1");
    });
    c.RunMenuCommand(102);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"PasswordError !"});
    // The refused login leaves OnCommand's list as it was after the first calls.
    EXPECT_TRUE(c.commands == std::vector<int>{101});
}

// The log hook is a plain function with no context, so the capture target lives in this global; it
// is null outside the one test that sets it.
std::vector<std::string>* gPlatformLines = nullptr;
void CapturePlatformLog(char, const char* text) {
    if (gPlatformLines) gPlatformLines->push_back(text);
}

TEST_F(ControlBaseTest, FontsAreInPixelsAt96DpiInTheDesignFaceOrItsMetricTwin) {
    // Points become pixels at 96 dpi, that is times 4/3: 6 points give 8 pixels and 9 points give
    // 12.
    EXPECT_EQ(controls::ControlFont("Arial", 6).pixelSize(), 8);
    EXPECT_EQ(controls::ControlFont("Arial", 9).pixelSize(), 12);
    // Arial is drawn in itself where installed, else in Liberation Sans
    // (fonts-liberation), whose widths are Arial's; "Ariel" is taken for Arial.
    const QString arial =
        QFontDatabase::hasFamily("Arial") ? QString("Arial") : QString("Liberation Sans");
    for (const char* face : {"Arial", "arial", "Ariel"}) {
        EXPECT_EQ(controls::ControlFace(face), arial) << face;
        EXPECT_EQ(controls::ControlPixelFont(face, 9, QFont::Bold).family(), arial) << face;
    }
    // At 9 pixels bold "1/8100" is 28 pixels wide, as the layouts expect.
    EXPECT_LE(QFontMetricsF(controls::ControlPixelFont("Arial", 9, QFont::Bold))
                  .horizontalAdvance("1/8100"),
              28.0);
    // A face without twin: the system's sans-serif face, logged once.
    std::vector<std::string> lines;
    gPlatformLines = &lines;
    // The previous hook is restored right after the two calls, so only their log lines are
    // captured.
    const platform::LogHook previous = platform::SetLogHook(CapturePlatformLog);
    const QFont missing = controls::ControlFont("No Such Face Anywhere", 8, QFont::Bold);
    const QFont pixels = controls::ControlPixelFont("No Such Face Anywhere", 9, QFont::Bold);
    platform::SetLogHook(previous);
    gPlatformLines = nullptr;
    EXPECT_EQ(missing.family(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
    EXPECT_EQ(missing.weight(), QFont::Bold);
    // ControlPixelFont takes its size in pixels as given: 9 stays 9.
    EXPECT_EQ(pixels.pixelSize(), 9);
    EXPECT_EQ(pixels.family(), missing.family());
    EXPECT_EQ(pixels.weight(), QFont::Bold);
    // Both calls ask for the same missing face, yet exactly one line names it.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) {
                                return l.find("No Such Face Anywhere") != std::string::npos;
                            }),
              1)
        << testing::PrintToString(lines);
}

TEST_F(ControlBaseTest, TextsArePlacedByTheirCellAndTellTheirInkToAnObserver) {
    QImage canvas(60, 50, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    std::vector<std::pair<QString, QRectF>> seen;
    // The observer gets the painter, the text and its ink rectangle in the canvas's own pixels, as
    // the dark-pixel check below relies on.
    controls::SetTextObserver([&](const QPainter& painter, const QString& text, const QRectF& ink) {
        EXPECT_EQ(painter.device(), &canvas);
        seen.emplace_back(text, ink);
    });
    {
        QPainter p(&canvas);
        p.setFont(controls::ControlFont("Arial", 12));
        p.setPen(Qt::black);
        controls::DrawTextAt(p, 2, 10, "Ag");
        // A text of blanks is still reported, with an empty ink rectangle.
        controls::DrawTextAt(p, 2, 10, "  ");  // blanks: no ink
        // Turned to read upwards from (40, 45): the ink lies above and right of it.
        p.translate(40, 45);
        p.rotate(-90);
        controls::DrawTextAt(p, 0, 0, "12");
    }
    // Cleared with an empty function, so later drawing reports to no one.
    controls::SetTextObserver({});
    // A text placed by its cell's top-left corner: nothing above y.
    bool above = false, below = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 35; ++x)
            if (canvas.pixelColor(x, y) != QColor(Qt::white)) (y < 10 ? above : below) = true;
    EXPECT_FALSE(above);
    EXPECT_TRUE(below);
    ASSERT_EQ(seen.size(), 3u);
    const QRectF ag = seen[0].second;
    EXPECT_GE(ag.left(), 2);
    EXPECT_GE(ag.top(), 10);
    // A 12-point font is 16 pixels at 96 dpi; 5 more allow for the descender of "g".
    EXPECT_LE(ag.bottom(), 10 + 16 + 5);  // the "g" below the baseline
    EXPECT_GT(ag.width(), 10);
    EXPECT_TRUE(seen[1].second.isEmpty());
    const QRectF up = seen[2].second;
    EXPECT_EQ(seen[2].first, "12");
    // After translate(40, 45) and rotate(-90) the text reads upwards, so its ink lies right of x
    // 40 and above y 45 and is taller than wide.
    EXPECT_GE(up.left(), 40);
    EXPECT_LE(up.bottom(), 45);
    EXPECT_GT(up.height(), up.width());  // reading upwards
    // Every ink rectangle holds pixels of its text.
    for (const auto& [text, ink] : seen) {
        if (ink.isEmpty()) continue;
        int dark = 0;
        const QRect r = ink.toAlignedRect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (canvas.valid(x, y) && canvas.pixelColor(x, y).lightness() < 128) ++dark;
        EXPECT_GT(dark, 4) << text.toStdString();
    }
}

TEST_F(ControlBaseTest, ColoursAreColorrefs) {
    // A COLORREF holds red in the low byte, then green, then blue: 0x11, 0x22, 0x33 give
    // 0x00332211.
    EXPECT_EQ(controls::RGB(0x11, 0x22, 0x33), 0x00332211u);
    EXPECT_EQ(controls::ColorFromRef(0x00332211), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(controls::RefFromColor(QColor(0x11, 0x22, 0x33)), 0x00332211u);
}

TEST_F(ControlBaseTest, TankColoursAreSharedByNameAcrossThreads) {
    // The name is the address in hexadecimal and the tank in decimal: (0x2999, 12) give
    // "HW_QA2999TANK12FGCOLOR".
    EXPECT_EQ(controls::TankColourName(0x2000, 1), "HW_QA2000TANK1FGCOLOR");
    EXPECT_EQ(controls::TankColourName(0x2999, 12), "HW_QA2999TANK12FGCOLOR");
    EXPECT_FALSE(controls::FindTankColour(0x2999, 77));
    // Set on another thread and read on this one after join, so the registry must be shared
    // between threads.
    std::thread writer([] { controls::SetTankColour(0x2999, 77, controls::RGB(0xFF, 0x80, 0)); });
    writer.join();
    // RGB(0xFF, 0x80, 0) is 0x0080FF as a COLORREF, and its text is written in that hexadecimal
    // form.
    EXPECT_EQ(controls::TankColourText("HW_QA2999TANK77FGCOLOR"), "0x0080FF");
    EXPECT_EQ(controls::FindTankColour(0x2999, 77), 0x0080FFu);
    // Taken back, the colour is gone for every reader, and taking it twice is harmless.
    controls::RemoveTankColour(0x2999, 77);
    controls::RemoveTankColour(0x2999, 77);
    EXPECT_FALSE(controls::FindTankColour(0x2999, 77));
    EXPECT_FALSE(controls::TankColourText("HW_QA2999TANK77FGCOLOR"));
    struct Case {
        const char* text;
        uint32_t colour;
    };
    // Decimal and "0x" hexadecimal texts are both read; "blue" reads as 0, and leading zeros do
    // not change the value.
    for (const Case& cs : {Case{"255", 255}, Case{"0x10", 16}, Case{"blue", 0},
                           Case{"0x000000000000000000000000000FF", 255}}) {
        controls::SetTankColourText("HW_QA2000TANK3FGCOLOR", cs.text);
        EXPECT_EQ(controls::FindTankColour(0x2000, 3), cs.colour) << cs.text;
    }
    // Longer than the reader's 31 characters: as if none had been published.
    controls::SetTankColourText("HW_QA2000TANK3FGCOLOR", "0x00000000000000000000000000000FF");
    EXPECT_FALSE(controls::FindTankColour(0x2000, 3));
}

TEST(DialogControlDeathTest, AWidgetOfAnotherKindOrNoneStopsWithTheIdAndBothKinds) {
    support_test::EnsureQtApplication();
    QWidget dialog;
    auto* edit = new QLineEdit(&dialog);
    auto* box = new QCheckBox(&dialog);
    // Maps dialog ids to their widgets; 224 is absent from the map.
    const controls::DialogControls controls{{205, edit}, {230, box}};
    EXPECT_EQ(controls::DialogControl<QLineEdit>(controls, 205), edit);
    // A QCheckBox is a QAbstractButton, so asking for the base class finds it.
    EXPECT_EQ(controls::DialogControl<QAbstractButton>(controls, 230), box);
    // The threadsafe style runs each death statement in a freshly started process, which avoids
    // forking a process that already runs Qt's threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(controls::DialogControl<QLineEdit>(controls, 230),
                 "Dialog control 230 is not a QLineEdit but QCheckBox");
    // An id missing from the map stops the program too, with "no control" in place of the widget's
    // class.
    EXPECT_DEATH(controls::DialogControl<QCheckBox>(controls, 224),
                 "Dialog control 224 is not a QCheckBox but no control");
}

}  // namespace
