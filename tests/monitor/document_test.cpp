// The layout document: a new layout, the automatic layout of plug-and-play,
// the keys, align and grid, the background's placement and picture, and the
// Module Selector's picks.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "brand/brand.h"
#include "monitor/auto_layout.h"
#include "monitor/go_ocx.h"
#include "monitor/module_selector_bar.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "platform/ui/message_box.h"
#include "tests/controls/framework/framework_test_support.h"
#include "tests/fixtures/test_files.h"
#include "tests/monitor/monitor_test_support.h"
#include "tests/monitor/worked_layout.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/qt_test_application.h"

namespace {

using monitor::CGoOcx;
using monitor::CVistra2Doc;
using monitor::LayoutRecord;
using monitor_test::HeardHint;

// The one class id string that every item and record in these tests is made with.
constexpr char kClsid[] = "{7E57C7A1-1D2B-4C3D-9E4F-A5B6C7D8E9F0}";

// Fields are address, module, class id, point and type; the type is "C" followed by the address,
// so each record is told apart by its address.
LayoutRecord Record(const std::string& address, const std::string& point = "0") {
    return {address, "T", kClsid, point, "C" + address};
}

TEST(AutoLayout, RowsBreakOnTheTopDigitOfTheAddressAndAtTheScreensEdge) {
    using Points = std::vector<QPoint>;
    const QSize control(40, 40);  // item windows 50 x 50
    // Item windows are 10 pixels taller than their controls: rows step by 45 in x, and the next
    // row starts 5 below the tallest item so far, as in 5 + 110 = 115 for a 100-high control.
    struct Case {
        const char* what;
        std::vector<LayoutRecord> records;
        std::vector<QSize> sizes;
        int screen;
        // At screen 200 the fourth item at x 140 ends at 190, within 196; a fifth at 185 would end
        // at 235, so it starts a new row.
        Points expected;
    } cases[] = {
        {"a new top digit",
         {Record("1001"), Record("1002"), Record("2001")},
         {control, control, control},
         1000,
         {{5, 5}, {50, 5}, {5, 55}}},
        {"after a service's records no break",
         {Record("1001"), Record("0"), Record("0"), Record("2001")},
         {control, control, control, control},
         1000,
         {{5, 5}, {5, 55}, {50, 55}, {95, 55}}},
        {"the screen's edge: x + 50 beyond 98 %",
         {Record("1001"), Record("1002"), Record("1003"), Record("1004"), Record("1005")},
         {control, control, control, control, control},
         200,
         {{5, 5}, {50, 5}, {95, 5}, {140, 5}, {5, 55}}},
        {"an item without control has no height",
         {Record("1001"), Record("2001"), Record("3001")},
         {QSize(0, 0), QSize(0, 0), control},
         1000,
         {{5, 5}, {5, 15}, {5, 25}}},
        {"a lower item before decides the next row",
         {Record("1001"), Record("1002"), Record("2001")},
         {QSize(40, 100), control, control},
         1000,
         {{5, 5}, {50, 5}, {5, 115}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(monitor::AutoLayoutPositions(c.records, c.sizes, c.screen), c.expected);
    }
    // Points are read with C-style prefixes, so 0x1A is 26 and 010 is octal 8, while addresses are
    // always hexadecimal: 8000 gives 0x8000.
    EXPECT_EQ(monitor::RecordPoint(Record("1", "0x1A")), 26u);
    EXPECT_EQ(monitor::RecordPoint(Record("1", "010")), 8u);
    EXPECT_EQ(monitor::RecordPoint(Record("1", "12")), 12u);
    EXPECT_EQ(monitor::RecordAddress(Record("8000")), 0x8000u);
}

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        support_test::EnsureQtApplication();
        Start(false, false);
    }
    void TearDown() override {
        other_.reset();
        canvas_.reset();
        doc_.reset();
    }
    // The views are built on the document and the document on the app, so all three are released
    // in reverse order before a new app replaces the old one. The fixed screen width of 1000 keeps
    // the automatic layout independent of the real screen.
    void Start(bool edit, bool pnp, std::vector<LayoutRecord> records = {}) {
        other_.reset();
        canvas_.reset();
        doc_.reset();
        app_ = monitor_test::MakeMonitor(folder_, edit, pnp, std::move(records));
        doc_ = std::make_unique<CVistra2Doc>(*app_);
        doc_->SetScreenWidth([] { return 1000; });
        canvas_ = std::make_unique<monitor_test::CTestCanvas>(*doc_);
        other_ = std::make_unique<monitor_test::CRecordingView>(*doc_);
    }
    CGoOcx* Add(int x, int y) {
        CGoOcx* item =
            doc_->AppendItem(std::make_unique<CGoOcx>("T", "C", kClsid, x, y, 0x1000, 0, ""));
        doc_->UpdateAllViews(nullptr, monitor::HINT_ADD_ITEM, item);
        return item;
    }

    // Declared before folder_, so it is built first and destroyed last, after the folder.
    monitor_test::CKeepCurrentFolder keep_;
    monitor_test::CMonitorFolder folder_;
    std::unique_ptr<monitor::MonitorApp> app_;
    std::unique_ptr<CVistra2Doc> doc_;
    std::unique_ptr<monitor_test::CTestCanvas> canvas_;
    std::unique_ptr<monitor_test::CRecordingView> other_;
};

TEST_F(DocumentTest, ANewPlainLayoutIsTheTiledBrandPictureOnFourHundredSquareWithoutItems) {
    // The item added before the new layout shows that OnNewDocument drops the old items; the spy
    // is made afterwards so it counts only the new layout's signal.
    Add(5, 5);
    QSignalSpy snap(doc_.get(), &CVistra2Doc::snapToGridChanged);
    ASSERT_TRUE(doc_->OnNewDocument());
    EXPECT_EQ(doc_->Width(), 400);
    EXPECT_EQ(doc_->Height(), 400);
    EXPECT_EQ(doc_->BackgroundMode(), monitor::BACKGROUND_TILE);
    EXPECT_EQ(doc_->Grid(), 1u);
    EXPECT_TRUE(doc_->Items().empty());
    EXPECT_FALSE(doc_->IsModified());
    EXPECT_EQ(doc_->InsertPoint(), QPoint(5, 5));
    CDib brand;
    BrandGetDefaultVistraBackground(&brand);
    EXPECT_EQ(doc_->Background().GetDimensions(), brand.GetDimensions());
    ASSERT_EQ(snap.count(), 1);
    EXPECT_FALSE(snap.at(0).at(0).toBool());
    // The views heard of the new layout first, and of the fit last.
    ASSERT_GE(other_->heard.size(), 2u);
    // The second-to-last hint is checked rather than the first because the views may have heard
    // other hints before, such as the item added above.
    EXPECT_EQ(other_->heard[other_->heard.size() - 2].hint, monitor::HINT_NEW);
    EXPECT_EQ(other_->heard.back().hint, monitor::HINT_FIT);
    // Making the new layout leaves the process in the monitor's folder.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder_.Path()));

    // In edit mode a new layout gets grid 5 instead of 1.
    Start(true, false);
    doc_->OnNewDocument();
    EXPECT_EQ(doc_->Grid(), 5u);
}

// Traced through the automatic layout: 1001 and 1002 share a row at x 5 and 50, 2001 has a new top
// digit and starts a row at y 55, and the address 0 record starts another at y 105.
TEST_F(DocumentTest, PlugAndPlayLaysOutTheScansRecordsInRows) {
    Start(false, true,
          {{"1001", "KVNX310", kClsid, "1", "Reel1"},
           {"1002", "KVNX310", kClsid, "0x2", "Reel2"},
           {"2001", "QA410", kClsid, "0", "Base"},
           {"0", "Hubro", kClsid, "12", "Tank12"}});
    doc_->OnNewDocument();
    ASSERT_EQ(doc_->Items().size(), 4u);
    const std::vector<QPoint> expected{{5, 5}, {50, 5}, {5, 55}, {5, 105}};
    for (size_t i = 0; i < 4; ++i) {
        const monitor::ItemRecord& r = doc_->Items()[i]->Record();
        EXPECT_EQ(QPoint(r.x, r.y), expected[i]) << i;
        EXPECT_EQ(doc_->Items()[i]->pos(), expected[i]) << i;
    }
    const monitor::ItemRecord& reel = doc_->Items()[1]->Record();
    EXPECT_EQ(reel.module, "KVNX310");
    EXPECT_EQ(reel.type, "Reel2");
    // The address string 1002 is read as hexadecimal and the point 0x2 as 2; no server is set for
    // scanned records.
    EXPECT_EQ(reel.address, 0x1002u);
    EXPECT_EQ(reel.point, 2u);
    EXPECT_EQ(reel.server, "");
    EXPECT_EQ(doc_->Items()[3]->Record().address, 0u);
    EXPECT_FALSE(doc_->IsModified());
}

TEST_F(DocumentTest, ArrowKeysMoveTheSelectionOnTheGridAndDeleteRemovesIt) {
    Start(true, false);
    doc_->OnNewDocument();
    // Nothing selected: every key is consumed and nothing changes.
    for (int key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down, Qt::Key_A})
        EXPECT_EQ(doc_->OnKeyCommand(key), 1);
    EXPECT_FALSE(doc_->IsModified());

    // a starts off the grid at (7, 12): each arrow moves it to the next multiple of 5 that way, so
    // Right gives 10 and Left from 10 gives 5.
    CGoOcx* a = Add(7, 12);
    CGoOcx* b = Add(60, 5);
    doc_->Selection() = {a, b};
    other_->heard.clear();
    struct Case {
        int key;
        QPoint a;
    } cases[] = {{Qt::Key_Right, {10, 12}},
                 {Qt::Key_Down, {10, 15}},
                 {Qt::Key_Left, {5, 15}},
                 {Qt::Key_Up, {5, 10}}};
    // b starts on the grid, so its four moves of 5 cancel out and it ends at (60, 5).
    for (const Case& c : cases) {
        EXPECT_EQ(doc_->OnKeyCommand(c.key), 1);
        EXPECT_EQ(QPoint(a->X(), a->Y()), c.a) << c.key;
        EXPECT_EQ(a->pos(), c.a);
    }
    EXPECT_EQ(QPoint(b->X(), b->Y()), QPoint(60, 5));
    EXPECT_TRUE(doc_->IsModified());
    // Each of the four keys moved a, so the other view heard exactly four moves of a.
    EXPECT_EQ(std::count(other_->heard.begin(), other_->heard.end(),
                         HeardHint{monitor::HINT_MOVE_ITEM, a}),
              4);
    // At the edge of what a window coordinate takes the selection stops.
    a->SetPosition(-32768, 32765);
    doc_->OnKeyCommand(Qt::Key_Left);
    doc_->OnKeyCommand(Qt::Key_Down);
    EXPECT_EQ(QPoint(a->X(), a->Y()), QPoint(-32768, 32767));

    other_->heard.clear();
    // Delete removes the whole selection, and the views hear one removal per item in selection
    // order.
    EXPECT_EQ(doc_->OnKeyCommand(Qt::Key_Delete), 1);
    EXPECT_TRUE(doc_->Items().empty());
    EXPECT_TRUE(doc_->Selection().empty());
    EXPECT_EQ(other_->heard, (std::vector<HeardHint>{{monitor::HINT_REMOVE_ITEM, a},
                                                     {monitor::HINT_REMOVE_ITEM, b}}));
}

TEST_F(DocumentTest, AlignTakesTheFirstSelectedAndTheGridToggles) {
    CGoOcx* a = Add(20, 30);
    CGoOcx* b = Add(70, 45);
    CGoOcx* c = Add(120, 60);
    // b is listed first, so a and c take b's x of 70 and then its y of 45, while b itself stays
    // put.
    doc_->Selection() = {b, a, c};
    doc_->OnAlignLeft();
    EXPECT_EQ(a->X(), 70);
    EXPECT_EQ(c->X(), 70);
    EXPECT_EQ(c->pos(), QPoint(70, 60));
    EXPECT_TRUE(doc_->IsModified());
    doc_->OnAlignTop();
    EXPECT_EQ(a->Y(), 45);
    EXPECT_EQ(c->Y(), 45);
    EXPECT_EQ(b->pos(), QPoint(70, 45));

    QSignalSpy snap(doc_.get(), &CVistra2Doc::snapToGridChanged);
    // Outside edit mode the grid starts at 1, so the first toggle sets 5 and signals true and the
    // second sets 1 and signals false.
    doc_->OnSnapToGrid();
    EXPECT_EQ(doc_->Grid(), 5u);
    doc_->OnSnapToGrid();
    EXPECT_EQ(doc_->Grid(), 1u);
    ASSERT_EQ(snap.count(), 2);
    EXPECT_TRUE(snap.at(0).at(0).toBool());
    EXPECT_FALSE(snap.at(1).at(0).toBool());
    EXPECT_EQ(other_->heard.back().hint, monitor::HINT_REDRAW);
}

TEST_F(DocumentTest, ThePlacementDialogChangesTheModeOnlyWithOk) {
    doc_->OnNewDocument();
    // The radio button named id1002 is checked at first, matching the tile mode; choosing id1004
    // and then the button named id2 must leave the mode and the modified flag alone.
    support_test::WhenModal([](QWidget& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Properties");
        EXPECT_TRUE(dialog.findChild<QRadioButton*>("id1002")->isChecked());
        dialog.findChild<QRadioButton*>("id1004")->setChecked(true);
        dialog.findChild<QPushButton*>("id2")->click();
    });
    doc_->OnBackgroundProperties(nullptr);
    EXPECT_EQ(doc_->BackgroundMode(), monitor::BACKGROUND_TILE);
    EXPECT_FALSE(doc_->IsModified());

    // Here id1003 is chosen and the button named id1 closes the dialog, so the mode becomes
    // center.
    support_test::WhenModal([](QWidget& dialog) {
        dialog.findChild<QRadioButton*>("id1003")->setChecked(true);
        support_test::SaveScreenshot(dialog, controls_test::ScreenshotFolder(),
                                     "monitor_background_properties");
        dialog.findChild<QPushButton*>("id1")->click();
    });
    other_->heard.clear();
    doc_->OnBackgroundProperties(nullptr);
    EXPECT_EQ(doc_->BackgroundMode(), monitor::BACKGROUND_CENTER);
    EXPECT_TRUE(doc_->IsModified());
    // A mode change made through the dialog gives the views exactly one redraw hint and nothing
    // else.
    EXPECT_EQ(other_->heard, (std::vector<HeardHint>{{monitor::HINT_REDRAW, nullptr}}));
}

// Bytes that are not a bitmap give one message box and a false result, the brand picture stays,
// and saving the layout still succeeds afterwards.
TEST_F(DocumentTest, APictureThatCannotBeReadKeepsTheOldOneAndTheLayoutStillSaves) {
    doc_->OnNewDocument();
    const QSize brand = doc_->Background().GetDimensions();
    support_test::WriteFile(folder_.File("not.bmp"), "GIF89a, not a bitmap at all");
    platform::MessageBoxRecorder boxes;
    EXPECT_FALSE(doc_->ReadBackgroundImage(folder_.File("not.bmp")));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Invalid bitmap file"});
    EXPECT_EQ(doc_->Background().GetDimensions(), brand);
    EXPECT_TRUE(doc_->OnSaveDocument(folder_.File("saved.pxl")));

    // A good picture, chosen in the dialog: taken, the views redraw, not modified.
    const std::vector<uint8_t> picture = monitor_test::WorkedPicture();
    support_test::WriteFile(folder_.File("two.bmp"), std::string(picture.begin(), picture.end()));
    // The file dialog picks two.bmp and accept is called directly, so the picture is read without
    // the dialog waiting for a click.
    support_test::WhenModal([&](QWidget& dialog) {
        auto& files = static_cast<QFileDialog&>(dialog);
        EXPECT_EQ(files.windowTitle(), "Select Bitmap File");
        files.selectFile(QString::fromStdString(folder_.File("two.bmp")));
        QMetaObject::invokeMethod(&files, "accept", Qt::DirectConnection);
    });
    other_->heard.clear();
    doc_->OnSelectBackgroundImage(nullptr);
    // The worked picture is 2 by 2 pixels; taking it redraws the views but does not mark the
    // layout as modified, and the current folder stays the monitor folder.
    EXPECT_EQ(doc_->Background().GetDimensions(), QSize(2, 2));
    EXPECT_EQ(other_->heard, (std::vector<HeardHint>{{monitor::HINT_REDRAW, nullptr}}));
    EXPECT_FALSE(doc_->IsModified());
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder_.Path()));
}

TEST_F(DocumentTest, APickGoesToTheInsertPointWhichMovesOnUntilReset) {
    Start(true, false);
    doc_->OnNewDocument();
    // The pick's server, module, type, address and point go into the item's record unchanged.
    monitor::ModulePick pick{"Local Server", "QA410", "Tank1", kClsid, 0x2000, 1};
    doc_->OnAddSelectedModule(pick);
    doc_->OnAddSelectedModule(pick);
    ASSERT_EQ(doc_->Items().size(), 2u);
    const monitor::ItemRecord& first = doc_->Items()[0]->Record();
    EXPECT_EQ(QPoint(first.x, first.y), QPoint(5, 5));
    EXPECT_EQ(first.module, "QA410");
    EXPECT_EQ(first.type, "Tank1");
    EXPECT_EQ(first.address, 0x2000u);
    EXPECT_EQ(first.point, 1u);
    EXPECT_EQ(first.server, "Local Server");
    // The first pick lands at the insert point (5, 5) and the second 60 to the right at x 65,
    // leaving the insert point at x 125.
    EXPECT_EQ(doc_->Items()[1]->Record().x, 65);
    EXPECT_EQ(doc_->InsertPoint(), QPoint(125, 5));
    EXPECT_TRUE(doc_->Items()[1]->Hosted());
    EXPECT_TRUE(doc_->IsModified());
    doc_->OnResetInsertPoint();
    EXPECT_EQ(doc_->InsertPoint(), QPoint(5, 5));
}

// An item is made within what a window coordinate takes, whatever position it is given;
// picks from the Module Selector go 60 pixels to the right each, until the next would pass
// the highest position: then the insert point starts again at the top left.
TEST_F(DocumentTest, ItemsAreMadeWithinTheBoundsAndTheInsertPointStartsAgainAtTheTopLeft) {
    // An item's position is clamped to the 16-bit signed range when it is made, even from the
    // extremes of int32; values inside the range, negatives included, are kept.
    const struct {
        QPoint asked;
        QPoint made;
    } made[] = {
        {{40000, -40000}, {32767, -32768}},
        {{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()},
         {32767, -32768}},
        {{32767, -32768}, {32767, -32768}},
        {{-3, -4}, {-3, -4}},
    };
    for (const auto& m : made) {
        const CGoOcx item("T", "C", kClsid, m.asked.x(), m.asked.y(), 0x1000, 0, "");
        EXPECT_EQ(QPoint(item.X(), item.Y()), m.made) << m.asked.x() << "," << m.asked.y();
    }

    doc_->OnNewDocument();
    const monitor::ModulePick pick{"Local Server", "QA410", "Tank1", kClsid, 0x2000, 1};
    // Pick 547 would land at 5 + 547 x 60 = 32825, beyond 32767, so it goes back to (5, 5) and the
    // run starts again from there.
    for (int i = 0; i < 600; ++i) doc_->OnAddSelectedModule(pick);
    ASSERT_EQ(doc_->Items().size(), 600u);
    for (size_t i = 0; i < doc_->Items().size(); ++i) {
        const CGoOcx& item = *doc_->Items()[i];
        // 5 + 546 x 60 = 32765 is the last place before the start again.
        const int x = 5 + 60 * static_cast<int>(i <= 546 ? i : i - 547);
        ASSERT_EQ(QPoint(item.X(), item.Y()), QPoint(x, 5)) << i;
        ASSERT_EQ(item.pos(), QPoint(x, 5)) << i;
    }
    // Picks 547 to 599 are 53 items, so the insert point ends 53 steps of 60 from the left edge,
    // at x 3185.
    EXPECT_EQ(doc_->InsertPoint(), QPoint(5 + 60 * 53, 5));
}

}  // namespace
