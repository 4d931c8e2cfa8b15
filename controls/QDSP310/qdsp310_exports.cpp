// QDSP310.so: the tank LED display control library (QDSP310, QDSP311). No exception leaves these
// functions.
#include <string>

#include "controls/QDSP310/qdsp310_ctrl.h"
#include "controls/framework/control_exports.h"
#include "platform/export.h"

namespace {

// The module types this library serves. The 2 in kInfo below is the length of this array and must
// change with it.
const char* const kTypes[] = {"QDSP310", "QDSP311"};
const ControlClassInfo kClasses[] = {
    {led::kQdsp310Clsid, led::kQdsp310ProgId, led::kQdsp310ClassName}};
// The counts 2 and 1 are the lengths of kTypes and kClasses.
const ControlLibraryInfo kInfo{kControlLibraryAbi, kTypes, 2, kClasses, 1};

}  // namespace

extern "C" {

VANTOR_EXPORT const ControlLibraryInfo* GetControlLibraryInfo() {
    return &kInfo;
}

// Passes this library's own class id beside the requested one to CreateControlOf, which fills
// control or writes error text within errorSize.
VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
                                      controls::CModuleCtrlBase** control, char* error,
                                      uint32_t errorSize) {
    return controls::CreateControlOf<led::CQDSP310Ctrl>(led::kQdsp310Clsid, clsid, parent, control,
                                                        error, errorSize);
}

VANTOR_EXPORT const char* GetPNPCreationMap() {
    // The block is static, so the storage handed to ExportMapBlock outlives the call that returns
    // a pointer into the map.
    static std::string block;
    return controls::ExportMapBlock(block, "QDSP310", "GetPNPCreationMap",
                                    [] { return led::Qdsp310CreationMap(); });
}

// Works like GetPNPCreationMap but builds the second map, which adds a role name to each entry. It
// has its own static block, so the two maps' texts stay apart.
VANTOR_EXPORT const char* GetPNPCreationMap2() {
    static std::string block;
    return controls::ExportMapBlock(block, "QDSP310", "GetPNPCreationMap2",
                                    [] { return led::Qdsp310CreationMap2(); });
}

}  // extern "C"
