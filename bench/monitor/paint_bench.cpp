// The layout view's paint when a control repaints its own rectangle (as every
// control does when its picture changes): the run mode's main window on a
// 1920 x 1200 desktop over a 20000 x 20000 layout (the window held to the
// desktop), tiled with the brand background and with a 16 x 16 picture, and
// the edit mode's view, as large, with the grid's dots. Measured: a repaint of
// one item's rectangle (70 x 80, a control with its margins), against a
// repaint of the whole view, which is what every paint cost while the view
// painted all of its client whatever a paint asked for.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScreen>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "monitor/doc_view.h"
#include "monitor/main_frame.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "monitor/vistra2_view.h"
#include "platform/archive/byte_stream.h"
#include "tests/fixtures/test_files.h"

namespace {

constexpr int kDesktopWidth = 1920;
constexpr int kDesktopHeight = 1200;
const QRect kItem(900, 560, 70, 80);

// A 24-bit picture of 16 x 16 pixels in shades.
std::vector<uint8_t> SmallPicture() {
    constexpr int kSide = 16;
    constexpr uint32_t kBits = kSide * kSide * 3;
    std::vector<uint8_t> bmp;
    const auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    bmp.push_back('B');
    bmp.push_back('M');
    u32(54 + kBits);
    u32(0);
    u32(54);
    u32(40);
    u32(kSide);
    u32(kSide);
    u32(0x00180001);  // one plane, 24 bits
    u32(0);
    u32(kBits);
    for (int i = 0; i < 4; ++i) u32(0);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            for (int c = 0; c < 3; ++c)
                bmp.push_back(static_cast<uint8_t>(x * 16 + y * 4 + c * 40));
    return bmp;
}

// One monitor in the mode given, its main window shown; its own picture
// tiled when one is given, else the brand background.
struct Monitor {
    Monitor(const std::string& folder, bool edit, const std::vector<uint8_t>& picture = {})
        : app({}, folder, folder + "/Vantoris.ini"), doc(app) {
        app.SetModes(edit, false, false);
        frame = std::make_unique<monitor::CMainFrame>(app, doc);
        doc.OnNewDocument();
        if (!picture.empty()) {
            platform::MemoryStream stream(picture);
            doc.Background().Read(stream);
        }
        doc.SetWindowPosition(QPoint(0, 0));
        doc.SetLayoutSize(20000, 20000);
        doc.UpdateAllViews(nullptr, monitor::HINT_LOADED);
        if (edit) frame->resize(kDesktopWidth, kDesktopHeight);
        frame->show();
        QApplication::processEvents();
    }
    monitor::MonitorApp app;
    monitor::CVistra2Doc doc;
    std::unique_ptr<monitor::CMainFrame> frame;
};

Monitor* g_run = nullptr;
Monitor* g_runSmallTiles = nullptr;
Monitor* g_edit = nullptr;

void Repaint(benchmark::State& state, Monitor& monitor, bool whole) {
    monitor::CVistra2View& view = monitor.frame->View();
    for (auto _ : state) {
        if (whole)
            view.repaint();
        else
            view.repaint(kItem);
    }
    state.counters["pixels"] =
        whole ? static_cast<double>(view.width()) * view.height() : kItem.width() * kItem.height();
}

void RunModeItem(benchmark::State& state) {
    Repaint(state, *g_run, false);
}
void RunModeWholeView(benchmark::State& state) {
    Repaint(state, *g_run, true);
}
void SmallTilesItem(benchmark::State& state) {
    Repaint(state, *g_runSmallTiles, false);
}
void SmallTilesWholeView(benchmark::State& state) {
    Repaint(state, *g_runSmallTiles, true);
}
void EditModeItem(benchmark::State& state) {
    Repaint(state, *g_edit, false);
}
void EditModeWholeView(benchmark::State& state) {
    Repaint(state, *g_edit, true);
}

}  // namespace

BENCHMARK(RunModeItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(RunModeWholeView)->Unit(benchmark::kMicrosecond);
BENCHMARK(SmallTilesItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(SmallTilesWholeView)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditModeItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(EditModeWholeView)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    support_test::TempDir folder("vantor-paint-bench");
    const std::string screens = folder.File("desktop.json");
    support_test::WriteFile(screens,
                            "{\"screens\": [{\"name\": \"Desktop\", \"x\": 0, \"y\": 0, "
                            "\"width\": " +
                                std::to_string(kDesktopWidth) +
                                ", \"height\": " + std::to_string(kDesktopHeight) +
                                ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96, "
                                "\"dpr\": 1}]}");
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str());
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Monitor run(folder.Path(), false);
        Monitor runSmallTiles(folder.Path(), false, SmallPicture());
        Monitor edit(folder.Path(), true);
        g_run = &run;
        g_runSmallTiles = &runSmallTiles;
        g_edit = &edit;
        const QSize tile = run.doc.Background().GetDimensions();
        const QSize smallTile = runSmallTiles.doc.Background().GetDimensions();
        const QSize runView = run.frame->View().size();
        const QSize editView = edit.frame->View().size();
        std::printf(
            "desktop %dx%d; run mode: layout %dx%d, window %dx%d, view %dx%d, tiles of "
            "%dx%d and of %dx%d; edit mode: view %dx%d, grid %u\n",
            kDesktopWidth, kDesktopHeight, run.doc.Width(), run.doc.Height(),
            run.frame->frameGeometry().width(), run.frame->frameGeometry().height(),
            runView.width(), runView.height(), tile.width(), tile.height(), smallTile.width(),
            smallTile.height(), editView.width(), editView.height(), edit.doc.Grid());
        benchmark::RunSpecifiedBenchmarks();
        g_run = g_runSmallTiles = g_edit = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
