// The calls the service makes into its mail back-end (NotifexMail.so). The
// plug-in fills the table with the library's exports; tests fill it with fakes.
#pragma once

#include <functional>

namespace notifex {

struct CMailBackend {
    // sender, recipient, subject, body, authentication switch (1 on), server,
    // port, user name, password in clear. 0: sent; see the mail result codes.
    std::function<int(const char*, const char*, const char*, const char*, int, const char*, int,
                      const char*, const char*)>
        mailIt;
    // Set: a transfer in progress gives up at once and new ones refuse to start.
    std::function<void(int)> setAbort;
};

}  // namespace notifex
