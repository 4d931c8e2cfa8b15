#include "monitor/monitor_app.h"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "controls/framework/control_catalog.h"
#include "controls/framework/control_ini.h"
#include "engineclient/engine_link.h"
#include "engineclient/module_list.h"
#include "monitor/service_libraries.h"
#include "monitor/vistra2_doc.h"
#include "platform/fs/paths.h"
#include "platform/log/log_hook.h"
#include "platform/sync/named_mutex.h"
#include "platform/ui/message_box.h"
#include "support/creation_map.h"

namespace monitor {
namespace {

void AppendTriples(std::vector<LayoutRecord>& records, const std::string& address,
                   const std::string& module, const char* block) {
    for (const support::CreationMapItem& item : support::ReadCreationMap(block, 3))
        records.push_back({address, module, item.clsid, item.subIndex, item.caption});
}

}  // namespace

std::string NoEngineBoxText(const std::string& why) {
    return "No engine on this PC: " + why;
}

MonitorApp::MonitorApp(std::vector<std::string> arguments, std::string programFolder,
                       std::string systemIni)
    : switches_(ParseMonitorSwitches(arguments)),
      programFolder_(programFolder.empty() ? platform::ExecutableDir() : std::move(programFolder)),
      systemIni_(systemIni.empty() ? controls::SystemIniPath() : std::move(systemIni)) {
    // Named in a shell, a layout is relative to where the user is; the start-up
    // makes the program folder current before the file is opened.
    std::error_code ec;
    const std::filesystem::path start = std::filesystem::current_path(ec);
    if (switches_.layoutFile && !ec)
        switches_.layoutFile =
            ResolveLayoutPath(*switches_.layoutFile, start.string(), programFolder_);
}

MonitorApp::~MonitorApp() = default;

void MonitorApp::MakeProgramFolderCurrent() const {
    if (::chdir(programFolder_.c_str()) != 0)
        platform::PlatformLog('*', "Vistra2: f[%s] t[Could not make the program folder current]",
                              programFolder_.c_str());
}

bool MonitorApp::InitInstance() {
    // The controls read their settings file "Vistra2.ini" from the current folder.
    MakeProgramFolderCurrent();
    if (switches_.edit) edit_ = true;
    if (switches_.pnp) {
        pnp_ = true;
        ScanPnpModules(records_);
    }
    if (switches_.warning) {
        auto mutex = std::make_unique<platform::NamedMutex>(kWarningMutexName);
        // Held to the exit: at most one warning-mode monitor runs on this PC.
        if (!mutex->TryLock()) return false;
        warningMutex_ = std::move(mutex);
        warning_ = true;
        ScanPnpModules(records_);
        if (records_.empty()) return false;  // nothing is in warning
    }
    return true;
}

void MonitorApp::SetModes(bool edit, bool pnp, bool warning) {
    edit_ = edit;
    pnp_ = pnp;
    warning_ = warning;
}

const controls::CControlCatalog& MonitorApp::Catalog() {
    if (!catalog_) catalog_ = std::make_unique<controls::CControlCatalog>(programFolder_);
    return *catalog_;
}

void MonitorApp::ScanPnpModules(std::vector<LayoutRecord>& records) {
    if (ComPtr<IEngineLink> engine = ConnectEngine(nullptr)) {
        const auto modules = ListEngineModules(*engine.Get());
        engine.Reset();
        if (modules) {
            for (const EngineModule& module : *modules)
                LoadPnpMapFromOcx(module.address, module.type, records);
        }
    } else if (pnp_ && !warning_ && !switches_.warning) {
        // A user not (yet) in the system's group would otherwise get an empty window without
        // a word. A warning-mode monitor, which the engine starts, stays silent.
        if (const std::string why = UnreadableSystemIniText(systemIni_); !why.empty())
            platform::MessageBox(NoEngineBoxText(why), kDocumentTitle,
                                 platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
    for (const std::string& item : ServiceItems(systemIni_)) LoadPnpMapFromDll(item, records);
}

void MonitorApp::LoadPnpMapFromOcx(uint32_t address, const std::string& type,
                                   std::vector<LayoutRecord>& records) {
    // Only the catalog's libraries: a type from the bus never becomes a path.
    const controls::CControlLibrary* library = Catalog().LibraryForType(type);
    if (!library) return;
    std::optional<const char*> block;
    if (pnp_) block = library->PnpMap2();
    if (!block && warning_) block = library->WarningMap(static_cast<long>(address), type.c_str());
    if (block) AppendTriples(records, UnpaddedHexAddress(address), type, *block);
}

void MonitorApp::LoadPnpMapFromDll(const std::string& item, std::vector<LayoutRecord>& records) {
    const std::string name = ServiceName(item);
    const auto library = CServiceLibrary::Open(item, programFolder_);
    if (!library) return;
    std::optional<const char*> block;
    if (pnp_) block = library->PnpMap2();
    if (!block && warning_) block = library->WarningMap(0, name.c_str());
    if (block) AppendTriples(records, "0", name, *block);
}

}  // namespace monitor
