// The exports of one printer-module library. The build gives the library's
// entry of the identity table and its control class:
//   QA_PRINTER_LIBRARY  kQA410Library | kQA310Library
//   QA_PRINTER_CONTROL  CQA410Ctrl    | CQA310Ctrl
// No exception leaves these functions.
#include <exception>
#include <string>

#include "controls/QA410/printer_library.h"
#include "controls/QA410/printer_maps.h"
#include "controls/QA410/printer_module_ctrl.h"
#include "controls/framework/control_exports.h"
#include "platform/export.h"
#include "platform/log/log_hook.h"
#include "support/msg_error.h"

#if !defined(QA_PRINTER_LIBRARY) || !defined(QA_PRINTER_CONTROL)
#error "the build names the library (QA_PRINTER_LIBRARY) and its control (QA_PRINTER_CONTROL)"
#endif

namespace {

const qa::PrinterLibrary& kLibrary = qa::QA_PRINTER_LIBRARY;

const ControlClassInfo kClasses[] = {{kLibrary.clsid, kLibrary.progId, kLibrary.className}};
const ControlLibraryInfo kInfo = {kControlLibraryAbi, kLibrary.models.data(),
                                  static_cast<uint32_t>(kLibrary.models.size()), kClasses, 1};

// Each export's block lives until its next call.
template <class F>
const char* Block(std::string& block, const char* what, F build) {
    try {
        block = build();
        return block.c_str();
    } catch (const support::MsgError& e) {
        platform::PlatformLog('*', "%s: f[%s] e[%s]", kLibrary.name, what, e.c_str());
    } catch (const std::exception& e) {
        platform::PlatformLog('*', "%s: f[%s] e[%s]", kLibrary.name, what, e.what());
    } catch (...) {
        platform::PlatformLog('*', "%s: f[%s] e[unknown]", kLibrary.name, what);
    }
    block.assign(1, '\0');  // a map without items
    return block.c_str();
}

}  // namespace

extern "C" {

VANTOR_EXPORT const ControlLibraryInfo* GetControlLibraryInfo() {
    return &kInfo;
}

VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
                                      controls::CModuleCtrlBase** control, char* error,
                                      uint32_t errorSize) {
    return controls::CreateControlOf<qa::QA_PRINTER_CONTROL>(kLibrary.clsid, clsid, parent, control,
                                                             error, errorSize);
}

VANTOR_EXPORT const char* GetPNPCreationMap() {
    static std::string block;
    return Block(block, "GetPNPCreationMap", [] { return qa::PnpCreationMap(kLibrary); });
}

VANTOR_EXPORT const char* GetPNPCreationMap2() {
    static std::string block;
    return Block(block, "GetPNPCreationMap2", [] { return qa::PnpCreationMap2(kLibrary); });
}

VANTOR_EXPORT const char* GetPNPCreationWarningMap(long address, const char* moduleType) {
    static std::string block;
    return Block(block, "GetPNPCreationWarningMap",
                 [&] { return qa::WarningMap(kLibrary, address, moduleType); });
}

}  // extern "C"
