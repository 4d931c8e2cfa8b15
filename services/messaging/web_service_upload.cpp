/*
 * Runs one upload through the SOAP back-end held in the service context and turns its numeric
 * result into a message and a log line. WebServiceUpload first checks that the client file opens,
 * then calls soapUpdate. A missing file, an empty callback and a thrown exception each map to a
 * local code. UploadCodeText words each code; the timer and test forms differ only for the
 * client-failure code.
 */
#include "services/messaging/web_service_upload.h"

#include <exception>
#include <fstream>

#include "platform/fs/site_folder.h"
#include "support/log_writer.h"

namespace notifex {

namespace {

constexpr int kClientFileMissing = 100;
constexpr int kClientFailure = 102;
constexpr int kBackEndThrew = 105;

}  // namespace

std::string UploadCodeText(int code, UploadForm form) {
    switch (code) {
        case 0: return "Ok";
        case 1: return "Unable to open LOCAL DB";
        case 2: return "Unable to EXECUTE SQL command at LOCAL DB";
        case 3: return "Unable to close LOCAL DB";
        case 5: return "Updated successfully!";
        case 6: return "Unable to open DB at Server";
        case 7: return "Unable to EXECUTE SQL command at Server";
        case 8: return "Unable to close DB at Server";
        case kClientFileMissing: return "Service client file is missing";
        case kClientFailure:
            return form == UploadForm::Timer
                       ? "Service client error [.Net], check [TanProbeMSSQLError].log"
                       : "Service client error [.Net], check TanProbeMSSQLError.log";
        default: return "Unknown return code";
    }
}

CUploadOutcome WebServiceUpload(CServiceContext& context, UploadForm form) {
    CUploadOutcome outcome;
    // Only looked at: the file belongs to the back-end, which reads it itself.
    std::ifstream clientFile(platform::FindSiteFile(kWebServiceClientFile, ServiceFolder(context)));
    if (!clientFile) {
        outcome.code = kClientFileMissing;
    } else {
        support::LogPrintf('o', "TankProbeMSSQL: Send test update to target.");
        try {
            // An empty soapUpdate function is not called; it counts as a client failure.
            outcome.code = context.soapBackend.soapUpdate ? context.soapBackend.soapUpdate()
                                                          : kClientFailure;
        } catch (const std::exception& e) {
            support::LogPrintf('*', "TankProbeMSSQL: Unable to use NotifexSOAP.dll m[%s] -> FAILED",
                               e.what());
            outcome.code = kBackEndThrew;
        }
    }
    // Text is set for every code, local ones included, so the test form has a message whatever
    // happened.
    outcome.text = UploadCodeText(outcome.code, form);
    // Codes 0 and 5 both log SUCCESS; every other code, local ones included, logs FAILED.
    if (outcome.code == 0) {
        support::LogPrintf('o', "TankProbeMSSQL: Update information c[%d] m[OK] -> SUCCESS", outcome.code);
    } else if (outcome.code == 5) {
        // Code 5 is logged with the '*' marker on the timer form and 'o' on the test form.
        support::LogPrintf(form == UploadForm::Timer ? '*' : 'o',
                           "TankProbeMSSQL: Update information c[%d] m[%s] -> SUCCESS", outcome.code,
                           outcome.text.c_str());
    } else {
        support::LogPrintf('*', "TankProbeMSSQL: Update information c[%d] m[%s] -> FAILED",
                           outcome.code, outcome.text.c_str());
    }
    return outcome;
}

}  // namespace notifex
