// The exports of one printer-module library. The build gives the library's
// entry of the identity table and its control class:
//   QA_PRINTER_LIBRARY  kQA410Library | kQA310Library
//   QA_PRINTER_CONTROL  CQA410Ctrl    | CQA310Ctrl
// No exception leaves these functions.
#include <string>

#include "controls/QA410/printer_library.h"
#include "controls/QA410/printer_maps.h"
#include "controls/QA410/printer_module_ctrl.h"
#include "controls/framework/control_exports.h"
#include "platform/export.h"

#if !defined(QA_PRINTER_LIBRARY) || !defined(QA_PRINTER_CONTROL)
#error "the build names the library (QA_PRINTER_LIBRARY) and its control (QA_PRINTER_CONTROL)"
#endif

namespace {

// QA_PRINTER_LIBRARY names one of the two PrinterLibrary entries; every export below reads from
// it.
const qa::PrinterLibrary& kLibrary = qa::QA_PRINTER_LIBRARY;

// One control class per library, hence the count 1 below.
const ControlClassInfo kClasses[] = {{kLibrary.clsid, kLibrary.progId, kLibrary.className}};
// The model list points into the library entry's own array, which is a namespace-scope constant,
// so the info can be returned by pointer.
const ControlLibraryInfo kInfo = {kControlLibraryAbi, kLibrary.models.data(),
                                  static_cast<uint32_t>(kLibrary.models.size()), kClasses, 1};

}  // namespace

extern "C" {

// Returns the address of static data: the same pointer on every call.
VANTOR_EXPORT const ControlLibraryInfo* GetControlLibraryInfo() {
    return &kInfo;
}

VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
                                      controls::CModuleCtrlBase** control, char* error,
                                      uint32_t errorSize) {
    // CreateControlOf gets the library's own clsid next to the requested one, along with the
    // caller's error buffer and its size.
    return controls::CreateControlOf<qa::QA_PRINTER_CONTROL>(kLibrary.clsid, clsid, parent, control,
                                                             error, errorSize);
}

VANTOR_EXPORT const char* GetPNPCreationMap() {
    // Each export keeps its own static string, handed to ExportMapBlock with the library name and
    // the export's name.
    static std::string block;
    return controls::ExportMapBlock(block, kLibrary.name, "GetPNPCreationMap",
                                    [] { return qa::PnpCreationMap(kLibrary); });
}

VANTOR_EXPORT const char* GetPNPCreationMap2() {
    static std::string block;
    return controls::ExportMapBlock(block, kLibrary.name, "GetPNPCreationMap2",
                                    [] { return qa::PnpCreationMap2(kLibrary); });
}

VANTOR_EXPORT const char* GetPNPCreationWarningMap(long address, const char* moduleType) {
    static std::string block;
    // The builder captures address and moduleType by reference.
    return controls::ExportMapBlock(block, kLibrary.name, "GetPNPCreationWarningMap",
                                    [&] { return qa::WarningMap(kLibrary, address, moduleType); });
}

}  // extern "C"
