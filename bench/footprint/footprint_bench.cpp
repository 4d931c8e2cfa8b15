// The idle engine's footprint: resident memory (VmRSS, and its peak VmHWM)
// and processor time (user + system) over a fixed idle window, once with the
// demo installation on the bus and once with 256 modules of mixed families,
// both on the bus simulator in real 19200-baud timing. The window starts when
// the engine lists every module of the bus and no client is connected; the
// status engine runs as it does in a workshop (status requests, detection,
// polls of old-style modules). The ratios 256 modules / demo are printed at
// the end, and the receive thread's wake-ups per frame on the line in the
// window (frames of every sender, the PC's requests included, counted from
// bussim's record of the line).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/throughput/engine_bench_run.h"
#include "bench/throughput/process_sample.h"
#include "tests/engine/app/engine_process.h"
#include "platform/com/class_registry.h"
#include "tests/fixtures/test_files.h"

namespace {

constexpr int kIdleWindowSeconds = 30;  // two rounds of the status request (every 15 s)
constexpr int kDetectionMs = 180000;

using engine_bench::ProcessSample;
using engine_bench::Sample;
using engine_bench::ThreadSample;
using engine_bench::ThreadTimes;
using engine_bench::ThreadUse;

std::map<bool, ProcessSample> g_window;  // large bus or not -> usage over the window
std::map<bool, std::string> g_threads;   // large bus or not -> each thread's time over the window
std::map<bool, std::pair<double, int64_t>> g_perFrame;  // large bus or not -> receive wake-ups, frames

// The receive thread's wake-ups between the two samples (its name as the
// kernel keeps it, cut to 15 characters).
double ReceiveWakes(const std::map<std::string, ThreadSample>& before,
                    const std::map<std::string, ThreadSample>& after) {
    for (const auto& [tid, now] : after) {
        if (now.name.rfind("ExePort", 0) != 0) continue;
        const auto was = before.find(tid);
        return now.wakes - (was == before.end() ? 0.0 : was->second.wakes);
    }
    return 0;
}

// Frames whose last byte the line carried in the window: a run of one
// sender's bytes that starts below 0xF0 and is as long as its third byte says.
int64_t FramesOnLine(const std::string& recordFile, double fromSeconds, double toSeconds) {
    int64_t frames = 0;
    std::vector<unsigned> frame;
    int sender = 0;
    for (const engine_test::RecordedByte& b : engine_test::ReadBusRecord(recordFile)) {
        if (!frame.empty() && b.source != sender) frame.clear();  // cut off: no frame
        if (frame.empty()) {
            if (b.byte >= 0xF0) continue;
            sender = b.source;
        }
        frame.push_back(b.byte);
        if (frame.size() > 3 && frame.size() == frame[2]) {
            if (b.seconds >= fromSeconds && b.seconds < toSeconds) ++frames;
            frame.clear();
        } else if (frame.size() >= 255) {
            frame.clear();
        }
    }
    return frames;
}

void IdleEngine(benchmark::State& state, bool large) {
    support_test::TempDir scratch;
    std::string scenario = std::string(VANTOR_SOURCE_DIR) + "/sim/scenarios/demo.ini";
    int expected = 6;
    if (large) {
        scenario = scratch.File("bus256.ini");
        support_test::WriteFile(scenario, engine_test::Scenario256Text());
        expected = 256;
    }
    const std::string record = scratch.File("line.txt");
    engine_bench::EngineOnBus engine(scenario, {}, record);
    double windowFrom = 0, windowTo = 0;  // seconds on bussim's clock
    auto busSeconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - engine.BusStart()).count();
    };
    for (auto _ : state) {
        int listed = 0;
        {
            ComPtr<IEngineLink> link = engine.Connect(20000);
            if (!link) {
                state.SkipWithError(engine.Failure().c_str());
                return;
            }
            // Detection: status frames answer the first status request; the
            // old-style modules answer the first detection burst.
            const auto start = std::chrono::steady_clock::now();
            engine_test::WaitFor([&] { return (listed = engine_bench::ListedModules(*link.Get())) >= expected; },
                                 kDetectionMs);
            state.counters["detect_s"] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        platform::FlushRpc();  // no client while the engine idles

        const ProcessSample before = Sample(engine.EnginePid());
        const auto threadsBefore = ThreadTimes(engine.EnginePid());
        windowFrom = busSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(kIdleWindowSeconds));
        const ProcessSample after = Sample(engine.EnginePid());
        const auto threadsAfter = ThreadTimes(engine.EnginePid());
        g_threads[large] = ThreadUse(threadsBefore, threadsAfter);
        g_perFrame[large].first = ReceiveWakes(threadsBefore, threadsAfter);
        windowTo = busSeconds();

        int listedAfter = -1;
        {
            ComPtr<IEngineLink> link = engine.Connect(20000);
            if (link) listedAfter = engine_bench::ListedModules(*link.Get());
        }
        platform::FlushRpc();

        ProcessSample window = after;
        window.cpuSeconds = after.cpuSeconds - before.cpuSeconds;
        g_window[large] = window;
        state.SetIterationTime(kIdleWindowSeconds);
        state.counters["modules"] = listed;
        state.counters["modules_after"] = listedAfter;
        state.counters["rss_kb"] = after.rssKb;
        state.counters["hwm_kb"] = after.hwmKb;
        state.counters["rss_growth_kb"] = after.rssKb - before.rssKb;
        state.counters["threads"] = after.threads;
        state.counters["cpu_ms"] = window.cpuSeconds * 1000.0;
        state.counters["cpu_pct"] = 100.0 * window.cpuSeconds / kIdleWindowSeconds;
    }
    // Requests the port could not place on the line.
    int offline = 0;
    for (const std::string& text : engine.Folder().LogTexts()) {
        if (text.find("reason[Offline]") != std::string::npos) ++offline;
    }
    if (!engine.Stop(20000)) {
        state.SkipWithError("the engine or bussim did not stop");
        return;
    }
    state.counters["offline_lines"] = offline;
    const engine_bench::LineRecord line = engine_bench::ReadLineRecord(record, windowFrom, windowTo);
    state.counters["line_load_pct"] =
        100.0 * static_cast<double>(line.bytes) / (engine_bench::kLineBytesPerSecond * (windowTo - windowFrom));
    const int64_t frames = FramesOnLine(record, windowFrom, windowTo);
    g_perFrame[large].second = frames;
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["rx_wakes"] = g_perFrame[large].first;
    state.counters["rx_wakes_per_frame"] = frames > 0 ? g_perFrame[large].first / static_cast<double>(frames) : 0;
}

}  // namespace

BENCHMARK_CAPTURE(IdleEngine, Demo, false)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(IdleEngine, Modules256, true)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const auto demo = g_window.find(false);
    const auto large = g_window.find(true);
    if (demo != g_window.end() && large != g_window.end()) {
        const ProcessSample& d = demo->second;
        const ProcessSample& l = large->second;
        auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        std::printf("idle %d s, 256 modules / demo installation:\n", kIdleWindowSeconds);
        std::printf("  VmRSS   %8.0f kB / %8.0f kB  x%.2f\n", l.rssKb, d.rssKb, ratio(l.rssKb, d.rssKb));
        std::printf("  VmHWM   %8.0f kB / %8.0f kB  x%.2f\n", l.hwmKb, d.hwmKb, ratio(l.hwmKb, d.hwmKb));
        std::printf("  CPU     %8.0f ms / %8.0f ms  x%.2f\n", l.cpuSeconds * 1000, d.cpuSeconds * 1000,
                    ratio(l.cpuSeconds, d.cpuSeconds));
    }
    // Where each window's time went, also when only one installation ran.
    if (demo != g_window.end()) std::printf("  threads, demo: %s\n", g_threads[false].c_str());
    if (large != g_window.end()) std::printf("  threads, 256:  %s\n", g_threads[true].c_str());
    for (const auto& [isLarge, use] : g_perFrame) {
        std::printf("  receive thread, %s: %.0f wake-ups / %lld frames on the line = %.2f a frame\n",
                    isLarge ? "256" : "demo", use.first, static_cast<long long>(use.second),
                    use.second > 0 ? use.first / static_cast<double>(use.second) : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
