// The PLC I/O control end to end: DIO310.so hosted by controlhost in its own
// process, following the real engine, which masters the bus simulator's
// DIO410 on a pseudo-terminal, with an alert value in the module's
// properties text far beyond any bar.

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <string>

#include "platform/ini/ini.h"
#include "tests/controls/framework/control_e2e_folder.h"
#include "tests/controls/framework/framework_test_support.h"

namespace {

constexpr char kScenario[] =
    "[Bus]\nTiming=accelerated\n"
    "[Module analogue]\nType=DIO410\nAddress=5000\nStatus=text\n"
    "Pair.P1/rv=1e12\nPair.P1/sv=250\nPair.P1/v=2500\nPair.P1/p=50\n";

// Pixels of the yellow zone (COLORREF 0x80FFFF).
int YellowPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(0xFF, 0xFF, 0x80)) ++n;
    return n;
}

TEST(Dio310EndToEndTest, AnAlertValueBeyondAnyBarIsDrawnOnTheBar) {
    support_test::EnsureQtApplication();
    controls_test::CControlE2eFolder e2e(kScenario);
    ASSERT_TRUE(e2e.Prepare());
    engine_test::ProgramFolder& folder = e2e.Folder();
    // The properties text is read every 2 seconds.
    platform::Ini::WriteString("DIO310", "AlUpdateTime", "2", folder.File("Vistra2.ini"));
    auto engine = folder.StartEngine();
    ASSERT_TRUE(engine->Started()) << e2e.Diagnostics();
    // The grab comes after a fixed time: the module and its properties text
    // must be known before the host starts, or a slow first status round on a
    // loaded machine leaves the bar without its alert.
    ASSERT_TRUE(engine_test::WaitFor(
        [&] { return folder.EngineCtl({"props", "*"}, 5000).second.find("1e12") != std::string::npos; }, 60000))
        << folder.EngineCtl({"list"}, 5000).second << folder.EngineCtl({"props", "*"}, 5000).second
        << e2e.Diagnostics();
    folder.AddProgram("controlhost");
    const std::string png = folder.File("plc.png");
    auto [status, out] = folder.Run({folder.File("controlhost"), "--type", "DIO410", "--address",
                                     "5000", "--port", "9", "--grab", png, "--after", "6000"},
                                    {}, 60000);
    ASSERT_EQ(status, 0) << out << e2e.Diagnostics();
    const QImage grab(QString::fromStdString(png));
    ASSERT_FALSE(grab.isNull()) << out;
    // An alert at the bar's top: the yellow zone runs from the top down to the
    // stop value (an alert of 500 would leave it 5 rows high).
    EXPECT_GT(YellowPixels(grab), 9 * 50) << out;
    std::filesystem::create_directories(controls_test::ScreenshotFolder());
    std::filesystem::copy_file(png, controls_test::ScreenshotFolder() + "/controlhost_plc.png",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
