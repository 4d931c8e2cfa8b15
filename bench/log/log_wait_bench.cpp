// How long a line written inside a module's request keeps the request waiting
// while the same log takes a flood of asynchronous lines: 1,000 lines handed
// over at once every second (as the tank worker's scan of a full bus writes
// them), the log cut back to its last 20,000 lines as the service's is. Each
// call is timed alone, 400 calls of each kind: a line written at once
// (`LogPrintf`, which waits for the writer's lock while the writer appends and
// cuts the file) and a line handed over (`LogPrintfAsync`, as every line of a
// request is now). Median, p99 and the longest wait are printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/log_writer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCalls = 400;
constexpr int kFloodLinesPerSecond = 1000;
constexpr unsigned kMaxLines = 20000;

// 1,000 lines handed over at once, every second, until stopped.
class Flood {
public:
    Flood()
        : thread_([this] {
              while (!stop_.load()) {
                  for (int i = 0; i < kFloodLinesPerSecond; ++i)
                      support::LogPrintfAsync('r', "VtrS: GetPNPArray  -> KVNX310 [%4.4X], reelsz [%d]",
                                              0x1000 + i % 64, i);
                  std::this_thread::sleep_for(std::chrono::seconds(1));
              }
          }) {}
    ~Flood() {
        stop_.store(true);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct Figures {
    double medianUs = 0;
    double p99Us = 0;
    double maxUs = 0;
};

template <typename F>
Figures TimeCalls(F&& line) {
    std::vector<double> us;
    us.reserve(kCalls);
    for (int i = 0; i < kCalls; ++i) {
        const auto begin = Clock::now();
        line(i);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        // About ten request lines a second, spread over the flood's bursts.
        std::this_thread::sleep_for(std::chrono::milliseconds(97));
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100], us.back()};
}

void Report(benchmark::State& state, const Figures& f) {
    state.counters["median_us"] = f.medianUs;
    state.counters["p99_us"] = f.p99Us;
    state.counters["max_us"] = f.maxUs;
}

std::string LogFile() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/log_wait_bench.log";
}

void RequestLine(benchmark::State& state, bool handedOver) {
    const std::string file = LogFile();
    std::remove(file.c_str());
    support::SetLogParams(file, kMaxLines, "+ir");
    Figures figures;
    for (auto _ : state) {
        Flood flood;
        figures = TimeCalls([&](int i) {
            if (handedOver)
                support::LogPrintfAsync('i', "HubroS-FWT: TransNo[%d] JobNo[WO-1] t[Removing NULL Transaction]", i);
            else
                support::LogPrintf('i', "HubroS-FWT: TransNo[%d] JobNo[WO-1] t[Removing NULL Transaction]", i);
        });
    }
    support::LogFlushAsync();
    Report(state, figures);
    std::remove(file.c_str());
}

void BM_LineWrittenAtOnce(benchmark::State& state) { RequestLine(state, false); }
void BM_LineHandedOver(benchmark::State& state) { RequestLine(state, true); }

BENCHMARK(BM_LineWrittenAtOnce)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LineHandedOver)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
