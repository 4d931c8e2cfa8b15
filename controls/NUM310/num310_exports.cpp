// NUM310.so: the LED display control library (NUM310, NUM311). No exception leaves these functions.
#include <string>

#include "controls/NUM310/num310_ctrl.h"
#include "controls/framework/control_exports.h"
#include "platform/export.h"

namespace {

const char* const kTypes[] = {"NUM310", "NUM311"};
const ControlClassInfo kClasses[] = {
    {led::kNum310Clsid, led::kNum310ProgId, led::kNum310ClassName}};
const ControlLibraryInfo kInfo{kControlLibraryAbi, kTypes, 2, kClasses, 1};

}  // namespace

extern "C" {

VANTOR_EXPORT const ControlLibraryInfo* GetControlLibraryInfo() {
    return &kInfo;
}

VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
                                      controls::CModuleCtrlBase** control, char* error,
                                      uint32_t errorSize) {
    return controls::CreateControlOf<led::CNum310Ctrl>(led::kNum310Clsid, clsid, parent, control,
                                                       error, errorSize);
}

// The maps never change: each is built once and lives with the library.
VANTOR_EXPORT const char* GetPNPCreationMap() {
    try {
        static const std::string map = led::Num310CreationMap();
        return map.c_str();
    } catch (...) {
        return "";  // a map without items
    }
}

VANTOR_EXPORT const char* GetPNPCreationMap2() {
    try {
        static const std::string map = led::Num310CreationMap2();
        return map.c_str();
    } catch (...) {
        return "";
    }
}

}  // extern "C"
