// One SMTP transfer over libcurl and the back-end's result code for it.
#pragma once

#include <atomic>
#include <string>

namespace notifex::smtp {

struct CSmtpRequest {
    std::string sender;
    std::string recipient;
    std::string subject;
    std::string body;
    bool authenticate = false;
    std::string server;
    int port = 0;
    std::string userName;
    std::string password;
};

struct CSmtpOptions {
    std::string caFile;    // trusted besides the system's store; "" for the store alone
    std::string errorLog;  // where failures are described ("" for nowhere)
    const std::atomic<int>* abort = nullptr;
    long connectTimeoutMs = 30000;
    long responseTimeoutS = 60;
    long totalTimeoutMs = 300000;
    // The port on which TLS begins with the first byte (smtps); mailIt always
    // gives 465, tests the port of their own server.
    int implicitTlsPort = 465;
};

// Checks the request (10, 11), sends it and maps the outcome: 0 sent,
// 1 450/451/452, 2 550-553, 3 530/535/538/554, a refused login or a server
// without STARTTLS when logging in, 9 anything else (resolve, connect,
// time-out, TLS, abort).
int SendSmtp(const CSmtpRequest& request, const CSmtpOptions& options);

// The code for a finished transfer: curl's result and the server's last reply code.
int MapSmtpOutcome(int curlCode, long responseCode);

}  // namespace notifex::smtp
