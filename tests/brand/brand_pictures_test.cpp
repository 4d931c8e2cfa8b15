// The brand library's default pictures and main icon.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <fstream>
#include <memory>

#include "brand/brand.h"
#include "brand/dib.h"
#include "platform/ui/message_box.h"

namespace {

// Copies a span into a vector so gtest can compare and print the contents.
std::vector<uint8_t> Bytes(std::span<const uint8_t> s) {
    return {s.begin(), s.end()};
}

TEST(BrandPictures, DefaultBackgrounds) {
    platform::MessageBoxRecorder boxes;
    CDib main, vistra, engine;
    BrandGetDefaultBackground(&main);
    BrandGetDefaultVistraBackground(&vistra);
    BrandGetDefaultEngineBackground(&engine);
    // A null target must be accepted without a crash or a message box.
    BrandGetDefaultBackground(nullptr);

    EXPECT_EQ(main.GetDimensions(), QSize(290, 222));
    EXPECT_EQ(main.BitsPerPixel(), 24);
    EXPECT_EQ(main.ColourEntries(), 0u);
    EXPECT_EQ(main.HeaderBlock().size(), 40u);
    // The main background and the second default background have byte-for-byte the same header and
    // image.
    EXPECT_EQ(Bytes(main.HeaderBlock()), Bytes(vistra.HeaderBlock()));
    EXPECT_EQ(Bytes(main.ImageBits()), Bytes(vistra.ImageBits()));

    EXPECT_EQ(engine.GetDimensions(), QSize(230, 175));
    EXPECT_EQ(engine.BitsPerPixel(), 24);
    // Loading the three built-in pictures must show no message box.
    EXPECT_EQ(boxes.Count(), 0u);

    // Saved for review beside the test program.
    const std::filesystem::path dir =
        std::filesystem::path(VANTOR_TEST_BINARY_DIR) / "brand_artwork";
    std::filesystem::create_directories(dir);
    const QImage mainImage = main.ToImage(), engineImage = engine.ToImage();
    ASSERT_FALSE(mainImage.isNull());
    ASSERT_FALSE(engineImage.isNull());
    // A different top-left pixel shows the engine background is a distinct picture.
    EXPECT_NE(mainImage.pixel(0, 0), engineImage.pixel(0, 0));
    EXPECT_TRUE(mainImage.save(QString::fromStdString((dir / "default_background.png").string())));
    EXPECT_TRUE(engineImage.save(QString::fromStdString((dir / "engine_background.png").string())));
}

TEST(BrandPictures, MainIconNeedsAGuiApplication) {
    // With no QGuiApplication alive, the loader returns null instead of an icon.
    EXPECT_EQ(BrandLoadMainIcon(), nullptr);
}

TEST(BrandPictures, MainIconIsTheIconFilesPicture) {
    int argc = 1;
    char name[] = "brand_test";
    char* argv[] = {name, nullptr};
    // The application object must live while the icon is made and turned into a pixmap. It lasts
    // until the end of the test.
    QGuiApplication app(argc, argv);
    std::unique_ptr<QIcon> icon(BrandLoadMainIcon());
    ASSERT_TRUE(icon);
    ASSERT_FALSE(icon->isNull());
    const QImage fromIcon =
        icon->pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(fromIcon.size(), QSize(32, 32));

    // The ".ico" file of the same icon, decoded by Qt's own reader.
    const QImage fromFile = QImage(QString::fromUtf8(BrandGetTempFileDefaultIcon()), "ICO")
                                .convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(fromFile.size(), QSize(32, 32));
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // The icon's 32 × 32 pixmap must match the temporary .ico file, read by Qt's ICO
            // reader, pixel for pixel including alpha.
            ASSERT_EQ(fromIcon.pixel(x, y), fromFile.pixel(x, y)) << x << "," << y;
            opaque += qAlpha(fromIcon.pixel(x, y)) == 255;
        }
    // At least 100 of the 1024 pixels must be opaque, but not all of them.
    EXPECT_GT(opaque, 100);
    EXPECT_LT(opaque, 32 * 32);  // a shape, with a transparent surround
    fromIcon.save(QString::fromStdString(
        (std::filesystem::path(VANTOR_TEST_BINARY_DIR) / "brand_artwork" / "main_icon.png")
            .string()));
}

}  // namespace
