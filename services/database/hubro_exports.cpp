// The four entry points the engine binds by name. They run on the engine's
// main thread; nothing thrown inside may cross them. Loading the library
// starts nothing: the monitor loads it only for its creation maps.

#include <exception>
#include <memory>
#include <string>

#include "brand/brand.h"
#include "platform/export.h"
#include "services/database/driverlayer/driver_layer.h"
#include "services/database/forwarding/service_follow_up.h"
#include "services/database/hubro_service.h"
#include "services/database/receipts/print_queue.h"
#include "services/database/transaction/transaction_service.h"
#include "services/database/validation/validation_handlers.h"
#include "support/file_version.h"
#include "support/log_writer.h"
#include "support/module_paths.h"
#include "support/msg_error.h"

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
    // SEAM: the tank monitor and pump worker (VtrWorkerThread) starts here.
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
    try {
        auto& service = Service();
        if (service && service->Running()) return 1;
        receipts::ServicePrintQueue().Restart();
        service = std::make_unique<hubro::CHubroService>(hubro::DefaultServiceParts());
        return service->Execute();
    } catch (const support::MsgError& e) {
        LogFailure("ExecuteService", e.c_str());
    } catch (const std::exception& e) {
        LogFailure("ExecuteService", e.what());
    } catch (...) {
        LogFailure("ExecuteService", "unexpected failure");
    }
    return 0;
}

VANTOR_EXPORT void StopService() {
    try {
        if (auto& service = Service()) service->Stop();
        // The engine link has stopped: no transaction starts another print
        // thread, and the running ones are woken and joined.
        receipts::ServicePrintQueue().Stop();
    } catch (const std::exception& e) {
        LogFailure("StopService", e.what());
    } catch (...) {
        LogFailure("StopService", "unexpected failure");
    }
}

VANTOR_EXPORT const char* GetServiceName() {
    // One text object for the library's life, built again on each call; the
    // same content keeps the same storage.
    static std::string name;
    try {
        const char* group = BrandGetProductGroupName();
        name.assign(group ? group : "");
        name.append(" Hubro Service v[").append(support::GetFileVersionString(nullptr)).append("]");
    } catch (...) {
        name.clear();
    }
    return name.c_str();
}

VANTOR_EXPORT int Properties() {
    return 0;
}
