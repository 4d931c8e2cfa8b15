// The exports of Levlo.so: its one class, the tank control, which the monitor
// creates by class id for the tanks of printer modules and of the database.
// It serves no module type and has no creation maps. No exception leaves
// these functions.
#include "controls/Levlo/levlo_ctrl.h"
#include "controls/Levlo/tank_options.h"
#include "controls/framework/control_exports.h"
#include "platform/export.h"

namespace {

const ControlClassInfo kClasses[] = {
    {levlo::kLevloClsid, levlo::kLevloProgId, levlo::kLevloClassName}};
const ControlLibraryInfo kInfo = {kControlLibraryAbi, nullptr, 0, kClasses, 1};

}  // namespace

extern "C" {

VANTOR_EXPORT const ControlLibraryInfo* GetControlLibraryInfo() {
    return &kInfo;
}

VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
                                      controls::CModuleCtrlBase** control, char* error,
                                      uint32_t errorSize) {
    return controls::CreateControlOf<levlo::CLevloCtrl>(levlo::kLevloClsid, clsid, parent, control,
                                                        error, errorSize);
}

}  // extern "C"
