// For control libraries: their CreateModuleControl in one line per class, and
// their creation-map exports in one line per map.
//
//   VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
//                                         controls::CModuleCtrlBase** control,
//                                         char* error, uint32_t errorSize) {
//       return controls::CreateControlOf<CQA410Ctrl>(kClsid, clsid, parent, control, error,
//                                                    errorSize);
//   }
//   VANTOR_EXPORT const char* GetPNPCreationMap() {
//       static std::string block;
//       return controls::ExportMapBlock(block, "QA410", "GetPNPCreationMap", [] { ... });
//   }
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "controls/framework/control_library.h"
#include "controls/framework/module_ctrl_base.h"
#include "platform/log/log_hook.h"
#include "platform/text/ascii.h"
#include "support/msg_error.h"

namespace controls {

// Builds a T when `clsid` names `ownClsid` (compared without case), starts it
// and hands it over; every failure becomes CREATE_CONTROL_FAILED with its text.
template <class T>
int CreateControlOf(const char* ownClsid, const char* clsid, QWidget* parent,
                    CModuleCtrlBase** control, char* error, uint32_t errorSize) {
    auto fail = [&](const char* text) {
        if (error && errorSize) std::snprintf(error, errorSize, "%s", text);
        return CREATE_CONTROL_FAILED;
    };
    if (!control || !clsid || !platform::EqualsNoCase(clsid, ownClsid))
        return CREATE_CONTROL_UNKNOWN_CLASS;
    try {
        auto made = std::make_unique<T>(parent);
        made->OnCreate();
        *control = made.release();
        return CREATE_CONTROL_OK;
    } catch (const support::MsgError& e) {
        return fail(e.c_str());
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown exception");
    }
}

// Puts the map `build` makes into the export's own `block` (valid until the
// export's next call) and returns it. Whatever `build` throws is logged under
// the library's and the export's names and gives a map without items, so
// nothing crosses the export.
template <class F>
const char* ExportMapBlock(std::string& block, const char* library, const char* what, F build) {
    try {
        block = build();
        return block.c_str();
    } catch (const support::MsgError& e) {
        platform::PlatformLog('*', "%s: f[%s] e[%s]", library, what, e.c_str());
    } catch (const std::exception& e) {
        platform::PlatformLog('*', "%s: f[%s] e[%s]", library, what, e.what());
    } catch (...) {
        platform::PlatformLog('*', "%s: f[%s] e[unknown]", library, what);
    }
    block.assign(1, '\0');
    return block.c_str();
}

}  // namespace controls
