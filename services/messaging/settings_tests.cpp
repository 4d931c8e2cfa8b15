/*
 * Runs what the settings dialog's test buttons ask for and turns each result into a message box.
 * The test mail is composed from [Test] and [Site] and sent through the mail class, and its code
 * is mapped to a caption and a text. The probe test runs a full upload walk and maps its code
 * through ProbeCodeText. A database failure in the probe test is logged and gives no box.
 */
#include "services/messaging/settings_tests.h"

#include "platform/odbc/db_error.h"
#include "platform/ui/message_box.h"
#include "services/messaging/db_failure.h"
#include "services/messaging/mail.h"
#include "services/messaging/probe.h"
#include "services/messaging/settings_keys.h"
#include "support/log_writer.h"

namespace notifex {

int SendTestMail(CServiceContext& context, const std::string& recipient) {
    mail m(context);
    SettingsFile settings(context.iniPath);
    const std::string body = settings.ReadString(keys::kTest, keys::kBody);
    const std::string greeting = settings.ReadString(keys::kTest, keys::kGreeting);
    const std::string name = settings.ReadString(keys::kSite, keys::kName);
    const std::string address = settings.ReadString(keys::kSite, keys::kAddress);
    const std::string area = settings.ReadString(keys::kSite, keys::kArea);
    // Greeting, a blank line, the body, a blank line, Regards and the three site lines, all with
    // CRLF line ends.
    const std::string message = greeting + "\r\n\r\n" + body + "\r\n" + "\r\nRegards\r\n" + name +
                                "\r\n" + address + "\r\n" + area;
    return m.SendMail(recipient, "Test", " ", message);
}

CResultBox TestMailBox(int result) {
    constexpr const char* kNotSent = "Mail have not been sent";
    switch (result) {
        case 0: return {"SUCCESS", "Mail have been sent", platform::MB_ICONINFORMATION};
        case 1: return {"MAIL BOX BUSY", kNotSent, platform::MB_ICONERROR};
        case 2: return {"MAIL BOX UNAVAILABLE", kNotSent, platform::MB_ICONERROR};
        case 3: return {"CLIENT NOT PERMITTED", kNotSent, platform::MB_ICONERROR};
        case 8:
            return {"UNKNOWN ERROR [8], Check Notifex.log file", kNotSent, platform::MB_ICONERROR};
        case 9:
            return {"UNKNOWN ERROR [9], Check SmtpError.txt file", kNotSent, platform::MB_ICONERROR};
        case 10: return {"MAIL PARAMETER FORMAT/CHARACTERS WRONG", kNotSent, platform::MB_ICONERROR};
        case 11:
            return {"ESMTP CREDENTIALS FORMAT/CHARACTERS WRONG", kNotSent, platform::MB_ICONERROR};
        default:
            // Any code without its own case, a negative one included, shows its number in the
            // caption.
            return {"EXCEPTION CAUGHT [" + std::to_string(result) + "]", kNotSent,
                    platform::MB_ICONERROR};
    }
}

std::optional<CResultBox> RunProbeTest(CServiceContext& context) {
    int code = 0;
    try {
        Probe probe(context);
        // Selector 0 walks every tank, so the test stops at the first tank the back-end refuses
        // and reports that code. With no rows the code stays 0 and reads Unknown error.
        code = probe.Run(0);
    } catch (const platform::odbc::DbError& e) {
        LogDbFailure("MySQL: Testing", e);
        return std::nullopt;
    }
    const char* text = ProbeCodeText(code);
    // Only code 1 gets the information icon; every other code is shown and logged as failed.
    if (code == 1) {
        support::LogPrintf('y', "MySQL: Testing c[%d] m[%s] -> SUCCESS", code, text);
        return CResultBox{text, "Information", platform::MB_ICONINFORMATION};
    }
    support::LogPrintf('*', "MySQL: Testing c[%d] m[%s] -> FAILED", code, text);
    return CResultBox{text, "Information", platform::MB_ICONERROR};
}

}  // namespace notifex
