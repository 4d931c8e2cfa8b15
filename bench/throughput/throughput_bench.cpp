// Back-to-back module requests from a client in this process, through the
// engine's RPC, the engine program and its serial port, to the bus simulator
// in real 19200-baud timing: a CMD_READ_TYPE request (12 bytes) with its
// 20-byte reply, the next request sent as soon as the reply is in. Reports
// the transactions per second and their share of the line's limit: the bytes
// one transaction puts on the wire (allocation bytes included, 10 bits a byte)
// divided into the line's 1920 bytes per second. The engine's status engine is
// off, so every byte on the line belongs to these transactions and the figure
// compares directly with the bare port's (bench/link).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/throughput/engine_bench_run.h"
#include "engineclient/bus_frame.h"
#include "platform/com/class_registry.h"
#include "tests/fixtures/test_files.h"

namespace {

constexpr uint16_t kModule = 0x4000;
constexpr int kWarmUp = 5;

// One display module that answers requests and sends nothing of its own.
constexpr char kScenario[] =
    "[Bus]\n"
    "Timing=real\n"
    "[Module display]\n"
    "Type=NUM310\n"
    "Address=4000\n"
    "Status=old\n";

void BM_EngineReadType(benchmark::State& state) {
    support_test::TempDir scratch;
    const std::string scenario = scratch.File("bus.ini");
    const std::string record = scratch.File("line.txt");
    support_test::WriteFile(scenario, kScenario);

    engine_bench::EngineOnBus engine(scenario, {{"Net", "DisableModuleStatusEngine", "1"}}, record);
    int64_t transactions = 0;
    int64_t failures = 0;
    double seconds = 0;
    {
        ComPtr<IEngineLink> link = engine.Connect(20000);
        if (!link) {
            state.SkipWithError(engine.Failure().c_str());
            return;
        }
        uint8_t request[kRequest12Length];
        BuildRequest12(request, kModule, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
        uint8_t reply[kReplyBufferSize];
        uint8_t replyLength = 0;
        auto transact = [&] {
            ++transactions;
            const HRESULT hr = link->Transact(kRequest12Length, request, &replyLength, reply);
            return SUCCEEDED(hr) && replyLength == 20;
        };
        // The port starts in its error state and settles on the first requests.
        for (int i = 0; i < kWarmUp; ++i) transact();

        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state) {
            if (!transact()) ++failures;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    platform::FlushRpc();
    if (!engine.Stop(10000)) {
        state.SkipWithError("the engine or bussim did not stop");
        return;
    }

    const engine_bench::LineRecord line = engine_bench::ReadLineRecord(record);
    const double iterations = static_cast<double>(state.iterations());
    const double wireBytes = static_cast<double>(line.bytes) / static_cast<double>(transactions);
    const double tps = iterations / seconds;
    const double limit = engine_bench::kLineBytesPerSecond / wireBytes;
    state.counters["tps"] = tps;
    state.counters["wire_bytes"] = wireBytes;
    state.counters["line_limit_tps"] = limit;
    state.counters["ratio"] = tps / limit;
    state.counters["failures"] = static_cast<double>(failures);
    const auto pc = line.bytesBySource.find(-1);
    state.counters["pc_bytes"] = pc == line.bytesBySource.end()
                                     ? 0.0
                                     : static_cast<double>(pc->second) / static_cast<double>(transactions);
    // The simulated line runs slower than 19200 baud when its thread wakes
    // late; the share of the limit at the byte time it really kept tells the
    // engine's own overhead apart from that.
    state.counters["sim_byte_us"] = line.byteSeconds * 1e6;
    if (line.byteSeconds > 0) state.counters["ratio_at_sim_byte"] = tps * wireBytes * line.byteSeconds;
}
BENCHMARK(BM_EngineReadType)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
