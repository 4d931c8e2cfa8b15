// The graphic monitor's footprint: the Vistra2 program offscreen in run mode
// with a layout of 64 items (the control libraries of the program folder where
// they serve the module's type, TESTCTL.so for the others) against the engine
// on the bus simulator's 256-module scenario in real timing. Measured over
// 30 s once every item shows: the monitor's processor time (user + system)
// and resident memory (VmRSS, VmHWM), and the engine's processor time, against
// the engine alone over 30 s before the monitor starts.
//
// Goal: the monitor under 5 % of one core and under 150 MB.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/throughput/engine_bench_run.h"
#include "bench/throughput/process_sample.h"
#include "controls/framework/control_catalog.h"
#include "engineclient/module_list.h"
#include "monitor/go_ocx.h"
#include "monitor/monitor_app.h"
#include "monitor/vistra2_doc.h"
#include "platform/com/class_registry.h"
#include "tests/fixtures/test_files.h"

namespace {

// This is the length of both measuring windows and the divisor of every CPU percentage; for
// example, 1.5 s of processor time over 30 s gives 5 %.
constexpr int kWindowSeconds = 30;
// With 256 modules taken four apart there are exactly 64 candidates, so every item is placed only
// when none of them is skipped.
constexpr int kItems = 64;
// This is how long the engine may take to list all 256 modules before the benchmark carries on
// with whatever list it has.
constexpr int kDetectionMs = 180000;
constexpr int kShowMs = 60000;
constexpr double kGoalCpuPct = 5.0;
constexpr double kGoalMemoryMb = 150.0;

// The CPU figures become deltas over a window once the starting sample is subtracted; the memory
// and thread figures are taken from the sample at the window's end.
struct Figures {
    engine_bench::ProcessSample engineAlone;   // over the window, before the monitor
    engine_bench::ProcessSample monitor;       // over the window
    engine_bench::ProcessSample engineBeside;  // the engine over the same window
    double showSeconds = 0;
    int realItems = 0;
};
// These are globals because main prints the summary after the benchmarks have finished; g_measured
// is set only when a whole measurement completed, so an early return leaves no summary.
Figures g_figures;
bool g_measured = false;

// One item per fourth module of the bus, 8 to a row.
void WriteLayout(const std::string& folder, const std::vector<EngineModule>& modules,
                 const std::string& path, int* realItems) {
    monitor::MonitorApp app({}, folder, folder + "/Vantoris.ini");
    monitor::CVistra2Doc doc(app);
    doc.OnNewDocument();
    int placed = 0;
    // The loop stops at kItems placed items or at the end of the list, whichever comes first.
    for (size_t i = 0; i < modules.size() && placed < kItems; i += 4) {
        const controls::CControlLibrary* library = app.Catalog().LibraryForType(modules[i].type);
        // A module with no library, or whose library has no classes, is skipped without using up
        // an item slot.
        if (!library || library->Classes().empty()) continue;
        // This adds to the caller's counter, which g_figures starts at zero.
        if (library->Name() != "TESTCTL") ++*realItems;
        // Items are laid out eight to a row on a 90-pixel pitch with a 5-pixel margin; for
        // example, item 9 lands at (95, 95). Each item uses its library's first class.
        doc.AppendItem(std::make_unique<monitor::CGoOcx>(
            modules[i].type, modules[i].type, library->Classes().front().clsid,
            5 + (placed % 8) * 90, 5 + (placed / 8) * 90, modules[i].address, 1, ""));
        ++placed;
    }
    doc.OnSaveDocument(path);
}

// Calling rfind at position 0 is a prefix test, so this counts the lines that begin with start.
int CountLines(const std::string& file, const std::string& start) {
    int n = 0;
    for (const std::string& line : support_test::ReadLines(file))
        if (line.rfind(start, 0) == 0) ++n;
    return n;
}

void MonitorOnBus(benchmark::State& state) {
    support_test::TempDir scratch;
    const std::string scenario = scratch.File("bus256.ini");
    support_test::WriteFile(scenario, engine_test::Scenario256Text());
    engine_bench::EngineOnBus engine(scenario, {});
    for (auto _ : state) {
        std::vector<EngineModule> modules;
        {
            ComPtr<IEngineLink> link = engine.Connect(20000);
            if (!link) {
                state.SkipWithError(engine.Failure().c_str());
                return;
            }
            engine_test::WaitFor(
                [&] {
                    // A failed listing counts as an empty list, and the listing is retried until
                    // 256 modules appear or the wait times out.
                    modules = ListEngineModules(*link.Get()).value_or(std::vector<EngineModule>{});
                    return modules.size() >= 256;
                },
                kDetectionMs);
        }
        platform::FlushRpc();
        const engine_test::ProgramFolder& folder = engine.Folder();
        // TESTCTL serves the types no library of the folder serves.
        std::string testTypes;
        {
            // This catalog reads the folder before TESTCTL.so is copied in, so testTypes holds
            // exactly the types that no real library serves, each listed once and comma-separated.
            const controls::CControlCatalog real(folder.Path());
            std::vector<std::string> seen;
            for (const EngineModule& m : modules) {
                if (real.LibraryForType(m.type) || std::count(seen.begin(), seen.end(), m.type))
                    continue;
                seen.push_back(m.type);
                testTypes += (testTypes.empty() ? "" : ",") + m.type;
            }
        }
        ::setenv("VANTOR_TESTCTL_TYPES", testTypes.c_str(), 1);
        // The variable is set in this process before WriteLayout builds its catalog, and
        // TESTCTL.so is already in the folder by then.
        std::filesystem::copy_file(std::string(VANTOR_TEST_BINARY_DIR) + "/fixtures/TESTCTL.so",
                                   folder.File("TESTCTL.so"));
        folder.AddProgram("Vistra2");
        const std::string layout = folder.File("bench.pxl");
        WriteLayout(folder.Path(), modules, layout, &g_figures.realItems);

        // The engine alone.
        const engine_bench::ProcessSample idleFrom = engine_bench::Sample(engine.EnginePid());
        std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
        g_figures.engineAlone = engine_bench::Sample(engine.EnginePid());
        g_figures.engineAlone.cpuSeconds -= idleFrom.cpuSeconds;

        // The monitor: every item shows once each TESTCTL control has had its module's state.
        const std::string record = folder.File("testctl.txt");
        std::vector<std::string> env = folder.Environment();
        env.push_back("VANTOR_TESTCTL_TYPES=" + testTypes);
        env.push_back("VANTOR_TESTCTL_RECORD=" + record);
        engine_test::ChildProcess monitor({folder.File("Vistra2"), layout}, env,
                                          folder.File("vistra2.out"));
        // Only the items served by TESTCTL write to the record file; for example, 64 items with 20
        // real ones means waiting for 44.
        const int testItems = kItems - g_figures.realItems;
        const auto started = std::chrono::steady_clock::now();
        const bool shown = engine_test::WaitFor(
            [&] {
                // Each TESTCTL item counts once a line starting "OnStatus 3" or "OnStatus 2"
                // appears; both counts are summed against testItems.
                return CountLines(record, "OnStatus 3") + CountLines(record, "OnStatus 2") >=
                       testItems;
            },
            kShowMs);
        // The real controls' first answers come within the same second.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        g_figures.showSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Both conditions are needed: every item must have shown and the process must have
        // started.
        if (!shown || !monitor.Started()) {
            state.SkipWithError(
                ("the items did not show: " + support_test::ReadFile(folder.File("vistra2.out")))
                    .c_str());
            return;
        }
        // The monitor and the engine are sampled over the same window, so the engine's figure
        // beside the monitor is comparable with its figure alone.
        const engine_bench::ProcessSample monitorFrom = engine_bench::Sample(monitor.Pid());
        const engine_bench::ProcessSample engineFrom = engine_bench::Sample(engine.EnginePid());
        std::this_thread::sleep_for(std::chrono::seconds(kWindowSeconds));
        g_figures.monitor = engine_bench::Sample(monitor.Pid());
        g_figures.monitor.cpuSeconds -= monitorFrom.cpuSeconds;
        g_figures.engineBeside = engine_bench::Sample(engine.EnginePid());
        g_figures.engineBeside.cpuSeconds -= engineFrom.cpuSeconds;
        // The monitor is asked to stop with SIGTERM and given up to 20 s to exit.
        monitor.Signal(SIGTERM);
        monitor.WaitExit(20000);
        g_measured = true;

        // With manual time, the reported time is the window length and excludes detection, setup
        // and the wait for items to show.
        state.SetIterationTime(kWindowSeconds);
        state.counters["items"] = kItems;
        state.counters["real_items"] = g_figures.realItems;
        state.counters["show_s"] = g_figures.showSeconds;
        state.counters["monitor_cpu_pct"] = 100.0 * g_figures.monitor.cpuSeconds / kWindowSeconds;
        // Dividing kB by 1024 gives MB; for example, 153600 kB is 150 MB.
        state.counters["monitor_rss_mb"] = g_figures.monitor.rssKb / 1024;
        state.counters["monitor_hwm_mb"] = g_figures.monitor.hwmKb / 1024;
        state.counters["monitor_threads"] = g_figures.monitor.threads;
        state.counters["engine_alone_cpu_pct"] =
            100.0 * g_figures.engineAlone.cpuSeconds / kWindowSeconds;
        state.counters["engine_beside_cpu_pct"] =
            100.0 * g_figures.engineBeside.cpuSeconds / kWindowSeconds;
    }
    // The engine is stopped once, after the loop, even when an iteration returned early.
    if (!engine.Stop(20000)) state.SkipWithError("the engine or bussim did not stop");
}

}  // namespace

BENCHMARK(MonitorOnBus)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    // The offscreen platform must be chosen before QApplication is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);  // the layout is written with the monitor's document
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (g_measured) {
        const Figures& f = g_figures;
        const double monitorCpu = 100.0 * f.monitor.cpuSeconds / kWindowSeconds;
        // The memory goal is judged on VmHWM, the peak, rather than on VmRSS.
        const double monitorMb = f.monitor.hwmKb / 1024;
        // A zero or negative denominator gives 0 instead of a division.
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf(
            "%d s, %d items (%d of real control libraries), every item shown after %.1f s:\n",
            kWindowSeconds, kItems, f.realItems, f.showSeconds);
        std::printf(
            "  monitor  CPU %6.0f ms (%.2f %% of a core)  VmRSS %.1f MB  VmHWM %.1f MB  threads "
            "%.0f\n",
            f.monitor.cpuSeconds * 1000, monitorCpu, f.monitor.rssKb / 1024, monitorMb,
            f.monitor.threads);
        std::printf("  engine   CPU %6.0f ms beside the monitor, %6.0f ms alone  x%.2f\n",
                    f.engineBeside.cpuSeconds * 1000, f.engineAlone.cpuSeconds * 1000,
                    ratio(f.engineBeside.cpuSeconds, f.engineAlone.cpuSeconds));
        std::printf("  monitor / engine alone: CPU x%.2f, memory x%.2f\n",
                    ratio(f.monitor.cpuSeconds, f.engineAlone.cpuSeconds),
                    ratio(f.monitor.hwmKb, f.engineAlone.hwmKb));
        // The goal is met only when both figures are strictly under their limits.
        std::printf("  goal (under %.0f %% of a core, under %.0f MB): %s\n", kGoalCpuPct,
                    kGoalMemoryMb,
                    monitorCpu < kGoalCpuPct && monitorMb < kGoalMemoryMb ? "met" : "NOT met");
    }
    benchmark::Shutdown();
    return 0;
}
