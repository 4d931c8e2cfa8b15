// For control libraries: their CreateModuleControl in one line per class.
//
//   VANTOR_EXPORT int CreateModuleControl(const char* clsid, QWidget* parent,
//                                         controls::CModuleCtrlBase** control,
//                                         char* error, uint32_t errorSize) {
//       return controls::CreateControlOf<CQA410Ctrl>(kClsid, clsid, parent, control, error,
//                                                    errorSize);
//   }
#pragma once

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

#include "controls/framework/control_library.h"
#include "controls/framework/module_ctrl_base.h"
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

}  // namespace controls
