// The stock window: the new stock and the change it hands over, the capacity, the
// warning, a change that is no number, Cancel and the close box.

#include "manager/stock/frm_edit_stock_volume.h"

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "manager/shell/data/data_error.h"
#include "tests/manager/stock/stock_test_support.h"

namespace {

using manager::CFrmEditStockVolume;

// One case for the stock window: the tank form's stock, the keys typed into the change box, the
// new stock the test expects in Field 3, whether the warning shows, and what OK hands back. The
// clamped cases show the capacity the cases work with: 500 + 600 is held at 1000.
struct StockCase {
    const char* name;
    const char* stock;
    const char* typed;  // nullptr: the change box emptied
    const char* newStock;
    bool warning;
    // After OK: the tank form's Stock box and its change (removed, added), or no change.
    std::optional<std::pair<std::string, std::string>> change;
};

class ManagerStockWindow : public manager_test::StockTest,
                           public ::testing::WithParamInterface<StockCase> {
protected:
    // The window is kept in a QPointer, which Qt sets to null when the object is destroyed. A test
    // can then see that the window deleted itself, and TearDown can still delete one that was left
    // open.
    CFrmEditStockVolume* Open() {
        CFrmEditStockVolume* window = CFrmEditStockVolume::Open(context_, tank_, nullptr);
        window_ = window;
        return window;
    }
    // Deleting the null pointer of a window that is already gone does nothing, so a window closed
    // by OK or the close box is not deleted twice.
    void TearDown() override { delete window_.data(); }

    manager_test::CTankFormStandIn tank_;
    QPointer<CFrmEditStockVolume> window_;
};

TEST_P(ManagerStockWindow, ComputesTheNewStockAndHandsOverTheChange) {
    const StockCase& c = GetParam();
    tank_.stock = c.stock;
    CFrmEditStockVolume* window = Open();
    // The change box opens with "0" selected, so the first key replaces it: typing "200" gives
    // "200", not "0200".
    QLineEdit* typed = window->Field(2);
    EXPECT_EQ(typed->text(), "0");
    EXPECT_EQ(typed->selectedText(), "0");  // typing replaces it
    // A null `typed` empties the box instead of typing, which is a different input from typing "0"
    // or "-".
    if (c.typed) {
        QTest::keyClicks(typed, c.typed);
    } else {
        typed->clear();
    }
    // Worked: 500,00 plus 200 gives 700. For 500,00 plus 600 the sum 1100 is held at 1000 and the
    // warning shows.
    EXPECT_EQ(window->Field(3)->text().toStdString(), c.newStock);
    EXPECT_EQ(window->Warning()->isVisibleTo(window), c.warning);
    // The new stock is drawn in red only while the warning shows, and in black otherwise.
    EXPECT_EQ(window->Field(3)->palette().color(QPalette::Text),
              c.warning ? QColor(255, 0, 0) : QColor(0, 0, 0));
    // OK hands back the new stock and the change pair (removed, added). It puts the focus on
    // Stock, unlocks the type and hides Edit Stock, each exactly once.
    window->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_EQ(tank_.stockSet, std::optional<std::string>(c.newStock));
    EXPECT_EQ(tank_.change, c.change);
    EXPECT_EQ(tank_.focusStock, 1);
    EXPECT_EQ(tank_.unlockType, 1);
    EXPECT_EQ(tank_.hideEditStock, 1);
    // The window's deletion runs only once events are processed, and only then is the QPointer
    // null.
    manager_test::ProcessEvents();
    EXPECT_TRUE(window_.isNull());
    EXPECT_EQ(boxes_.Count(), 0u);
}

using Change = std::optional<std::pair<std::string, std::string>>;

// Minus, Empty and Zero all keep 500 and hand over no change, yet OK still sets the stock. A typed
// change of 600 is recorded as typed, while one of 1500 is recorded as 1000.
INSTANTIATE_TEST_SUITE_P(
    EdgeCases, ManagerStockWindow,
    ::testing::Values(
        StockCase{"Add200", "500,00", "200", "700", false, Change({"0", "200"})},
        StockCase{"Remove50", "500,00", "-50", "450", false, Change({"-50", "0"})},
        // Over the capacity: the new stock is held there; the typed change is recorded.
        StockCase{"Add600OverCapacity", "500,00", "600", "1000", true, Change({"0", "600"})},
        StockCase{"Add1500AtLeastTheCapacity", "500,00", "1500", "1000", true,
                  Change({"0", "1000"})},
        StockCase{"Minus", "500,00", "-", "500", false, std::nullopt},
        StockCase{"Empty", "500,00", nullptr, "500", false, std::nullopt},
        StockCase{"Zero", "500,00", "0", "500", false, std::nullopt},
        // No lower limit.
        StockCase{"Remove300From100", "100", "-300", "-200", false, Change({"-300", "0"})},
        StockCase{"DecimalComma", "12,25", "0,5", "12,75", false, Change({"0", "0,5"})}),
    [](const auto& info) { return std::string(info.param.name); });

// The same fixture, used as a plain fixture for the cases that need no parameter.
class ManagerStockWindowRules : public ManagerStockWindow {};

// After "200" the new stock is 700. Setting "abc" brings up one "Type mismatch" box, Field 3 keeps
// 700, and OK still hands over the change of 200.
TEST_F(ManagerStockWindowRules, AChangeThatIsNoNumberKeepsTheLastGoodValues) {
    CFrmEditStockVolume* window = Open();
    QTest::keyClicks(window->Field(2), "200");
    window->Field(2)->setText("abc");
    ASSERT_EQ(boxes_.Count(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, "Type mismatch");
    EXPECT_EQ(boxes_.Boxes()[0].caption, "Hubro Manager");
    EXPECT_EQ(window->Field(3)->text(), "700");
    window->findChild<QPushButton*>("cmdOK")->click();
    EXPECT_EQ(tank_.change, Change({"0", "200"}));
    EXPECT_EQ(tank_.stockSet, std::optional<std::string>("700"));
}

// Cancel sets neither the stock nor a change and leaves Edit Stock in place, but it still moves
// the focus to Stock and unlocks the type once.
TEST_F(ManagerStockWindowRules, CancelAndTheCloseBoxChangeNothing) {
    CFrmEditStockVolume* window = Open();
    QTest::keyClicks(window->Field(2), "200");
    window->findChild<QPushButton*>("cmdCancel")->click();
    EXPECT_FALSE(tank_.stockSet);
    EXPECT_FALSE(tank_.change);
    EXPECT_EQ(tank_.hideEditStock, 0);
    EXPECT_EQ(tank_.focusStock, 1);
    EXPECT_EQ(tank_.unlockType, 1);

    // The close box: the tank type stays locked until the tank form's edit ends.
    window = Open();
    QTest::keyClicks(window->Field(2), "200");
    // The close box neither sets the stock nor moves the focus again: both counters stay where
    // Cancel left them.
    window->close();
    manager_test::ProcessEvents();
    EXPECT_TRUE(window_.isNull());
    EXPECT_FALSE(tank_.stockSet);
    EXPECT_EQ(tank_.unlockType, 1);
    EXPECT_EQ(tank_.focusStock, 1);
}

// An empty capacity or a stock of "n/a" makes Open throw a type mismatch. window_ is then never
// set, and ADD_FAILURE is reached only if Open returns.
TEST_F(ManagerStockWindowRules, ItNeedsTheCapacityAndTheStockAsNumbers) {
    for (auto [max, stock] : {std::pair{"", "500"}, std::pair{"1000", "n/a"}}) {
        tank_.max = max;
        tank_.stock = stock;
        try {
            Open();
            ADD_FAILURE() << "opened for " << max << "/" << stock;
        } catch (const manager::CDataError& error) {
            EXPECT_EQ(error.Number(), manager::kErrTypeMismatch);
        }
    }
}

// The three unit labels show the tank's unit, and the title and warning come from texts 2260 and
// 2263. The two computed boxes are read-only, and the stock box takes focus only by click.
TEST_F(ManagerStockWindowRules, ShowsTheTanksUnitAndTheTexts) {
    tank_.unit = "gal";
    CFrmEditStockVolume* window = Open();
    for (const char* unit : {"Label4", "Label5", "Label6"})
        EXPECT_EQ(window->findChild<QLabel*>(unit)->text(), "gal") << unit;
    EXPECT_EQ(window->windowTitle().toStdString(), Text(2260));
    EXPECT_EQ(window->Warning()->text().toStdString(), Text(2263));
    EXPECT_TRUE(window->Field(1)->isReadOnly());
    EXPECT_TRUE(window->Field(3)->isReadOnly());
    EXPECT_EQ(window->Field(1)->focusPolicy(), Qt::ClickFocus);  // out of the Tab order
    // A typed change and a fixed size, with events processed so the layout has settled, give the
    // screenshot a stable content.
    QTest::keyClicks(window->Field(2), "600");
    window->resize(460, 200);
    manager_test::ProcessEvents();
    EXPECT_TRUE(manager_test::SaveScreenshot(*window, "edit_stock_volume"));
}

}  // namespace
