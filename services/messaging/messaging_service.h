// The messaging service between ExecuteService and StopService: one worker
// thread does everything the service's window thread used to do. It reads the
// check intervals, counts the guarded tanks, keeps the four timers as
// deadlines on the platform clock and runs their duties and the window's
// commands one at a time. The window only shows what the worker reports and
// hands its commands over through the command queue.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/sync/event.h"
#include "services/messaging/continuous_check.h"
#include "services/messaging/main_view.h"
#include "services/messaging/service_context.h"
#include "services/messaging/service_timers.h"

namespace notifex {

enum TimerId : int { kMinuteTimer = 1, kCheckTimer = 2, kUploadTimer = 3 };
inline constexpr int64_t kMinuteMs = 60000;

// The service's minute: 60000 ms, divided by $VANTOR_TEST_MESSAGING_TIME_DIVISOR
// (2 to 1000) for end-to-end tests and the demo.
int64_t ServiceMinuteMsFromEnvironment();

struct CServiceParts {
    std::string iniPath;
    std::string odbcKey;  // "ODBC;DSN=<data source>"
    CMailBackend mailBackend;
    CProbeBackend probeBackend;
    CSoapBackend soapBackend;
    IReminderPresenter* reminders = nullptr;
    int64_t minuteMs = kMinuteMs;
    // The local time of the schedules and time stamps; empty: the system's.
    std::function<std::tm()> localTime;
    // Called on the worker once each timer's tick has been handled, its duty
    // done or skipped (tests await the ticks).
    std::function<void(int)> onTimer;
};

class CMessagingService {
public:
    CMessagingService(CServiceParts parts, IMainView& view);
    // Stops the worker if it still runs.
    ~CMessagingService();
    CMessagingService(const CMessagingService&) = delete;
    CMessagingService& operator=(const CMessagingService&) = delete;

    // Starts the worker; false when no thread could be had.
    bool Start();
    // Sets the stop event: the duty under way begins nothing further (no
    // tank, recipient or scheduled row) and the worker ends after it.
    void RequestStop();
    // RequestStop, then waits for the worker to end.
    void Stop();

    // Hands a command to the worker; it runs between two duties.
    void Post(std::function<void()> command);
    void PostPauseMessaging();
    void PostStartMessaging();

    // State of the worker; read them on the worker (or once it has ended).
    CServiceContext& Context() { return context_; }
    bool Paused() const { return m_paused != 0; }

private:
    void Run();
    void InitDialog();
    void RunCommands();
    void OnTimer(int id);
    void HandleTimer(int id);
    void OnPauseMessaging();
    void OnStartMessaging();
    // The guarded-tank count shown in control 1000; a database failure is
    // logged and leaves the old count.
    void RecountGuardedTanks();
    void ShowNumber(int controlId, int value);
    void ShowMailCounters();
    void MinuteTick();
    void CheckCycle();

    CServiceParts parts_;
    IMainView& view_;
    CServiceContext context_;
    CServiceTimers timers_;
    CContinuousCheck continuousCheck_;

    platform::Event stop_{true};
    platform::Event commandsReady_{false};
    std::mutex commandsMutex_;
    std::deque<std::function<void()>> commands_;
    std::jthread worker_;

    // The main window's fields.
    int32_t m_minutesToCheck = 0;
    int32_t m_minutesToUpload = 0;
    int32_t m_guardedTanks = 0;
    int32_t m_uploadInterval = 0;
    int32_t m_paused = 0;
    std::string m_checkIntervalText;
    std::string m_uploadIntervalText;
    int32_t m_checkInterval = 0;
};

}  // namespace notifex
