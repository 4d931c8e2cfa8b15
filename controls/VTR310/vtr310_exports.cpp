// VTR310.so: the tank monitor control library for the VTR310 and VTR410
// modules.
#include <string>

#include "controls/VTR310/vtr310_ctrl.h"
#include "controls/framework/control_exports.h"
#include "controls/framework/control_ini.h"
#include "controls/plcbase/plc_creation_maps.h"
#include "platform/export.h"

namespace {

const char* const kTypes[] = {"VTR310", "VTR410"};
const ControlClassInfo kClasses[] = {
    {controls::kVtr310Clsid, controls::kVtr310ProgId, controls::kVtr310ClassName}};
const ControlLibraryInfo kInfo{kControlLibraryAbi, kTypes, 2, kClasses, 1};

}  // namespace

extern "C" {

VANTOR_EXPORT const ControlLibraryInfo* GetControlLibraryInfo() {
    return &kInfo;
}

VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
                                      controls::CModuleCtrlBase** control, char* error,
                                      uint32_t errorSize) {
    return controls::CreateControlOf<controls::CVtr310Ctrl>(controls::kVtr310Clsid, clsid, parent,
                                                            control, error, errorSize);
}

VANTOR_EXPORT const char* GetPNPCreationMap() {
    static std::string block;
    return controls::ExportMapBlock(block, "VTR310", "GetPNPCreationMap", [] {
        return controls::PlcCreationMap(controls::kVtr310Clsid);
    });
}

VANTOR_EXPORT const char* GetPNPCreationMap2() {
    static std::string block;
    return controls::ExportMapBlock(block, "VTR310", "GetPNPCreationMap2", [] {
        return controls::PlcCreationMap2(controls::kVtr310Clsid);
    });
}

// The level ports of a VTR310 whose tank needs attention, from the local
// engine's status words; anything else (another type, no engine, a failed
// call) gives an empty map. Each call builds its map anew.
VANTOR_EXPORT const char* GetPNPCreationWarningMap(long address, const char* moduleType) {
    static std::string block;
    return controls::ExportMapBlock(block, "VTR310", "GetPNPCreationWarningMap", [&] {
        if (!moduleType || std::string(moduleType) != "VTR310") return std::string(1, '\0');
        ComPtr<IEngineLink> link = ConnectEngine(nullptr, controls::SystemIniPath());
        platform::ModuleStatusWords words{};
        if (!link || !SUCCEEDED(link->GetModuleStatus(static_cast<uint32_t>(address), &words)))
            return std::string(1, '\0');
        return controls::TankWarningMap(controls::kVtr310Clsid, words);
    });
}

}  // extern "C"
