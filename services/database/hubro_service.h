// The database integration service between ExecuteService and StopService:
// its settings, its request handlers, what it starts before it registers with
// the engine (dealer-system drivers, tank worker) and its engine link.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "services/database/hubro_settings.h"
#include "services/database/request_handlers.h"
#include "services/database/service_link.h"

namespace hubro {

// A worker that runs from start to stop; Stop() returns once its thread has ended.
class IServiceWorker {
public:
    virtual ~IServiceWorker() = default;
    virtual void Stop() = 0;
};

// The pieces a service is started with. Every function may be empty.
struct CServiceParts {
    std::string iniFile;  // the service's own INI file
    std::string odbcKey;  // "ODBC;DSN=<data source>"
    std::function<std::unique_ptr<IServiceLink>()> makeLink;
    std::function<std::unique_ptr<IRequestHandlers>(const CServiceContext&)> makeHandlers;
    // The dealer-system drivers the INI file lists (ReloadDrivers / UnloadAllDrivers).
    std::function<void()> reloadDrivers;
    std::function<void()> unloadAllDrivers;
    // The tank monitor and pump worker.
    std::function<std::unique_ptr<IServiceWorker>(const CServiceContext&)> startTankWorker;
};

// The parts of the plug-in as the engine loads it.
CServiceParts DefaultServiceParts();

// The connection text of every database connection of the service: the ODBC
// key without its "ODBC;".
std::string ConnectionTextOf(std::string_view odbcKey);

// Bus address and mapping flag of the service.
constexpr uint16_t kServiceAddress = 0x2999;
constexpr uint32_t kMapKeepAllocation = platform::MAP_KEEP_ALLOCATION;

class CHubroService {
public:
    explicit CHubroService(CServiceParts parts);
    // Stops a running service: every thread it started is joined.
    ~CHubroService();
    CHubroService(const CHubroService&) = delete;
    CHubroService& operator=(const CHubroService&) = delete;

    // Opens the log, reads the settings, loads the drivers, starts the tank
    // worker and registers with the engine. 1: running. 0: refused, and
    // whatever had been started is undone, because the host unloads a
    // refusing plug-in without stopping it.
    int Execute();
    // Tank worker, engine link, drivers, in that order; then the unload line.
    void Stop();

    bool Running() const { return running_; }
    const CHubroSettings& Settings() const { return settings_; }
    const std::string& ConnectionText() const { return connectionText_; }

private:
    // Tank worker, engine link, drivers: whatever of them runs.
    void StopParts();

    CServiceParts parts_;
    CHubroSettings settings_;
    std::string connectionText_;
    std::optional<CServiceContext> context_;
    // Kept until the service object goes: a frame delivery that raced with
    // Stop must still find them.
    std::unique_ptr<IRequestHandlers> handlers_;
    bool driversLoaded_ = false;
    std::unique_ptr<IServiceWorker> tankWorker_;
    std::unique_ptr<IServiceLink> link_;
    bool running_ = false;
};

}  // namespace hubro
