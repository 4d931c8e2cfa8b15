/*
 * Sends one mail through the back-end table in the service context and logs how it went. SendMail
 * reads the server and account settings from the INI file the context names, takes the subject
 * from MailSubject, calls mailIt and turns the returned code into a log line through LineOf. It
 * raises the context's shared attempt count before the call and its success count only on
 * kMailSent, so the window's failed figure is the difference between the two.
 */
#include "services/messaging/mail.h"

#include "platform/text/ascii.h"
#include "services/messaging/password_codec.h"
#include "services/messaging/settings_keys.h"
#include "support/log_writer.h"

namespace notifex {

namespace {

// The log line of a back-end result, with its category.
struct ResultLine {
    char category;
    const char* format;
};

// Only kMailSent logs under 'i'; every other code logs under '*'. kMailCaughtException, and any
// code not listed such as 5, takes the default line.
ResultLine LineOf(int code) {
    switch (code) {
        case kMailSent:
            return {'i', "Mail: Send [%s] message for TankNo[%s], mail: c[%i] m[OK] -> SUCCESS"};
        case kMailBoxBusy:
            return {'*', "Mail: Send [%s] message for TankNo[%s], mail: c[%i] m[Mail box busy] -> FAILED"};
        case kMailBoxUnavailable:
            return {'*',
                    "Mail: Send [%s] message for TankNo[%s], mail: c[%i] m[Mail box unavailable] -> "
                    "FAILED"};
        case kMailClientNotPermitted:
            return {'*',
                    "Mail: Send [%s] message for TankNo[%s], mail: c[%i] m[Client not permitted] -> "
                    "FAILED"};
        case kMailUnknownError:
            return {'*', "Mail: Send [%s] message for TankNo[%s], mail: c[%i] m[Unknown error] -> FAILED"};
        case kMailParameterWrong:
            return {'*',
                    "Mail: Send [%s] message for TankNo[%s], mail: c[%i] m[Mail parameter format or "
                    "characters wrong] -> FAILED"};
        case kMailCredentialsWrong:
            return {'*',
                    "Mail: Send [%s] message for TankNo[%s] , mail: c[%i] m[ESMTP credentials wrong "
                    "format or invalid characters] -> FAILED"};
        default:
            return {'*',
                    "Mail: Send [%s] message for TankNo[%s], mail: c[%i] m[Exception caught when "
                    "sending] -> FAILED"};
    }
}

}  // namespace

mail::mail(CServiceContext& context) : m_context(context) {}

// For Continuos, subject "Alert" with tank "7" gives "Alert 7". Reminder appends " - Reminder" to
// the EMail subject, and any other kind gets the EMail subject unchanged.
std::string MailSubject(SettingsFile& settings, const std::string& kind, const std::string& tank) {
    if (kind == "Test") return settings.ReadString(keys::kTest, keys::kSubject);
    if (kind == "Continuos") return settings.ReadString(keys::kContinuos, keys::kSubject) + " " + tank;
    if (kind == "Reminder") return settings.ReadString(keys::kEMail, keys::kSubject) + " - Reminder";
    return settings.ReadString(keys::kEMail, keys::kSubject);
}

int mail::SendMail(const std::string& recipient, const std::string& kind, const std::string& tank,
                   const std::string& body) {
    // The path is copied from the context on every call, so each mail reads the INI file the
    // context names at that moment.
    m_iniPath = m_context.iniPath;
    m_settings.m_iniPath = m_iniPath;

    const std::string server = m_settings.ReadString(keys::kMailService, keys::kSmtpServer);
    const int port = platform::AtoiValue(m_settings.ReadString(keys::kMailService, keys::kSmtpPort));
    const std::string sender = m_settings.ReadString(keys::kMailService, keys::kEmailAccount);
    const std::string subject = MailSubject(m_settings, kind, tank);
    const std::string user = m_settings.ReadString(keys::kMailService, keys::kUserName);
    CSecret password(DecodePassword(m_settings.ReadString(keys::kMailService, keys::kPassword)));
    // Authentication is on only when the setting is exactly "1"; any other text, including empty,
    // turns it off.
    const int authenticate =
        m_settings.ReadString(keys::kMailService, keys::kNetworkCredential) == "1" ? 1 : 0;

    // The attempt is counted even when no back-end is set; the result then stays
    // kMailCaughtException, the default failure line is logged and the mail counts as failed.
    ++m_context.mailAttemptCount;
    int result = kMailCaughtException;
    if (m_context.mailBackend.mailIt) {
        result = m_context.mailBackend.mailIt(sender.c_str(), recipient.c_str(), subject.c_str(),
                                              body.c_str(), authenticate, server.c_str(), port,
                                              user.c_str(), password.c_str());
    }
    const ResultLine line = LineOf(result);
    // Every format's three placeholders take the kind, the tank and the numeric code, in that
    // order.
    support::LogPrintf(line.category, line.format, kind.c_str(), tank.c_str(), result);
    if (result == kMailSent) ++m_context.mailSuccessCount;
    return result;
}

}  // namespace notifex
