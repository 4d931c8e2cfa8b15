#include "controls/framework/dialog_controls.h"

#include <cstdio>
#include <cstdlib>

#include "platform/log/log_hook.h"

namespace controls {

void FailDialogControl(int id, const char* expected, const QWidget* found) {
    const char* kind = found ? found->metaObject()->className() : "no control";
    platform::PlatformLog('*', "ModuleCtrl: t[Dialog control %d is not a %s but %s]", id, expected,
                          kind);
    // The log may be written by a thread of its own: the reason also goes out here.
    std::fprintf(stderr, "Dialog control %d is not a %s but %s\n", id, expected, kind);
    std::abort();
}

}  // namespace controls
