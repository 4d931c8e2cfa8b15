// NotifexMail.so: the exports over the SMTP client. The library reads the CA
// file it trusts from [MailService] CaFile of the Notifex.ini beside it and
// records its failures in SmtpError.txt (see ErrorLogFolder for where).

#include "services/messaging/backends/mail/notifex_mail.h"

#include <atomic>
#include <exception>
#include <string>

#include "platform/ini/ini.h"
#include "services/messaging/backends/error_log.h"
#include "services/messaging/backends/mail/smtp_client.h"
#include "services/messaging/password_codec.h"
#include "support/module_paths.h"

namespace {

// The abort switch is shared by every call. SendSmtp checks it before starting and the transfer's
// progress callback checks it while running. It is atomic because NotifexMailAbort may be called
// on another thread.
std::atomic<int> g_abort{0};

// A null pointer becomes "", which SendSmtp rejects with 10 for the sender or server.
std::string Text(const char* text) { return text ? text : ""; }

}  // namespace

VANTOR_EXPORT int mailIt(const char* sender, const char* recipient, const char* subject,
                         const char* body, int authenticate, const char* server, int port,
                         const char* userName, const char* password) {
    try {
        notifex::smtp::CSmtpRequest request;
        request.sender = Text(sender);
        request.recipient = Text(recipient);
        request.subject = Text(subject);
        request.body = Text(body);
        // Only the value 1 turns login on; any other value sends without credentials.
        request.authenticate = authenticate == 1;
        request.server = Text(server);
        request.port = port;
        request.userName = Text(userName);
        request.password = Text(password);

        const std::string folder = support::ThisModuleFolder();
        notifex::smtp::CSmtpOptions options;
        const std::string ini = folder + "/Notifex.ini";
        options.caFile = platform::Ini::GetString("MailService", "CaFile", "", ini);
        // The error log's folder is worked out anew on every call, from this library's folder and
        // the same ini file.
        options.errorLog = notifex::backend::ErrorLogFolder(folder, ini) + "/SmtpError.txt";
        options.abort = &g_abort;
        const int code = notifex::smtp::SendSmtp(request, options);
        // The password copy is wiped once the send has returned.
        notifex::WipeSecret(request.password);
        return code;
    } catch (...) {
        return 4;
    }
}

// Any non-zero value is stored as 1.
VANTOR_EXPORT void NotifexMailAbort(int abort) { g_abort.store(abort != 0 ? 1 : 0); }
