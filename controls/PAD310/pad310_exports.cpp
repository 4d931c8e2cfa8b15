// PAD310.so: the keypad control library (module PAD310). No exception leaves
// these functions.
#include <string>

#include "controls/PAD310/keypad_ctrl.h"
#include "controls/PAD310/keypad_maps.h"
#include "controls/framework/control_exports.h"
#include "platform/export.h"

namespace {

// The single module type this library reports.
const char* const kTypes[] = {"PAD310"};
const ControlClassInfo kClasses[] = {
    {pad::kPad310Clsid, pad::kPad310ProgId, pad::kPad310ClassName}};
// The counts 1 and 1 are the lengths of kTypes and kClasses; adding an entry to either array needs
// its count raised.
const ControlLibraryInfo kInfo{kControlLibraryAbi, kTypes, 1, kClasses, 1};

}  // namespace

extern "C" {

// A pointer to static data, valid as long as the library is loaded.
VANTOR_EXPORT const ControlLibraryInfo* GetControlLibraryInfo() {
    return &kInfo;
}

VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
                                      controls::CModuleCtrlBase** control, char* error,
                                      uint32_t errorSize) {
    // Hands this library's own class id to CreateControlOf, together with the requested one and
    // the caller's output and error buffers.
    return controls::CreateControlOf<pad::CPAD310Ctrl>(pad::kPad310Clsid, clsid, parent, control,
                                                       error, errorSize);
}

VANTOR_EXPORT const char* GetPNPCreationMap() {
    // A static string, so it outlives the call; ExportMapBlock gets it with the module and
    // function names and a lambda that builds the map.
    static std::string block;
    return controls::ExportMapBlock(block, "PAD310", "GetPNPCreationMap",
                                    [] { return pad::KeypadCreationMap(); });
}

VANTOR_EXPORT const char* GetPNPCreationMap2() {
    static std::string block;
    return controls::ExportMapBlock(block, "PAD310", "GetPNPCreationMap2",
                                    [] { return pad::KeypadCreationMap2(); });
}

}  // extern "C"
