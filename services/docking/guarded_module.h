// One printer module the docking service guards: its check copies the
// transactions the module stores into the system database, one record at a
// time, and keeps the number of the last one copied in [Modules] of the
// service's INI file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engineclient/engine_link.h"
#include "platform/sync/event.h"
#include "services/docking/docked_storage.h"
#include "services/docking/qa_module.h"

namespace docking {

// What every guarded module shares with the service.
struct CGuardContext {
    std::string iniPath;         // the service's own INI file
    std::string connectionText;  // the system database
    // Set when the service stops: a check ends between two records.
    const platform::Event* stop = nullptr;
    // Tests: see CDockedStore::stageHook.
    std::function<void(DockStage)> stageHook;
};

class GuardedModule {
public:
    GuardedModule(uint16_t address, std::string typeName, const CGuardContext& context);
    virtual ~GuardedModule();
    GuardedModule(const GuardedModule&) = delete;
    GuardedModule& operator=(const GuardedModule&) = delete;

    // 1 when the check ended in order (whether or not anything was copied, and
    // also when it stopped for the service's stop); 0 when it failed, the
    // reason logged: the guard then drops the module.
    int CheckModuleTransactions(IEngineLink* engine);

    // [Modules] "%4.4X" of the address: the last transaction copied (0 when missing).
    uint32_t GetLastDownloadedTransNo() const;
    // Written as "%d" before the next record is fetched; throws
    // support::MsgError when the file cannot be written.
    void SetLastDownloadedTransNo(uint32_t n) const;

    const CQaModuleState& State() const { return module_; }

private:
    bool StopRequested() const { return context_.stop && context_.stop->IsSet(); }
    void Identify(IEngineLink* engine);
    void Resynchronise(uint32_t first);
    void Download(IEngineLink* engine);

    CQaModuleState module_;
    const CGuardContext& context_;
    const std::string key_;  // "%4.4X" of the address
};

}  // namespace docking
