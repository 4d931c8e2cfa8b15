// The three entry points the engine binds by name, on its main thread.
// Loading the library starts nothing (the monitor loads service libraries
// only to look for creation maps); ExecuteService starts the guard thread and
// StopService joins it before the guarded modules go. Nothing thrown inside
// crosses them.

#include <memory>
#include <string>

#include "brand/brand.h"
#include "platform/export.h"
#include "services/docking/docking_settings.h"
#include "services/docking/module_guard.h"
#include "support/export_guard.h"
#include "support/file_version.h"
#include "support/log_writer.h"
#include "support/module_paths.h"

namespace {

std::unique_ptr<docking::CModuleGuard>& Guard() {
    static std::unique_ptr<docking::CModuleGuard> guard;
    return guard;
}

void LogFailure(const char* where, const char* what) {
    support::LogPrintf('*', "Service: %s -> e[%s]", where, what);
}

int Execute() {
    auto& guard = Guard();
    if (guard) return 1;
    const std::string ini = support::GetModuleIniPath();
    support::LogInitFromIni(ini.c_str());
    support::LogLoaded();
    docking::CGuardOptions options;
    options.context.iniPath = ini;
    const char* key = BrandGetODBCKey();
    options.context.connectionText = key ? key : "";
    guard = std::make_unique<docking::CModuleGuard>(std::move(options));
    guard->Start();
    support::LogPrintf('.', "Start: PcTime is set to [%s].",
                       docking::ReadServiceKey(ini, "PcTime", "0").c_str());
    support::LogPrintf('.', "Start: PcFluidNameAndPartNo is set to [%s].",
                       docking::ReadServiceKey(ini, "PcFluidNameAndPartNo", "0").c_str());
    return 1;
}

}  // namespace

VANTOR_EXPORT int ExecuteService() {
    return support::GuardExport(&Execute, [](const char* what) {
        LogFailure("ExecuteService", what);
        Guard().reset();
        return 0;
    });
}

VANTOR_EXPORT void StopService() {
    support::GuardExport(
        [] {
            if (auto& guard = Guard()) {
                guard->Stop();
                guard->RemoveAllModules();
                guard.reset();
            }
            support::LogUnloaded();
            support::LogFlushAsync();
        },
        [](const char* what) { LogFailure("StopService", what); });
}

VANTOR_EXPORT const char* GetServiceName() {
    return support::ServiceNameText(BrandGetProductGroupName(), "Harbex Service");
}
