// The four entry points the engine binds by name. They run on the engine's
// main thread; nothing thrown inside may cross them. Loading the library
// starts nothing: the monitor loads it only for its creation maps.

#include <memory>
#include <string>

#include "brand/brand.h"
#include "platform/export.h"
#include "services/database/creation_maps.h"
#include "services/database/driverlayer/driver_layer.h"
#include "services/database/forwarding/service_follow_up.h"
#include "services/database/hubro_service.h"
#include "services/database/receipts/print_queue.h"
#include "services/database/tank_worker.h"
#include "services/database/transaction/transaction_service.h"
#include "services/database/ui/driver_properties_dialog.h"
#include "services/database/validation/validation_handlers.h"
#include "support/export_guard.h"
#include "support/file_version.h"
#include "support/log_writer.h"
#include "support/module_paths.h"

namespace hubro {

CServiceParts DefaultServiceParts() {
    CServiceParts parts;
    parts.iniFile = support::GetModuleIniPath();
    const char* key = BrandGetODBCKey();
    parts.odbcKey = key ? key : "";
    parts.makeLink = &MakeEngineServiceLink;
    parts.makeHandlers = [](const CServiceContext& context) {
        return MakeTransactionHandlers(context, MakeValidationHandlers(context),
                                       forwarding::MakeServiceFollowUp(context));
    };
    parts.reloadDrivers = [] { driverlayer::ServiceDriverLayer().ReloadDrivers(); };
    parts.unloadAllDrivers = [] { driverlayer::ServiceDriverLayer().UnloadAllDrivers(); };
    parts.startTankWorker = &StartTankWorker;
    return parts;
}

}  // namespace hubro

namespace {

std::unique_ptr<hubro::CHubroService>& Service() {
    static std::unique_ptr<hubro::CHubroService> service;
    return service;
}

void LogFailure(const char* where, const char* what) {
    support::LogPrintf('*', "HubroS: %s -> e[%s]", where, what);
}

}  // namespace

VANTOR_EXPORT int ExecuteService() {
    return support::GuardExport(
        [] {
            auto& service = Service();
            if (service && service->Running()) return 1;
            receipts::ServicePrintQueue().Restart();
            service = std::make_unique<hubro::CHubroService>(hubro::DefaultServiceParts());
            return service->Execute();
        },
        [](const char* what) {
            LogFailure("ExecuteService", what);
            return 0;
        });
}

VANTOR_EXPORT void StopService() {
    support::GuardExport(
        [] {
            if (auto& service = Service()) service->Stop();
            // The engine link has stopped: no transaction starts another print
            // thread, and the running ones are woken and joined.
            receipts::ServicePrintQueue().Stop();
        },
        [](const char* what) { LogFailure("StopService", what); });
}

VANTOR_EXPORT const char* GetServiceName() {
    return support::ServiceNameText(BrandGetProductGroupName(), "Hubro Service");
}

// The driver layer's dialog, modal on the engine's main thread.
VANTOR_EXPORT int Properties() {
    return support::GuardExport(
        [] { return hubro::ShowDriverPropertiesDialog(driverlayer::ServiceDriverLayer()); },
        [](const char* what) {
            LogFailure("Properties", what);
            return 0;
        });
}

namespace {

// Read here too, since the monitor calls the creation maps without starting
// the service.
std::string ConnectionText() {
    const char* key = BrandGetODBCKey();
    return hubro::ConnectionTextOf(key ? key : "");
}

// Each export keeps its own block until the next call or the unload; a call
// rebuilds it from the start.
const char* CreationMap(std::string& block, hubro::CreationMapKind kind) {
    support::GuardExport([&] { block = hubro::BuildCreationMap(kind, ConnectionText()); },
                         [&](const char* what) {
                             LogFailure("CreationMap", what);
                             block.assign(1, '\0');  // a map without items
                         });
    return block.c_str();
}

}  // namespace

VANTOR_EXPORT const char* GetPNPCreationMap() {
    static std::string block;
    return CreationMap(block, hubro::CreationMapKind::Pairs);
}

VANTOR_EXPORT const char* GetPNPCreationMap2() {
    static std::string block;
    return CreationMap(block, hubro::CreationMapKind::Triples);
}

// The monitor passes the address 0 and the library's name; neither is needed.
VANTOR_EXPORT const char* GetPNPCreationWarningMap(long /*address*/, const char* /*moduleType*/) {
    static std::string block;
    return CreationMap(block, hubro::CreationMapKind::Warning);
}
