#pragma once
// The engine program and the bus simulator as the engine benchmarks run them:
// bussim on a pseudo-terminal in real 19200-baud timing, and the engine
// started headless ("-h") in a private program folder whose [Ports] entry
// points at that pseudo-terminal, with a runtime folder of its own.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engineclient/engine_link.h"
#include "tests/engine/app/engine_process.h"

namespace engine_bench {

// 19200 baud, 10 bits a byte.
constexpr double kLineBytesPerSecond = 19200.0 / 10.0;
constexpr double kByteSeconds = 1.0 / kLineBytesPerSecond;

// An engine on the bus of a scenario.
class EngineOnBus {
public:
    // ini: extra [section] key=value settings of the engine's system INI.
    struct Setting {
        std::string section, key, value;
    };
    // prepare: what else the program folder needs before the engine starts
    // (a service and its settings), given the folder and the [Ports] value.
    using Prepare = std::function<void(const engine_test::ProgramFolder&, const engine_test::BusSimulator&)>;
    EngineOnBus(const std::string& scenario, const std::vector<Setting>& ini, const std::string& recordFile = "",
                const Prepare& prepare = {});
    ~EngineOnBus();

    // What went wrong, empty when the engine is running on the bus.
    const std::string& Failure() const { return failure_; }
    pid_t EnginePid() const { return engine_ ? engine_->Pid() : -1; }
    const engine_test::ProgramFolder& Folder() const { return folder_; }
    // Just before bussim started: its record's times count from about here.
    std::chrono::steady_clock::time_point BusStart() const { return busStart_; }
    // A client link to the engine, as any local client connects; retried until
    // the engine's class answers or the time is up (null then, with Failure set).
    ComPtr<IEngineLink> Connect(int timeoutMs);
    // One command on bussim's control socket; its answer line.
    std::string Control(const std::string& command) const { return bus_ ? bus_->Control(command) : ""; }
    // Ends the engine (SIGTERM) and then bussim; true when both ended in time.
    bool Stop(int timeoutMs);

private:
    engine_test::ProgramFolder folder_;
    std::chrono::steady_clock::time_point busStart_;
    std::unique_ptr<engine_test::BusSimulator> bus_;
    std::unique_ptr<engine_test::ChildProcess> engine_;
    std::string failure_;
};

// What bussim's record ("seconds HEX source [flag]", seconds since bussim
// started) says about the line between two of its times.
struct LineRecord {
    std::map<int, int64_t> bytesBySource;  // -1 the PC, else the module's address
    int64_t bytes = 0;
    // The mean time from one byte to the next within a frame (a byte from the
    // same sender less than two byte times after the previous one): the byte
    // time the simulated line really kept.
    double byteSeconds = 0;
};
LineRecord ReadLineRecord(const std::string& recordFile, double fromSeconds = 0, double toSeconds = 1e12);

// The number of modules the engine lists, -1 when the call fails.
int ListedModules(IEngineLink& engine);

}  // namespace engine_bench
