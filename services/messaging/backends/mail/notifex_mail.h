// NotifexMail.so: sends one mail over SMTP for the messaging service.
#pragma once

#include "platform/export.h"

// sender, recipient, subject, body (8-bit texts, UTF-8 here), authentication
// switch (1: log in; only over TLS), server, port (0: 25; 465: implicit TLS),
// user name, password. 0 sent; 1 mail box busy; 2 mail box unavailable;
// 3 client not permitted; 4 an exception was caught; 9 connection, time-out
// or TLS failure (details in SmtpError.txt beside the library); 10 a sender,
// recipient, subject or server that cannot be sent; 11 credentials that
// cannot be sent.
VANTOR_EXPORT int mailIt(const char* sender, const char* recipient, const char* subject,
                         const char* body, int authenticate, const char* server, int port,
                         const char* userName, const char* password);

// 1: a transfer in progress gives up and none starts; 0: mail may go again.
VANTOR_EXPORT void NotifexMailAbort(int abort);
