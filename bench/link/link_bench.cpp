// Back-to-back 12-byte requests with 20-byte replies through the serial bus
// port, against the bus simulator in real 19200-baud timing. Reports the
// transactions per second and their share of the line's limit: the bytes one
// transaction puts on the wire (sync bytes included, 10 bits a byte) divided
// into the line's 1920 bytes per second.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "engine/link/com_bus_port.h"
#include "engineclient/bus_frame.h"
#include "platform/serial/socket_pair_line.h"
#include "sim/simulator.h"

namespace {

constexpr double kLineBytesPerSecond = 19200.0 / 10.0;

void BM_ReadTypeTransactions(benchmark::State& state) {
    sim::CSimulator bus(sim::SimTiming::Real());
    sim::ModuleConfig module;
    module.type = "NUM310";
    module.address = 0x4000;
    module.status = sim::StatusKind::OldStyle;  // answers requests, sends nothing of its own
    bus.AddModule(module);
    sim::SocketPairPcEnd end = bus.OpenSocketPair();
    auto line = std::make_shared<std::unique_ptr<platform::SerialLine>>(
        std::make_unique<platform::SocketPairLine>(std::move(end.data), std::move(end.cts)));
    bus.Start();
    engine::CComBusPort port("COM1", "/nonexistent/Vantoris.ini",
                             [line](std::string*) { return std::move(*line); });
    if (!port.Open()) {
        state.SkipWithError("port does not open");
        return;
    }
    // The engine's distribution thread: the port's own requests are frames for a
    // module address too, and the bus is not allocated while one waits.
    std::atomic<bool> running{true};
    std::thread distribution([&] {
        while (running)
            if (engine::FrameReceivedEvent().Wait(5)) engine::DistributeReceivedFrames(port);
    });

    uint8_t request[kRequest12Length];
    BuildRequest12(request, 0x4000, CMD_READ_TYPE.selector, CMD_READ_TYPE.command, 0);
    uint8_t reply[kReplyBufferSize];
    // Let the port settle (it starts in its error state) before measuring.
    port.Transact(request, reply);
    bus.ClearRecording();

    int64_t failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (port.Transact(request, reply) != engine::BUS_OK || reply[2] != 20) ++failures;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto recording = bus.Recording();
    const double iterations = static_cast<double>(state.iterations());
    const double wireBytes = static_cast<double>(recording.size()) / iterations;
    const double tps = iterations / seconds;
    const double limit = kLineBytesPerSecond / wireBytes;
    state.counters["tps"] = tps;
    state.counters["wire_bytes"] = wireBytes;
    state.counters["line_limit_tps"] = limit;
    state.counters["ratio"] = tps / limit;
    state.counters["failures"] = static_cast<double>(failures);

    running = false;
    distribution.join();
    port.Close();
    bus.Stop();
}
BENCHMARK(BM_ReadTypeTransactions)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
