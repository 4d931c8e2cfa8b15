// What every part of the messaging service shares while it runs: where its
// settings and its database are, its back-ends and the mail counters that the
// main window shows. It lives in the service object and is touched only on
// the service's worker thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sync/event.h"
#include "services/messaging/reminder.h"
#include "services/messaging/service_backends.h"

namespace notifex {

// The local time of the system clock.
std::tm LocalTimeNow();

struct CServiceContext {
    std::string iniPath;      // Notifex.ini beside the library
    std::string connectText;  // of every database connection of the service
    CMailBackend mailBackend;
    CProbeBackend probeBackend;
    CSoapBackend soapBackend;
    // Where reminders are offered; none: the service runs without windows.
    IReminderPresenter* reminders = nullptr;
    // The local time for time stamps and schedules (tests set their own).
    std::function<std::tm()> localTime = &LocalTimeNow;
    // Set when the service stops: the passes begin nothing further.
    const platform::Event* stop = nullptr;
    int32_t mailAttemptCount = 0;  // mails handed to the back-end
    int32_t mailSuccessCount = 0;  // of those, the ones it accepted
};

// The service is stopping (always false for a context without a stop event).
inline bool StopRequested(const CServiceContext& context) { return context.stop && context.stop->IsSet(); }

// The folder of the INI file: where the plug-in and its back-ends lie.
std::string ServiceFolder(const CServiceContext& context);

// The connection text of every database connection: the brand library's ODBC
// key without its leading "ODBC;", then a blank user id and password.
std::string MessagingConnectText(std::string_view odbcKey);

}  // namespace notifex
