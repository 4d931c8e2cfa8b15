// The tank monitor worker: one thread for the tanks wired to tank monitor
// modules. It copies the volume each analog sensor measures into the tank's
// stock, rescans the bus modules and drives the tank pumps (CPumpControl) on
// their own periods, after a start-up stage that waits for the modules and
// makes one complete sensor copy.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engineclient/engine_link.h"
#include "platform/sync/event.h"
#include "services/database/hubro_service.h"
#include "services/database/pumps/pump_control.h"

namespace platform::odbc {
class Connection;
}

namespace hubro {

inline constexpr char kStageStartup[] = "Start-up";
inline constexpr char kStageRunning[] = "Running";

// [VtrService] of the service's INI file, in milliseconds, raised to their
// lower limits.
struct TankWorkerSettings {
    unsigned startupDelayLoops = 0;
    int64_t analogueUpdateMs = 120 * 1000;
    int64_t reelArrayUpdateMs = 2 * 60 * 1000;
    int64_t pumpsUpdateMs = 3 * 1000;
};
// Reads and logs the four settings.
TankWorkerSettings ReadTankWorkerSettings(const std::string& iniFile);

// What the worker works with; the service's own parts in the plug-in, fakes
// in tests.
struct TankWorkerParts {
    std::string connectionText;
    std::string iniFile;
    std::function<ComPtr<IEngineLink>()> connectEngine;
    std::function<ComPtr<IEngineProperties>()> connectProperties;
    // The tank's level type (0 none, 1 discrete, 2 analog, 3 both, -1 unknown).
    std::function<int(platform::odbc::Connection&, int tank)> levelType;
    // The first wait before the tank list is read.
    int64_t startDelayMs = 5000;
};

// Copies the analog volume of the tank monitor's port (0 to 3) into the
// tank's stock. 1 when the stock was updated, else 0.
int ReplicateAnalogVolume(platform::odbc::Connection& db,
                          const std::function<ComPtr<IEngineProperties>()>& connectProperties,
                          uint32_t address, int port, int tank, const std::string& stage);

class CVtrWorkerThread final : public IServiceWorker {
public:
    explicit CVtrWorkerThread(TankWorkerParts parts);
    // Stops and joins the thread.
    ~CVtrWorkerThread() override;
    CVtrWorkerThread(const CVtrWorkerThread&) = delete;
    CVtrWorkerThread& operator=(const CVtrWorkerThread&) = delete;

    void Start();
    // Sets the stop event and returns once the thread has ended.
    void Stop() override;
    // Set when the thread has ended, whatever the reason.
    bool Done() const { return done_.IsSet(); }
    platform::Event& DoneEvent() { return done_; }

private:
    void Run();
    // Waits, or false when the stop event is set.
    bool Pause(int64_t ms);
    bool ReadTankRows(std::vector<VtrTankRow>& rows);
    // One sensor pass over the analog tanks; the number of failures, or -1
    // when the database did not open or the worker stops.
    int SensorPass(const std::vector<VtrTankRow>& rows, const std::string& stage);

    TankWorkerParts parts_;
    platform::Event stop_{true};
    platform::Event done_{true};
    std::jthread thread_;
};

// The worker of the plug-in: engine connections to this PC and the service's
// level types.
std::unique_ptr<IServiceWorker> StartTankWorker(const CServiceContext& context);

}  // namespace hubro
