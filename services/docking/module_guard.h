// The docking service's guard: one thread that, 5000 ms after the start and
// then 60000 ms after the end of each pass (on the platform clock), lists the
// engine's modules, guards every printer module it has not seen yet and
// checks each guarded module in the order they were found. A module whose
// check fails is dropped and found again by a later pass.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "engineclient/engine_link.h"
#include "platform/sync/event.h"
#include "services/docking/guarded_module.h"

namespace docking {

struct CGuardOptions {
    CGuardContext context;  // its stop event is the guard's own
    // The engine of this process; tests give their own.
    std::function<ComPtr<IEngineLink>()> connect = [] { return ConnectEngine(); };
    int64_t firstWaitMs = 5000;
    int64_t periodMs = 60000;
};

class CModuleGuard {
public:
    explicit CModuleGuard(CGuardOptions options);
    ~CModuleGuard();  // Stop, then the modules go without a word
    CModuleGuard(const CModuleGuard&) = delete;
    CModuleGuard& operator=(const CModuleGuard&) = delete;

    void Start();
    // Signals the stop event and joins the thread, which ends at its next
    // wait or between two records; no time limit, so nothing it uses is
    // destroyed under it.
    void Stop();
    // Destroys every guarded module, first to last, each with its
    // "Stop: Removing module..." line. Only after Stop.
    void RemoveAllModules();

    // For tests: passes ended so far, and whether the thread waits now.
    int Passes() const { return passes_.load(); }
    bool Waiting() const { return stop_.WaitingCount() != 0; }

private:
    void Run();
    void Pass();
    bool GuardNewModules(IEngineLink* engine);  // false: no list
    void CheckModules(IEngineLink* engine);
    GuardedModule* FindGuardedModule(uint16_t address) const;

    CGuardOptions options_;
    platform::Event stop_{true};
    std::vector<std::unique_ptr<GuardedModule>> modules_;
    std::atomic<int> passes_{0};
    std::jthread thread_;
};

}  // namespace docking
