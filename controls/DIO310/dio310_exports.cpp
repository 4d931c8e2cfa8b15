// DIO310.so: the PLC I/O control library for the DIO310 and DIO410 modules.
#include <string>

#include "controls/DIO310/dio310_ctrl.h"
#include "controls/framework/control_exports.h"
#include "controls/framework/control_ini.h"
#include "controls/plcbase/plc_creation_maps.h"
#include "platform/export.h"

namespace {

const char* const kTypes[] = {"DIO310", "DIO410"};
const ControlClassInfo kClasses[] = {
    {controls::kDio310Clsid, controls::kDio310ProgId, controls::kDio310ClassName}};
const ControlLibraryInfo kInfo{kControlLibraryAbi, kTypes, 2, kClasses, 1};

}  // namespace

extern "C" {

VANTOR_EXPORT const ControlLibraryInfo* GetControlLibraryInfo() {
    return &kInfo;
}

VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
                                      controls::CModuleCtrlBase** control, char* error,
                                      uint32_t errorSize) {
    return controls::CreateControlOf<controls::CDio310Ctrl>(controls::kDio310Clsid, clsid, parent,
                                                            control, error, errorSize);
}

VANTOR_EXPORT const char* GetPNPCreationMap() {
    static std::string block;
    return controls::ExportMapBlock(block, "DIO310", "GetPNPCreationMap", [] {
        return controls::PlcCreationMap(controls::kDio310Clsid);
    });
}

VANTOR_EXPORT const char* GetPNPCreationMap2() {
    static std::string block;
    return controls::ExportMapBlock(block, "DIO310", "GetPNPCreationMap2", [] {
        return controls::PlcCreationMap2(controls::kDio310Clsid);
    });
}

// A PLC module names no controls for the warning view; for a DIO310 the
// library asks the local engine for the module all the same.
VANTOR_EXPORT const char* GetPNPCreationWarningMap(long address, const char* moduleType) {
    static const std::string empty(1, '\0');
    try {
        if (moduleType && std::string(moduleType) == "DIO310") {
            ComPtr<IEngineLink> link = ConnectEngine(nullptr, controls::SystemIniPath());
            platform::ModuleStatusWords words{};
            if (link) link->GetModuleStatus(static_cast<uint32_t>(address), &words);
        }
    } catch (...) {
        // Nothing crosses the export; the map is empty whatever happened.
    }
    return empty.data();
}

}  // extern "C"
