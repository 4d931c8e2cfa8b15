#include "bench/throughput/engine_bench_run.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/com/engine_interfaces.h"
#include "tests/support/test_files.h"

namespace engine_bench {
namespace {

constexpr int kStartMs = 20000;

}  // namespace

RealTimeBus::RealTimeBus(const std::string& folder, const std::string& scenario, const std::string& recordFile)
    : output_(folder + "/bussim.out") {
    std::filesystem::create_directories(folder + "/sim");
    std::vector<std::string> argv{std::string(VANTOR_DIST_DIR) + "/bussim", "--pty", "--real", "--scenario",
                                  scenario, "--dir", folder + "/sim"};
    if (!recordFile.empty()) {
        argv.push_back("--record");
        argv.push_back(recordFile);
    }
    process_ = std::make_unique<engine_test::ChildProcess>(argv, std::vector<std::string>{"PATH=/usr/bin:/bin"},
                                                          output_);
    // The first line is the whole [Ports] value.
    engine_test::WaitFor([&] { return Output().find('\n') != std::string::npos; }, kStartMs);
    std::string first = Output();
    first = first.substr(0, first.find('\n'));
    const size_t equals = first.find('=');
    if (first.rfind("COM", 0) == 0 && equals != std::string::npos) portsValue_ = first.substr(equals + 1);
}

RealTimeBus::~RealTimeBus() { Stop(5000); }

std::string RealTimeBus::Output() const { return support_test::ReadFile(output_); }

bool RealTimeBus::Stop(int timeoutMs) {
    if (!process_) return true;
    process_->Signal(SIGTERM);
    const bool ended = process_->WaitExit(timeoutMs).has_value();
    process_.reset();  // kills what did not end
    return ended;
}

EngineOnBus::EngineOnBus(const std::string& scenario, const std::vector<Setting>& ini,
                         const std::string& recordFile) {
    if (folder_.Path().empty()) {
        failure_ = "no temporary folder";
        return;
    }
    busStart_ = std::chrono::steady_clock::now();
    bus_ = std::make_unique<RealTimeBus>(folder_.Path(), scenario, recordFile);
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
        ended = bus_->Stop(timeoutMs) && ended;
        bus_.reset();
    }
    return ended;
}

LineRecord ReadLineRecord(const std::string& recordFile, double fromSeconds, double toSeconds) {
    LineRecord r;
    std::ifstream in(recordFile);
    double previousTime = -1, spacingSum = 0;
    int previousSource = 0;
    int64_t spacings = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        double time = 0;
        std::string hex;
        int source = 0;
        if (!(fields >> time >> hex >> source) || time < fromSeconds || time >= toSeconds) continue;
        ++r.bytesBySource[source];
        ++r.bytes;
        const double spacing = time - previousTime;
        if (previousTime >= 0 && source == previousSource && spacing < 2 * kByteSeconds) {
            spacingSum += spacing;
            ++spacings;
        }
        previousTime = time;
        previousSource = source;
    }
    if (spacings > 0) r.byteSeconds = spacingSum / static_cast<double>(spacings);
    return r;
}

int ListedModules(IEngineLink& engine) {
    std::vector<ModuleListEntry> entries(platform::kModuleListCapacity);
    uint32_t count = 0;
    if (FAILED(engine.ListModules(0, &count, entries.data()))) return -1;
    return static_cast<int>(count);
}

}  // namespace engine_bench
