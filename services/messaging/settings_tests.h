// What the settings dialog's test buttons do on the worker: the test mail,
// the probe upload and (in web_service_upload.h) the web-service upload, and
// the boxes that report them.
#pragma once

#include <optional>
#include <string>

#include "services/messaging/service_context.h"

namespace notifex {

struct CResultBox {
    std::string text;
    std::string caption;
    unsigned flags = 0;  // platform::MB_* icon
};

// Composes the test mail from [Test] and [Site] and sends it to the recipient
// (kind "Test", tank " "); the back-end's code.
int SendTestMail(CServiceContext& context, const std::string& recipient);
CResultBox TestMailBox(int result);

// Uploads every tank with the saved [TankProbe] settings and logs the code;
// nothing when the system database failed (that is logged).
std::optional<CResultBox> RunProbeTest(CServiceContext& context);

}  // namespace notifex
