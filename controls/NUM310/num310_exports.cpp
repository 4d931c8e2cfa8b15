// NUM310.so: the LED display control library (NUM310, NUM311). No exception leaves these functions.
#include <string>

#include "controls/NUM310/num310_ctrl.h"
#include "controls/framework/control_exports.h"
#include "platform/export.h"

namespace {

// Two type names, matching the count 2 given in kInfo.
const char* const kTypes[] = {"NUM310", "NUM311"};
const ControlClassInfo kClasses[] = {
    {led::kNum310Clsid, led::kNum310ProgId, led::kNum310ClassName}};
// The counts 2 and 1 must equal the lengths of kTypes and kClasses; adding an entry to either
// means changing its count here.
const ControlLibraryInfo kInfo{kControlLibraryAbi, kTypes, 2, kClasses, 1};

}  // namespace

extern "C" {

// Points at static data, which stays valid while the library is loaded.
VANTOR_EXPORT const ControlLibraryInfo* GetControlLibraryInfo() {
    return &kInfo;
}

VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
                                      controls::CModuleCtrlBase** control, char* error,
                                      uint32_t errorSize) {
    return controls::CreateControlOf<led::CNum310Ctrl>(led::kNum310Clsid, clsid, parent, control,
                                                       error, errorSize);
}

VANTOR_EXPORT const char* GetPNPCreationMap() {
    // The block is static, so text kept in it outlives the call. Each export has its own block, so
    // the two maps never share storage.
    static std::string block;
    return controls::ExportMapBlock(block, "NUM310", "GetPNPCreationMap",
                                    [] { return led::Num310CreationMap(); });
}

VANTOR_EXPORT const char* GetPNPCreationMap2() {
    static std::string block;
    return controls::ExportMapBlock(block, "NUM310", "GetPNPCreationMap2",
                                    [] { return led::Num310CreationMap2(); });
}

}  // extern "C"
