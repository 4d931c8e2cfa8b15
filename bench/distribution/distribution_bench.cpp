// Received frames when the processor is short: 256 modules of every family on
// the bus simulator in real 19200-baud timing, the engine with Hubro.so and a
// temporary demo database, a busy-looping thread on every core beside it, and
// 16 reel hosts dispensing one after the other (an operator's PIN, then the
// transaction record) for five minutes; the baseline is the same without the
// hog. Run it on two cores (taskset -c 6,7), so that the hog's threads and the
// engine really share them. Counted: the dispenses played and how
// they ended, the records stored, and the received frames the engine dropped
// because distribution fell behind: status frames (asked for again by the
// next status request) and frames to unmapped addresses apart from all others,
// which must stay 0, and the questions left for their modules to ask again
// because they came while another frame was being distributed.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/throughput/engine_bench_run.h"
#include "tests/engine/log_texts.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"
#include "tests/services/database/hubro_program_folder.h"

namespace {

constexpr int kWindowSeconds = 300;
constexpr int kDetectionMs = 180000;
constexpr int kReelHosts = 16;

std::string DispenseName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%d", i);
    return name;
}

std::string ScenarioText() {
    std::ostringstream out;
    out << engine_test::Scenario256Text();
    for (int i = 0; i < kReelHosts; ++i) {
        char address[8];
        std::snprintf(address, sizeof address, "%04X", 0x1000 + i);
        out << "\n[Dispense " << DispenseName(i) << "]\nModule=" << address
            << "\nPoint=1\nPin=1234\nJobCheck=none\nTankCheck=none\nRequested=1.00\nDispensed=1.00\n"
               "ValveOpenMs=1000\nReplyTimeoutMs=5000\nRetries=2\n";
    }
    return out.str();
}

// A busy loop on every core until it is told to stop.
class ProcessorHog {
public:
    ProcessorHog() {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            threads_.emplace_back([this] {
                uint64_t spin = 0;
                while (!stop_.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(++spin);
            });
        }
    }
    ~ProcessorHog() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

size_t CountLines(const std::vector<std::string>& log, const std::string& start, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : log) n += line.starts_with(start) && line.find(text) != std::string::npos;
    return n;
}

void Dispensing(benchmark::State& state, bool hogged) {
    vantor::testing::TempDatabase db({.demo = true});
    support_test::TempDir scratch;
    const std::string scenario = scratch.File("bus256.ini");
    support_test::WriteFile(scenario, ScenarioText());
    engine_bench::EngineOnBus engine(
        scenario, {{"Log", "Flags", "+cP"}, {"Log", "MaxLines", "1000000"}}, "",
        [](const engine_test::ProgramFolder& folder, const engine_test::BusSimulator&) {
            hubro_test::UseHubro(folder, "+ci", "100000");
        });
    const int storedBefore = std::stoi(db.Connect().QueryValue("SELECT COUNT(*) FROM FluidTransactions"));
    for (auto _ : state) {
        {
            ComPtr<IEngineLink> link = engine.Connect(20000);
            if (!link) {
                state.SkipWithError(engine.Failure().c_str());
                return;
            }
            engine_test::WaitFor([&] { return engine_bench::ListedModules(*link.Get()) >= 256; }, kDetectionMs);
        }
        std::map<std::string, int> outcomes;
        int played = 0;
        {
            std::optional<ProcessorHog> hog;
            if (hogged) hog.emplace();
            std::vector<bool> running(kReelHosts, false);
            auto collect = [&](int i) {
                const std::string name = DispenseName(i);
                const std::string result = engine.Control("result " + name);
                if (result == "result " + name + " none") return false;
                ++outcomes[result.substr(result.rfind(' ') + 1)];
                ++played;
                running[i] = false;
                return true;
            };
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kWindowSeconds);
            while (std::chrono::steady_clock::now() < end) {
                for (int i = 0; i < kReelHosts; ++i) {
                    if (running[i] && !collect(i)) continue;
                    running[i] = engine.Control("dispense " + DispenseName(i)) ==
                                 "dispense " + DispenseName(i) + " started";
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            // The last round ends with the hog still on.
            engine_test::WaitFor(
                [&] {
                    bool any = false;
                    for (int i = 0; i < kReelHosts; ++i) any = (running[i] && !collect(i)) || any;
                    return !any;
                },
                60000);
            // Status frames lost on the way would show as modules gone from the list.
            ComPtr<IEngineLink> link = engine.Connect(20000);
            state.counters["listed_after"] = link ? engine_bench::ListedModules(*link.Get()) : -1;
        }
        // Records that met a busy database wait in the service's spool and are
        // stored by its replay: counted once the number stands still for 15 s.
        auto storedNow = [&] {
            return std::stoi(db.Connect().QueryValue("SELECT COUNT(*) FROM FluidTransactions")) - storedBefore;
        };
        int stored = storedNow();
        for (int still = 0; still < 15; ++still) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            const int now = storedNow();
            if (now != stored) still = -1;
            stored = now;
        }
        const std::vector<std::string> log = engine_test::LogTexts(engine.Folder().File("engine.log"));
        const std::vector<std::string> hubro = engine_test::LogTexts(engine.Folder().File("hubro.log"));
        const char* dropped = "dropped: 64 frames wait for distribution";
        state.counters["played"] = played;
        state.counters["done"] = outcomes["done"];
        state.counters["stored"] = stored;
        // Every record frame the service's callback had (a record sent again
        // after a late acknowledgement included), and those that went to the spool.
        state.counters["records_taken"] = static_cast<double>(CountLines(hubro, "c-", "cb[Forward transaction]"));
        state.counters["spooled"] = static_cast<double>(CountLines(hubro, "i-", "SPOOLED"));
        state.counters["dropped_status_or_unmapped"] = static_cast<double>(CountLines(log, "P-", dropped));
        state.counters["dropped_other"] = static_cast<double>(CountLines(log, "*-", dropped));
        // Questions to a keep-allocation address that came while another frame
        // was distributed: their modules asked again.
        state.counters["asked_again"] = static_cast<double>(
            CountLines(log, "P-", "not distributed: another frame is being distributed"));
        state.counters["kicked_out"] = static_cast<double>(CountLines(log, "*-", "Client has been kicked out"));
        for (const auto& [outcome, n] : outcomes) std::printf("outcome %s: %d\n", outcome.c_str(), n);
    }
}

}  // namespace

// The baseline: the same five minutes with the processor to spare.
BENCHMARK_CAPTURE(Dispensing, hog, true)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(Dispensing, quiet, false)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
