// The upload of the tanks through the web-service back-end, after a check
// that the client file is there; every outcome is logged with its text.
#pragma once

#include <string>

#include "services/messaging/service_context.h"

namespace notifex {

enum class UploadForm { Timer, Test };

struct CUploadOutcome {
    int code = 0;
    std::string text;  // what the test form shows in its "Information" box
};

inline constexpr const char* kWebServiceClientFile = "NorvathVMIWCFClient.ini";

CUploadOutcome WebServiceUpload(CServiceContext& context, UploadForm form);

// The text of a code in the form's wording.
std::string UploadCodeText(int code, UploadForm form);

}  // namespace notifex
