// The tank's picture: the level and the marks in their rows for known values,
// the waste tank's positions, a tank without maximum and one past it, the
// clock hand for each index, and the pictures of the other states.

#include "controls/Levlo/tank_drawing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <array>
#include <climits>
#include <cmath>
#include <utility>

#include "controls/Levlo/tank_pictures.h"
#include "tests/controls/Levlo/levlo_test_support.h"

namespace {

using levlo::TankDrawing;
using levlo::TankView;

const QColor kFluid(0, 255, 0);      // COLORREF 0x00FF00
const QColor kBack(0, 0, 255);       // COLORREF 0xFF0000
const QColor kOutside(255, 0, 255);  // what lies under the control
const QColor kReorderMark(255, 170, 0);
const QColor kStopMark(220, 0, 0);
const QColor kStockMark(0, 0, 160);

struct Rendered {
    QImage image;
    TankDrawing drawing;
};

Rendered Render(const TankView& view) {
    Rendered r{QImage(40, 60, QImage::Format_RGB32), {}};
    r.image.fill(kOutside);
    QPainter p(&r.image);
    r.drawing = levlo::DrawTank(p, view);
    return r;
}

TankView View(double maximum, double stock, bool waste = false) {
    TankView v;
    v.values = levlo_test::Tank(stock);
    v.values.maximum = maximum;
    v.fluidColour = 0x00FF00;
    v.backColour = 0xFF0000;
    v.waste = waste;
    v.tankNumber = 3;
    return v;
}

class TankDrawingTest : public ::testing::Test {
protected:
    void SetUp() override { support_test::EnsureQtApplication(); }
};

TEST_F(TankDrawingTest, LevelAndMarksOfAFreshTankInTheirRows) {
    const Rendered r = Render(View(100, 50));
    // h = trunc(50 / 100 * 58) = 29: rows 30 to 58 of columns 1 to 38.
    EXPECT_EQ(r.drawing.level, QRect(1, 30, 38, 29));
    // A column no mark, number or clock reaches: the back above, the fluid below.
    for (int y = 16; y <= 58; ++y)
        EXPECT_EQ(r.image.pixelColor(20, y), y >= 30 ? kFluid : kBack) << y;
    // The border all round, the name strip white inside its frame.
    for (int y = 0; y < 60; ++y) {
        EXPECT_EQ(r.image.pixelColor(39, y), QColor(Qt::black)) << y;
        EXPECT_EQ(r.image.pixelColor(11, y), QColor(Qt::black)) << y;
        EXPECT_EQ(r.image.pixelColor(0, y), QColor(Qt::black)) << y;
    }
    for (int x = 0; x < 40; ++x) EXPECT_EQ(r.image.pixelColor(x, 59), QColor(Qt::black)) << x;
    EXPECT_EQ(r.image.pixelColor(1, 1), QColor(Qt::white));
    // Marks at 53 - trunc(v / 100 * 58): reorder 30 -> 36, stop 10 -> 48, stock -> 24.
    EXPECT_EQ(r.drawing.reorderMarkY, 36);
    EXPECT_EQ(r.drawing.stopMarkY, 48);
    EXPECT_EQ(r.drawing.stockMarkY, 24);
    EXPECT_EQ(r.image.pixelColor(36, 36 + 4), kReorderMark);
    EXPECT_EQ(r.image.pixelColor(36, 48 + 4), kStopMark);
    EXPECT_EQ(r.image.pixelColor(36, 24 + 4), kStockMark);
    // The marks' bottom row lies on their volume: the stock mark's on the level's top.
    EXPECT_EQ(r.image.pixelColor(36, 24 + 6), r.image.pixelColor(36, 30));
    // Number, clock and name where the layout puts them.
    EXPECT_EQ(r.drawing.number.x() + r.drawing.number.width(), 37);
    EXPECT_EQ(r.drawing.number.y(), 2);
    EXPECT_EQ(r.drawing.clock, QPoint(12, 4));
    EXPECT_EQ(r.drawing.name.x(), 0);
    EXPECT_EQ(r.drawing.name.y() + r.drawing.name.height(), 58);
    EXPECT_GT(r.drawing.name.height(), 0);
    EXPECT_LE(r.drawing.name.width(), 12);
    // The number is drawn inside its cell, in black.
    bool ink = false;
    for (int y = r.drawing.number.top(); y <= r.drawing.number.bottom(); ++y)
        for (int x = r.drawing.number.left(); x <= r.drawing.number.right(); ++x)
            ink = ink || r.image.pixelColor(x, y) == QColor(Qt::black);
    EXPECT_TRUE(ink);
}

TEST_F(TankDrawingTest, AWasteTankHasItsNumberClockAndMarksBelow) {
    // A waste tank's stop volume lies above its reorder volume.
    TankView v = View(100, 40, true);
    v.values.reorder = 60;
    v.values.stop = 80;
    const Rendered r = Render(v);
    EXPECT_EQ(r.drawing.level, QRect(1, 36, 38, 23));
    EXPECT_EQ(r.drawing.number.y(), 44);
    EXPECT_EQ(r.drawing.number.x() + r.drawing.number.width(), 37);
    EXPECT_EQ(r.drawing.clock, QPoint(12, 45));
    EXPECT_EQ(r.drawing.hand.p1(), QPoint(17, 50));
    EXPECT_EQ(r.image.pixelColor(17, 47), QColor(Qt::black));  // the hand at 0
    // 53 - trunc(v / 100 * 58): reorder 60 -> 19, stop 80 -> 7, stock 40 -> 30.
    EXPECT_EQ(r.drawing.reorderMarkY, 19);
    EXPECT_EQ(r.drawing.stopMarkY, 7);
    EXPECT_EQ(r.drawing.stockMarkY, 30);
    // The waste marks point upwards: filled below their apex, not beside it.
    for (const auto& [y, colour] :
         {std::pair{19, kReorderMark}, std::pair{7, kStopMark}, std::pair{30, kStockMark}}) {
        EXPECT_EQ(r.image.pixelColor(34, y + 4), colour) << y;
        const QColor beside = r.image.pixelColor(37, y + 2);
        EXPECT_TRUE(beside == kBack || beside == kFluid) << y;
    }
    // A fresh tank's mark has its colour there.
    EXPECT_EQ(Render(View(100, 40)).image.pixelColor(37, 30 + 2), kStockMark);
}

TEST_F(TankDrawingTest, NoMaximumDrawsNoLevelAndEveryMarkAtTheBottom) {
    for (double maximum : {0.0, -5.0}) {
        const Rendered r = Render(View(maximum, 50));
        EXPECT_TRUE(r.drawing.level.isEmpty()) << maximum;
        EXPECT_EQ(r.drawing.reorderMarkY, 53);
        EXPECT_EQ(r.drawing.stopMarkY, 53);
        EXPECT_EQ(r.drawing.stockMarkY, 53);
        for (int y = 16; y <= 58; ++y) EXPECT_EQ(r.image.pixelColor(20, y), kBack) << y;
    }
}

TEST_F(TankDrawingTest, PastTheMaximumOrBelowZeroAsTheArithmeticGivesItClipped) {
    // 200 of 100: h = 116, the level from row -57; the control shows rows 1 to 58 filled.
    Rendered over = Render(View(100, 200));
    EXPECT_EQ(over.drawing.level.top(), -57);
    EXPECT_EQ(over.drawing.stockMarkY, 53 - 116);
    // (Column 23 lies between the clock and the marks.)
    for (int y = 1; y <= 58; ++y) EXPECT_EQ(over.image.pixelColor(23, y), kFluid) << y;
    // The border is drawn over it.
    EXPECT_EQ(over.image.pixelColor(23, 0), QColor(Qt::black));
    // A negative stock draws no level; its mark lies below the control.
    Rendered under = Render(View(100, -50));
    EXPECT_TRUE(under.drawing.level.isEmpty());
    EXPECT_EQ(under.drawing.stockMarkY, 53 + 29);
    // Quotients past the int range are held in it.
    Rendered huge = Render(View(1e-300, 1e300));
    EXPECT_EQ(huge.drawing.level.top(), -(1 << 20));
    EXPECT_EQ(levlo::LevelHeight(1e300, 1e-300), INT_MAX);
    EXPECT_EQ(levlo::LevelHeight(-1e300, 1e-300), INT_MIN);
    EXPECT_EQ(levlo::LevelHeight(std::nan(""), 100), 0);
}

TEST_F(TankDrawingTest, TheClockHandPointsToTheEighthOfTheMinute) {
    // The hand's end for each index from the face's centre (17, 9).
    const std::array<QPoint, 8> ends{QPoint(17, 5),  QPoint(20, 6),  QPoint(21, 9), QPoint(20, 12),
                                     QPoint(17, 13), QPoint(14, 12), QPoint(13, 9), QPoint(14, 6)};
    // A point of each hand that no other hand passes: one short of its end.
    auto inner = [&](size_t i) {
        const QPoint d = ends[i] - QPoint(17, 9);
        return ends[i] - QPoint(d.x() > 0   ? 1
                                : d.x() < 0 ? -1
                                            : 0,
                                d.y() > 0   ? 1
                                : d.y() < 0 ? -1
                                            : 0);
    };
    for (int index = 0; index < 8; ++index) {
        TankView v = View(100, 0);  // no level behind the clock
        v.clockIndex = index;
        const Rendered r = Render(v);
        EXPECT_EQ(r.drawing.hand, QLine(QPoint(17, 9), ends[static_cast<size_t>(index)]));
        for (size_t other = 0; other < ends.size(); ++other)
            EXPECT_EQ(r.image.pixelColor(inner(other)) == QColor(Qt::black),
                      other == static_cast<size_t>(index))
                << index << " " << other;
    }
    struct Age {
        int64_t seconds;
        int index;
    };
    for (const Age a : {Age{0, 0}, Age{7, 0}, Age{8, 1}, Age{15, 2}, Age{30, 4}, Age{52, 6},
                        Age{53, 7}, Age{59, 7}, Age{60, 0}, Age{125, 0}, Age{3600 + 45, 6}})
        EXPECT_EQ(levlo::ClockIndex(a.seconds), a.index) << a.seconds;
}

TEST_F(TankDrawingTest, PicturesOfTheStatesAndMarks) {
    for (int id : {levlo::kPictureNotFound, levlo::kPictureOffline}) {
        const QImage& picture = levlo::TankPicture(id);
        EXPECT_EQ(picture.size(), QSize(40, 60)) << id;
        EXPECT_EQ(picture.pixelColor(0, 0), QColor(Qt::white)) << id;  // the key around it
        EXPECT_NE(picture.pixelColor(20, 30), QColor(Qt::white)) << id;
    }
    EXPECT_NE(levlo::TankPicture(levlo::kPictureNotFound),
              levlo::TankPicture(levlo::kPictureOffline));
    for (int id : {212, 213, 214, 216, 217, 218})
        EXPECT_EQ(levlo::TankPicture(id).size(), QSize(40, levlo::kMarkHeight)) << id;
    EXPECT_EQ(levlo::TankPicture(levlo::kPictureClock).size(), QSize(11, 11));
    EXPECT_TRUE(levlo::TankPicture(0).isNull());
    EXPECT_TRUE(levlo::TankPicture(210).isNull());
}

}  // namespace
