// CDib: conversion to an image and drawing onto a painter.
#include <gtest/gtest.h>

#include <QPaintEngine>
#include <QPainter>
#include <memory>
#include <vector>

#include "brand/dib.h"
#include "platform/archive/byte_stream.h"
#include "platform/ui/message_box.h"
#include "tests/brand/bmp_builder.h"

namespace {

using brand_test::BmpSpec;
using brand_test::ExpectedPixel;

// Builds the spec's BMP in memory and reads it. If Read gives anything but kOk, the test is marked
// failed but the object is still returned.
std::unique_ptr<CDib> Load(const BmpSpec& spec) {
    auto dib = std::make_unique<CDib>();
    platform::MessageBoxRecorder quiet;  // 16 and 32 bits show the bit-count message
    platform::MemoryStream stream(brand_test::MakeBmp(spec));
    EXPECT_EQ(dib->Read(stream), CDib::kOk);
    return dib;
}

// A white canvas, so untouched pixels can be recognised as qRgb(255, 255, 255).
QImage Canvas(int w, int h) {
    QImage canvas(w, h, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    return canvas;
}

// What 5-5-5 storage leaves of a colour, widened back as images widen it.
QRgb Through555(QRgb c) {
    // Keeps the top five bits and refills the low three from the top bits of the result. For
    // example, 200 → 25 → 200 | 6 = 206.
    auto ch = [](int v) {
        v >>= 3;
        return v << 3 | v >> 2;
    };
    return qRgb(ch(qRed(c)), ch(qGreen(c)), ch(qBlue(c)));
}

struct FormatCase {
    const char* name;
    BmpSpec spec;
};

// Lets gtest print the case's name instead of a byte dump in failure messages.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class DibImage : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DibImage, EveryPixelHasItsColourRightWayUp) {
    const BmpSpec& spec = GetParam().spec;
    auto dib = Load(spec);
    // Converted to RGB32 so that pixel() returns opaque qRgb values that compare directly with the
    // builder's colours.
    const QImage image = dib->ToImage().convertToFormat(QImage::Format_RGB32);
    // A negative height is a top-down file, but it still gives a positive image height.
    ASSERT_EQ(image.size(), QSize(spec.width, std::abs(spec.height)));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            QRgb want = ExpectedPixel(spec, x, y);
            // A 16-bit file can hold only 5-5-5 colour, so the expected colour is reduced the same
            // way.
            if (spec.bitsPerPixel == 16) want = Through555(want);
            ASSERT_EQ(image.pixel(x, y), want) << "pixel " << x << "," << y;
        }
}

// Widths such as 13 and 7 leave partial bytes in 1-bit and 4-bit rows and row padding in the
// others. The two top-down cases check the order of the rows.
INSTANTIATE_TEST_SUITE_P(
    Dib, DibImage,
    ::testing::Values(FormatCase{"Mono", {.width = 13, .height = 5, .bitsPerPixel = 1}},
                      FormatCase{"Nibbles", {.width = 7, .height = 4, .bitsPerPixel = 4}},
                      FormatCase{"Indexed8", {.width = 6, .height = 3, .bitsPerPixel = 8}},
                      FormatCase{"Rgb555", {.width = 5, .height = 3, .bitsPerPixel = 16}},
                      FormatCase{"Bgr24", {.width = 5, .height = 3, .bitsPerPixel = 24}},
                      FormatCase{"Bgrx32", {.width = 4, .height = 3, .bitsPerPixel = 32}},
                      FormatCase{"TopDown24", {.width = 5, .height = -4, .bitsPerPixel = 24}},
                      FormatCase{"TopDown8", {.width = 3, .height = -3, .bitsPerPixel = 8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Dib, DrawAtOwnSizeCopiesUnscaled) {
    const BmpSpec spec{.width = 5, .height = 3};
    auto dib = Load(spec);
    QImage canvas = Canvas(12, 10);
    {
        QPainter painter(&canvas);
        // Draw returns the picture's height in rows, 3, even when the destination differs, as the
        // stretched case below shows.
        EXPECT_EQ(dib->Draw(painter, QRect(2, 4, 5, 3)), 3);
    }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(canvas.pixel(2 + x, 4 + y), ExpectedPixel(spec, x, y));
    // The pixels just left of, right of and below the target stay white, so nothing spills outside
    // the rectangle.
    EXPECT_EQ(canvas.pixel(1, 4), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(7, 4), qRgb(255, 255, 255));
    EXPECT_EQ(canvas.pixel(2, 7), qRgb(255, 255, 255));
}

TEST(Dib, DrawFromSourcePoint) {
    const BmpSpec spec{.width = 5, .height = 3};
    auto dib = Load(spec);
    QImage canvas = Canvas(8, 8);
    {
        QPainter painter(&canvas);
        // The source point (2, 1) is drawn at the rectangle's top-left, so picture pixel (2, 1)
        // lands on canvas (0, 0).
        dib->Draw(painter, QRect(0, 0, 5, 3), QPoint(2, 1));
    }
    EXPECT_EQ(canvas.pixel(0, 0), ExpectedPixel(spec, 2, 1));
    EXPECT_EQ(canvas.pixel(2, 1), ExpectedPixel(spec, 4, 2));
    // The picture ends at x = 4. Canvas column 3 would show picture x = 5, so it stays white even
    // though the rectangle is 5 wide.
    EXPECT_EQ(canvas.pixel(3, 0), qRgb(255, 255, 255));  // nothing beyond the picture
}

TEST(Dib, DrawIntoOtherSizeStretchesWithoutSmoothing) {
    const BmpSpec spec{.width = 5, .height = 3, .bitsPerPixel = 8};
    auto dib = Load(spec);
    QImage canvas = Canvas(12, 8);
    {
        QPainter painter(&canvas);
        // Smoothing is switched on, yet Draw must still scale by repeating pixels.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        EXPECT_EQ(dib->Draw(painter, QRect(1, 1, 10, 6)), 3);
    }
    // Doubling 5 × 3 to 10 × 6 makes each picture pixel a 2 × 2 block, so canvas offset x maps
    // back to picture x / 2.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            ASSERT_EQ(canvas.pixel(1 + x, 1 + y), ExpectedPixel(spec, x / 2, y / 2))
                << x << "," << y;
    EXPECT_EQ(canvas.pixel(11, 1), qRgb(255, 255, 255));
}

TEST(Dib, DrawEmptyDrawsNothing) {
    CDib dib;
    QImage canvas = Canvas(4, 4);
    QPainter painter(&canvas);
    EXPECT_EQ(dib.Draw(painter, QRect(0, 0, 4, 4)), 0);
    EXPECT_TRUE(dib.ToImage().isNull());
}

// A printer page 4800 device pixels wide at 600 x 300 dpi that records what is drawn.
class RecordingEngine : public QPaintEngine {
public:
    // Claims every feature, so QPainter hands drawImage calls straight to this engine without
    // emulating any of them.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                   Qt::ImageConversionFlags) override {
        // Records the target and source rectangles and the image size. All other drawing calls are
        // ignored.
        targets.push_back(r.toRect());
        sources.push_back(sr.toRect());
        imageSize = image.size();
    }
    Type type() const override { return QPaintEngine::User; }
    std::vector<QRect> targets, sources;
    QSize imageSize;
};

class PrinterPage : public QPaintDevice {
public:
    // The Printer device type is what makes Draw ignore the given rectangle in the test below.
    int devType() const override { return QInternal::Printer; }
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable RecordingEngine engine;

protected:
    // A page of 4800 × 6600 device pixels, 600 dpi across and 300 dpi down. This is the non-square
    // case the test's arithmetic uses.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return 4800;
            case PdmHeight:
                return 6600;
            case PdmDpiX:
            case PdmPhysicalDpiX:
                return 600;
            case PdmDpiY:
            case PdmPhysicalDpiY:
                return 300;
            case PdmDepth:
                return 32;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return int(devicePixelRatioFScale());
            default:
                return QPaintDevice::metric(m);
        }
    }
};

TEST(Dib, DrawOnAPrinterSpansThePageWidth) {
    auto dib = Load({.width = 200, .height = 100});
    PrinterPage page;
    {
        QPainter painter(&page);
        EXPECT_EQ(dib->Draw(painter, QRect(40, 40, 200, 100)), 100);  // the rectangle is not used
    }
    ASSERT_EQ(page.engine.targets.size(), 1u);
    // 100 rows x 300 dpi x 4800 / (200 columns x 600 dpi) = 1200 rows.
    EXPECT_EQ(page.engine.targets[0], QRect(0, 0, 4800, 1200));
    // The whole 200 × 100 picture is the source, drawn in one call.
    EXPECT_EQ(page.engine.sources[0], QRect(0, 0, 200, 100));
    EXPECT_EQ(page.engine.imageSize, QSize(200, 100));
}

TEST(Dib, PrintDestinationSpansPageKeepingShape) {
    // At square 600 dpi, 222 × 4800 / 290 is about 3674.5, giving 3674 rows.
    EXPECT_EQ(PrintDestination(QSize(290, 222), 4800, 600, 600), QRect(0, 0, 4800, 3674));
    // Non-square printer pixels: twice the vertical resolution, twice the rows.
    EXPECT_EQ(PrintDestination(QSize(200, 100), 2400, 300, 600), QRect(0, 0, 2400, 2400));
    // An empty picture still gives the full page width, with a height of zero.
    EXPECT_EQ(PrintDestination(QSize(0, 0), 2400, 300, 300), QRect(0, 0, 2400, 0));
}

}  // namespace
