/*
 * Starts bussim on a pseudo-terminal and the engine in a temporary program folder wired to it,
 * connects a client to that engine, stops both, and reads back bussim's byte record. The
 * constructor stops at the first step that fails and leaves its reason in failure_; Connect then
 * returns null at once. Stop ends the engine with SIGTERM before bussim, and the destructor calls
 * it with a 10-second limit.
 */
#include "bench/throughput/engine_bench_run.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/com/engine_interfaces.h"
#include "tests/fixtures/test_files.h"

namespace engine_bench {

EngineOnBus::EngineOnBus(const std::string& scenario, const std::vector<Setting>& ini,
                         const std::string& recordFile, const Prepare& prepare) {
    if (folder_.Path().empty()) {
        failure_ = "no temporary folder";
        return;
    }
    // Taken just before bussim is created, so that the record's times, counted from bussim's
    // start, line up with this point.
    busStart_ = std::chrono::steady_clock::now();
    bus_ = std::make_unique<engine_test::BusSimulator>(
        folder_.Path(), scenario,
        engine_test::BusOptions{.realTiming = true, .recordFile = recordFile, .recordLine = false});
    // An empty [Ports] value means bussim gave no pseudo-terminal; its output becomes the failure
    // text.
    if (bus_->PortsValue().empty()) {
        failure_ = "bussim did not start: " + bus_->Output();
        return;
    }
    folder_.SetIni("Net", "Port", "com1");
    folder_.SetIni("Ports", "COM1", bus_->PortsValue());
    // The discovery responder's fixed port could be taken by another engine on
    // this machine; the benchmarks do not need it.
    folder_.SetIni("Net", "DisableBroadcastServer", "1");
    for (const Setting& s : ini) folder_.SetIni(s.section, s.key, s.value);
    std::filesystem::copy_file(std::string(VANTOR_DIST_DIR) + "/lang.lan", folder_.File("lang.lan"));
    if (prepare) prepare(folder_, *bus_);
    engine_ = folder_.StartEngine();
    if (!engine_->Started()) failure_ = "the engine did not start";
}

EngineOnBus::~EngineOnBus() { Stop(10000); }

ComPtr<IEngineLink> EngineOnBus::Connect(int timeoutMs) {
    if (!failure_.empty()) return {};
    // This process's clients find the engine's socket in its runtime folder.
    ::setenv("VANTOR_RUNDIR", folder_.File("run").c_str(), 1);
    ComPtr<IEngineLink> link;
    const bool connected = engine_test::WaitFor(
        [&] {
            // An engine that has already exited ends the wait at once with no link, so the failure
            // text below carries its engine.out and log.
            if (engine_->WaitExit(0)) return true;
            link = ConnectEngine(nullptr, folder_.Ini());
            return static_cast<bool>(link);
        },
        timeoutMs);
    if (!connected || !link) {
        failure_ = "no connection to the engine; engine.out: " + support_test::ReadFile(folder_.File("engine.out")) +
                   "\nengine.log: " + folder_.Log();
    }
    return link;
}

bool EngineOnBus::Stop(int timeoutMs) {
    bool ended = true;
    if (engine_) {
        engine_->Signal(SIGTERM);
        ended = engine_->WaitExit(timeoutMs).has_value();
        engine_.reset();
    }
    if (bus_) {
        // bussim is asked to quit even when the engine did not end; the result is true only when
        // both ended.
        ended = bus_->Quit(timeoutMs) && ended;
        bus_.reset();
    }
    return ended;
}

LineRecord ReadLineRecord(const std::string& recordFile, double fromSeconds, double toSeconds) {
    LineRecord r;
    double previousTime = -1, spacingSum = 0;
    int previousSource = 0;
    int64_t spacings = 0;
    for (const engine_test::RecordedByte& b : engine_test::ReadBusRecord(recordFile)) {
        // The window is half-open: a byte at exactly toSeconds is left out.
        if (b.seconds < fromSeconds || b.seconds >= toSeconds) continue;
        ++r.bytesBySource[b.source];
        ++r.bytes;
        const double spacing = b.seconds - previousTime;
        // A spacing counts only after a previous byte, from the same sender, and under two byte
        // times: at 1920 bytes a second that is under 1.04 ms, so the gap between a request and
        // its reply or an idle pause is not counted.
        if (previousTime >= 0 && b.source == previousSource && spacing < 2 * kByteSeconds) {
            spacingSum += spacing;
            ++spacings;
        }
        previousTime = b.seconds;
        previousSource = b.source;
    }
    // With no qualifying spacing, byteSeconds stays 0.
    if (spacings > 0) r.byteSeconds = spacingSum / static_cast<double>(spacings);
    return r;
}

int ListedModules(IEngineLink& engine) {
    std::vector<ModuleListEntry> entries(platform::kModuleListCapacity);
    uint32_t count = 0;
    // count is only read after a successful call; any failure gives -1.
    if (FAILED(engine.ListModules(0, &count, entries.data()))) return -1;
    return static_cast<int>(count);
}

}  // namespace engine_bench
