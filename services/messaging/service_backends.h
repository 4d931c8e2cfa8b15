// The calls the service makes into its three back-ends (NotifexMail.so,
// NotifexProbe.so, NotifexSOAP.so). The plug-in fills the tables with the
// libraries' exports; tests fill them with fakes.
#pragma once

#include <array>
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

// The 18 texts of one probe upload, in the back-end's order.
using ProbeArguments = std::array<const char*, 18>;

struct CProbeBackend {
    // 1 success; anything else ends the walk.
    std::function<int(const ProbeArguments&)> probeIt;
};

struct CSoapBackend {
    // The web-service back-end's code; it may throw a standard exception.
    std::function<int()> soapUpdate;
    std::function<void(int)> setAbort;
};

}  // namespace notifex
