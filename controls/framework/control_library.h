// What a control library is to its host: "<Library>.so" in the program folder
// exporting, with C linkage, GetControlLibraryInfo (the ABI version, the
// module types it serves and its classes) and CreateModuleControl, and where
// its family offers them, the creation maps (GetPNPCreationMap,
// GetPNPCreationMap2, GetPNPCreationWarningMap), which work without a control.
// No exception crosses these exports.
#pragma once

#include <cstdint>

class QWidget;

namespace controls {
class CModuleCtrlBase;
}

extern "C" {

// Raised when these structures or the calls change.
constexpr uint32_t kControlLibraryAbi = 1;

struct ControlClassInfo {
    const char* clsid;      // registry form with braces
    const char* progId;     // e.g. "QA410.QA410Ctrl.1"
    const char* className;  // run-time class, e.g. "CQA410Ctrl"
};

struct ControlLibraryInfo {
    uint32_t abiVersion;  // kControlLibraryAbi
    const char* const* moduleTypes;
    uint32_t moduleTypeCount;
    const ControlClassInfo* classes;
    uint32_t classCount;
};

// Results of CreateModuleControl.
constexpr int CREATE_CONTROL_OK = 0;
constexpr int CREATE_CONTROL_UNKNOWN_CLASS = 1;
constexpr int CREATE_CONTROL_FAILED = 2;  // `error` says why

using GetControlLibraryInfoFn = const ControlLibraryInfo* (*)();
// Builds the control as a child of `parent` and starts it (OnCreate); the
// caller owns it and calls OnClose before deleting it.
using CreateModuleControlFn = int (*)(const char* clsid, QWidget* parent,
                                      controls::CModuleCtrlBase** control, char* error,
                                      uint32_t errorSize);
using CreationMapFn = const char* (*)();
using CreationWarningMapFn = const char* (*)(long address, const char* moduleType);

}  // extern "C"

namespace controls {

inline constexpr char kGetControlLibraryInfo[] = "GetControlLibraryInfo";
inline constexpr char kCreateModuleControl[] = "CreateModuleControl";
inline constexpr char kGetPNPCreationMap[] = "GetPNPCreationMap";
inline constexpr char kGetPNPCreationMap2[] = "GetPNPCreationMap2";
inline constexpr char kGetPNPCreationWarningMap[] = "GetPNPCreationWarningMap";

}  // namespace controls
