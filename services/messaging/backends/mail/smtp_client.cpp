/*
 * Sends one mail through libcurl. SendSmtp rejects unusable input, builds the message text, and
 * sets up a transfer whose TLS demands depend on whether a login is sent. It then maps libcurl's
 * result and the server's last reply code to the library's return codes through MapSmtpOutcome.
 * Only code 9 writes a line to the error log, since its cause is not told by the code.
 */
#include "services/messaging/backends/mail/smtp_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <sstream>

#include "services/messaging/backends/curl_support.h"
#include "services/messaging/backends/error_log.h"
#include "services/messaging/backends/mail/smtp_message.h"

namespace notifex::smtp {

namespace {

// The read position into the message text; the text must outlive curl_easy_perform.
struct UploadCursor {
    const std::string* data;
    size_t offset = 0;
};

// Copies at most the space libcurl offers. Returning 0 once the text is used up ends the upload.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
    auto* cursor = static_cast<UploadCursor*>(user);
    const size_t room = size * count;
    const size_t left = cursor->data->size() - cursor->offset;
    const size_t n = std::min(room, left);
    std::copy_n(cursor->data->data() + cursor->offset, n, buffer);
    cursor->offset += n;
    return n;
}

}  // namespace

// The server's reply code is checked before libcurl's error. Any CURLE_OK gives 0; 451 gives 1;
// 553 gives 2; 535 gives 3. A failure with no reply (0) gives 9, or 3 when the login was denied or
// TLS could not be required.
int MapSmtpOutcome(int curlCode, long responseCode) {
    if (curlCode == CURLE_OK) return 0;
    if (responseCode >= 450 && responseCode <= 452) return 1;
    if (responseCode >= 550 && responseCode <= 553) return 2;
    if (responseCode == 530 || responseCode == 535 || responseCode == 538 || responseCode == 554)
        return 3;
    if (curlCode == CURLE_LOGIN_DENIED || curlCode == CURLE_USE_SSL_FAILED) return 3;
    return 9;
}

int SendSmtp(const CSmtpRequest& request, const CSmtpOptions& options) {
    // A line break in these would end an SMTP command or header line early. '/', '@' or a blank in
    // the server would change the URL built below. The recipient must also be a plain address.
    if (request.server.empty() || request.sender.empty() || HasLineBreak(request.server) ||
        HasLineBreak(request.sender) || HasLineBreak(request.recipient) ||
        HasLineBreak(request.subject) || !IsAddrSpec(request.recipient) ||
        request.server.find_first_of("/@ ") != std::string::npos) {
        return 10;
    }
    if (request.authenticate &&
        (request.userName.empty() || HasLineBreak(request.userName) || HasLineBreak(request.password))) {
        return 11;
    }
    // An abort already set stops before any connection, returning 9 without a log line.
    if (options.abort && options.abort->load() != 0) return 9;

    curl::InitOnce();
    curl::EasyHandle easy(curl_easy_init());
    if (!easy) return 9;

    const int port = request.port == 0 ? 25 : request.port;
    const bool implicitTls = port == options.implicitTlsPort;
    const std::string url = std::string(implicitTls ? "smtps://" : "smtp://") + request.server + ":" +
                            std::to_string(port);

    CMessage message;
    message.sender = request.sender;
    message.recipient = request.recipient;
    message.subject = request.subject;
    message.body = request.body;
    message.messageId = NewMessageId(request.sender);
    message.date = std::time(nullptr);
    const std::string data = BuildMessage(message);
    UploadCursor cursor{&data};

    const std::string from = "<" + request.sender + ">";
    // libcurl takes addresses in angle brackets; a failed append leaves a null list, which returns
    // 9.
    curl::Slist recipients(
        curl_slist_append(nullptr, ("<" + request.recipient + ">").c_str()));
    if (!recipients) return 9;

    // libcurl writes its failure text here. It starts empty, so when nothing is written the log
    // uses curl_easy_strerror instead.
    char errorText[CURL_ERROR_SIZE] = {0};
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // The handle may only use SMTP or SMTPS, whatever the URL says.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // libcurl must not use signals for its time-outs in a process with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &cursor);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, options.responseTimeoutS);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, options.totalTimeoutMs);
    // A null abort pointer makes the progress callback always return 0, so the transfer cannot be
    // aborted.
    curl::WatchAbort(c, options.abort);
    if (request.authenticate) {
        // A login only ever travels encrypted to a server whose certificate
        // and name check out.
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options.caFile.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, options.caFile.c_str());
        curl_easy_setopt(c, CURLOPT_USERNAME, request.userName.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
    } else {
        // Nothing secret travels: encrypt when the server offers it, whatever
        // its certificate.
        curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 0L);
    }

    const CURLcode rc = curl_easy_perform(c);
    long response = 0;
    // The response code stays 0 when no server reply was received.
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response);
    const int code = MapSmtpOutcome(rc, response);
    if (code == 9) {
        std::ostringstream line;
        // Example line: "2024-03-05 08:04:09 c[9] server[host:25] curl[28] reply[0] t[...]".
        line << backend::ErrorLogStamp() << " c[" << code << "] server[" << request.server << ":"
             << port << "] curl["
             << static_cast<int>(rc) << "] reply[" << response << "] t["
             << (errorText[0] ? errorText : curl_easy_strerror(rc)) << "]";
        backend::AppendErrorLogLine(options.errorLog, line.str());
    }
    return code;
}

}  // namespace notifex::smtp
