// HOSE310.so: the reel control library. It serves the reel host (KVNX310);
// the monitor also creates its control by class for the dispense point of
// the LED displays that carry one. It has no creation maps of its own.
#include "controls/HOSE310/hose310_ctrl.h"
#include "controls/framework/control_exports.h"
#include "controls/framework/control_library.h"
#include "platform/export.h"

namespace {

const char* const kTypes[] = {"KVNX310"};
const ControlClassInfo kClasses[] = {
    {hose::kHose310Clsid, hose::kHose310ProgId, hose::kHose310Class}};
const ControlLibraryInfo kInfo{kControlLibraryAbi, kTypes, 1, kClasses, 1};

}  // namespace

extern "C" {

VANTOR_EXPORT const ControlLibraryInfo* GetControlLibraryInfo() {
    return &kInfo;
}

VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
                                      controls::CModuleCtrlBase** control, char* error,
                                      uint32_t errorSize) {
    return controls::CreateControlOf<hose::CHose310Ctrl>(hose::kHose310Clsid, clsid, parent,
                                                         control, error, errorSize);
}

}  // extern "C"
