/*
 * Drives the messaging worker. Start runs Run on its own thread. Run calls InitDialog once, then
 * waits until stop is set, a command arrives or the next timer deadline passes. It runs the queued
 * commands, then each due timer's duty, and drains the queue again after every duty. Other threads
 * reach the worker only through Post, which appends under commandsMutex_ and sets commandsReady_.
 * Duties get context_, whose stop pointer lets them notice RequestStop, and RunGuarded keeps their
 * failures out of the loop.
 */
#include "services/messaging/messaging_service.h"

#include <cstdlib>
#include <exception>
#include <system_error>

#include "platform/odbc/db_error.h"
#include "platform/sync/thread.h"
#include "platform/text/ascii.h"
#include "platform/time/clock.h"
#include "services/messaging/db_failure.h"
#include "services/messaging/guarded_tanks.h"
#include "services/messaging/history_trim.h"
#include "services/messaging/tank_checks.h"
#include "services/messaging/web_service_upload.h"
#include "services/messaging/settings_file.h"
#include "services/messaging/settings_keys.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace notifex {

namespace {

// Runs one duty or command; nothing it throws reaches the worker's loop.
template <class F>
void RunGuarded(const char* prefix, F&& work) {
    // Each failure type gets its own log form: DbError goes through LogDbFailure, MsgError is
    // logged with its text, and any other std::exception with e[...].
    try {
        work();
    } catch (const platform::odbc::DbError& e) {
        LogDbFailure(prefix, e);
    } catch (const support::MsgError& e) {
        support::LogPrintf('*', "%s -> %s", prefix, e.c_str());
    } catch (const std::exception& e) {
        support::LogPrintf('*', "%s -> e[%s]", prefix, e.what());
    }
}

}  // namespace

// Unset or empty gives 60000. "60" gives 1000 ms and "1000" gives 60 ms. "1", "abc" and "10x" give
// 60000, because the divisor is below 2 or strtoll stops before the end.
int64_t ServiceMinuteMsFromEnvironment() {
    const char* value = std::getenv("VANTOR_TEST_MESSAGING_TIME_DIVISOR");
    if (!value || !*value) return kMinuteMs;
    char* end = nullptr;
    const long long divisor = std::strtoll(value, &end, 10);
    if (*end != '\0' || divisor < 2 || divisor > 1000) return kMinuteMs;
    return kMinuteMs / divisor;
}

CMessagingService::CMessagingService(CServiceParts parts, IMainView& view)
    : parts_(std::move(parts)), view_(view) {
    context_.iniPath = parts_.iniPath;
    context_.connectText = MessagingConnectText(parts_.odbcKey);
    context_.mailBackend = parts_.mailBackend;
    context_.probeBackend = parts_.probeBackend;
    context_.soapBackend = parts_.soapBackend;
    context_.reminders = parts_.reminders;
    // Without a supplied clock the context keeps its own localTime.
    if (parts_.localTime) context_.localTime = parts_.localTime;
    // Duties see stop_ through the context, so the context must not be used after this service is
    // destroyed.
    context_.stop = &stop_;
}

// Joining here keeps the worker from running on a destroyed object.
CMessagingService::~CMessagingService() { Stop(); }

bool CMessagingService::Start() {
    // A second Start while the worker runs does nothing and reports success. Resetting stop_ lets
    // a stopped service start again; without it Run would leave its loop at once.
    if (worker_.joinable()) return true;
    stop_.Reset();
    try {
        worker_ = platform::StartThread("NotifexService", [this] { Run(); });
    } catch (const std::system_error& e) {
        support::LogPrintf('*', "Service: ExecuteService -> e[No worker thread: %s]", e.what());
        return false;
    }
    return true;
}

void CMessagingService::RequestStop() { stop_.Set(); }

// Setting the event first wakes the worker from its wait. The join happens only when a thread
// exists, so repeated calls are harmless.
void CMessagingService::Stop() {
    RequestStop();
    if (worker_.joinable()) worker_.join();
}

void CMessagingService::Post(std::function<void()> command) {
    {
        std::lock_guard lock(commandsMutex_);
        commands_.push_back(std::move(command));
    }
    // The event is set after the push, so the woken worker finds the command. The lock is already
    // released, so the worker is not blocked when it takes it.
    commandsReady_.Set();
}

void CMessagingService::PostPauseMessaging() {
    Post([this] { OnPauseMessaging(); });
}

void CMessagingService::PostStartMessaging() {
    Post([this] { OnStartMessaging(); });
}

void CMessagingService::Run() {
    InitDialog();
    while (!stop_.IsSet()) {
        // The timers' own deadline, not a timeout from it: a clock read between
        // the two would move the wait past the deadline.
        const int64_t deadline = timers_.NextDeadline();
        // With no timer set, the deadline is negative and the wait has no limit.
        platform::WaitAnyUntil({&stop_, &commandsReady_}, deadline < 0 ? platform::kInfinite : deadline);
        // Stop is checked before commands, so nothing queued runs once stop is seen.
        if (stop_.IsSet()) break;
        RunCommands();
        for (int id : timers_.TakeDue(platform::NowMs())) {
            // A stop between duties leaves the rest of this batch unhandled.
            if (stop_.IsSet()) break;
            OnTimer(id);
            // A command that came during a long duty runs before the next one.
            RunCommands();
        }
    }
}

// Commands are popped one at a time under the lock and run outside it. A command may therefore
// Post another, which runs in the same drain. Once stop is set, the commands still queued are
// left.
void CMessagingService::RunCommands() {
    for (;;) {
        std::function<void()> command;
        {
            std::lock_guard lock(commandsMutex_);
            if (commands_.empty()) return;
            command = std::move(commands_.front());
            commands_.pop_front();
        }
        if (stop_.IsSet()) return;
        RunGuarded("Service: Command", command);
    }
}

void CMessagingService::InitDialog() {
    // The timers keep the phase of the window's opening.
    const int64_t now = platform::NowMs();
    context_.mailAttemptCount = 0;
    context_.mailSuccessCount = 0;
    m_paused = 0;

    SettingsFile settings(context_.iniPath);
    m_checkIntervalText = settings.ReadString(keys::kSystem, keys::kDbCheckInterval);
    // A setting of "15" makes the check run every 15 minutes, and the countdown starts at 15.
    m_checkInterval = platform::AtoiValue(m_checkIntervalText);
    m_minutesToCheck = m_checkInterval;
    m_uploadIntervalText = settings.ReadString(keys::kTankProbeMssql, keys::kDbCheckInterval);
    m_uploadInterval = platform::AtoiValue(m_uploadIntervalText);
    m_minutesToUpload = m_uploadInterval;
    view_.SetControlText(kNextCheck, m_checkIntervalText);
    view_.SetControlText(kCheckInterval, m_checkIntervalText);
    view_.SetControlText(kUploadInterval, m_uploadIntervalText);
    view_.SetControlText(kNextUpload, m_uploadIntervalText);

    // The exposed file is only logged; start-up goes on.
    if (PasswordsExposed(context_.iniPath)) {
        support::LogPrintf('*',
                           "Service: [%s] holds coded passwords and can be read by other users: "
                           "chmod 600 it",
                           context_.iniPath.c_str());
    }

    RecountGuardedTanks();
    view_.SetControlText(kRunState, "Running");

    const int64_t minute = parts_.minuteMs;
    // The minute timer is always set. The other two are set only for a positive interval, and the
    // multiplication is done in 64 bits, so 15 * 60000 gives 900000 ms.
    timers_.Set(kMinuteTimer, minute, now);
    if (m_checkInterval > 0) timers_.Set(kCheckTimer, int64_t{m_checkInterval} * minute, now);
    if (m_uploadInterval > 0) timers_.Set(kUploadTimer, int64_t{m_uploadInterval} * minute, now);
}

void CMessagingService::RecountGuardedTanks() {
    RunGuarded("Service: CountGuardedTanks", [this] {
        m_guardedTanks = CountGuardedTanks(context_.connectText);
        ShowNumber(kGuardedTanks, m_guardedTanks);
    });
}

void CMessagingService::ShowNumber(int controlId, int value) {
    view_.SetControlText(controlId, std::to_string(value));
}

void CMessagingService::ShowMailCounters() {
    ShowNumber(kMessagesSent, context_.mailAttemptCount);
    ShowNumber(kSuccessful, context_.mailSuccessCount);
    ShowNumber(kFailed, context_.mailAttemptCount - context_.mailSuccessCount);
}

// While paused, HandleTimer drops every duty, including the minute countdown, so the shown
// countdown holds still. Timers keep firing and onTimer is still called.
void CMessagingService::OnPauseMessaging() {
    m_paused = 1;
    view_.SetControlText(kRunState, "Paused");
    support::LogPrintf('.', "Service: Messaging paused");
}

// Resuming restarts the continuous check and recounts the tanks, since both may have changed while
// paused.
void CMessagingService::OnStartMessaging() {
    m_paused = 0;
    continuousCheck_.Restart();
    RecountGuardedTanks();
    view_.SetControlText(kRunState, "Running");
    support::LogPrintf('.', "Service: Messaging resumed");
}

void CMessagingService::OnTimer(int id) {
    // onTimer runs after the tick even when the duty was skipped.
    HandleTimer(id);
    if (parts_.onTimer) parts_.onTimer(id);
}

void CMessagingService::HandleTimer(int id) {
    if (m_paused == 1) return;
    switch (id) {
        case kMinuteTimer:
            RunGuarded("IntervalTimer", [this] { MinuteTick(); });
            break;
        case kCheckTimer:
            if (m_checkInterval != 0) RunGuarded("Service: Check cycle", [this] { CheckCycle(); });
            break;
        case kUploadTimer:
            if (m_uploadInterval != 0) {
                RunGuarded("TankProbeMSSQL", [this] { WebServiceUpload(context_, UploadForm::Timer); });
            }
            break;
        default:
            break;
    }
}

// With interval 3, ticks show 3, 2 and 1 and leave 0. The fourth tick logs 0, reloads 3, shows 3
// and leaves 2. The countdown is only displayed and does not trigger the check.
void CMessagingService::MinuteTick() {
    support::LogPrintf('t', "IntervalTimer: Minutes left to next status check %d", m_minutesToCheck);
    if (m_minutesToCheck == 0) m_minutesToCheck = m_checkInterval;
    if (m_minutesToUpload == 0) m_minutesToUpload = m_uploadInterval;
    ShowNumber(kNextCheck, m_minutesToCheck);
    ShowNumber(kNextUpload, m_minutesToUpload);
    ShowMailCounters();
    if (m_minutesToCheck != 0) --m_minutesToCheck;
    if (m_minutesToUpload != 0) --m_minutesToUpload;
    if (m_checkInterval != 0) continuousCheck_.OnMinuteTick(context_);
}

// A failure ends the rest of the cycle; the next one starts afresh.
void CMessagingService::CheckCycle() {
    ResetCheck(context_);
    ShowNumber(kGuardedTanks, m_guardedTanks);
    CheckTanks(context_);
    ShowMailCounters();
    // A stop requested during CheckTanks skips trimming the history.
    if (StopRequested(context_)) return;
    TrimMessageHistory(context_);
}

}  // namespace notifex
