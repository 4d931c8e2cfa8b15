// The object through which every mail of the messaging service leaves: the
// contact pass, the scheduled messages, the reminder and the settings
// dialog's test mail each build one for one piece of work.
#pragma once

#include <string>

#include "services/messaging/service_context.h"
#include "services/messaging/settings_file.h"

namespace notifex {

// Result codes of the mail back-end.
enum MailResult : int {
    kMailSent = 0,
    kMailBoxBusy = 1,
    kMailBoxUnavailable = 2,
    kMailClientNotPermitted = 3,
    kMailCaughtException = 4,
    kMailUnknownError = 9,
    kMailParameterWrong = 10,
    kMailCredentialsWrong = 11,
};

class mail {
public:
    explicit mail(CServiceContext& context);
    virtual ~mail() = default;

    // Reads the server settings and the subject for the kind ("Test",
    // "Continuos", "Reminder" or an alert type) from the INI file, decodes the
    // password, counts the attempt, calls the back-end, logs the result under
    // its code and returns the code unchanged (0: sent).
    int SendMail(const std::string& recipient, const std::string& kind, const std::string& tank,
                 const std::string& body);

protected:
    CServiceContext& m_context;
    SettingsFile m_settings;
    std::string m_iniPath;
};

// The subject of a mail of the kind: the kinds compare exactly.
std::string MailSubject(SettingsFile& settings, const std::string& kind, const std::string& tank);

}  // namespace notifex
