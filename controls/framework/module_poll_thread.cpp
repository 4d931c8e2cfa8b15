/*
 * Runs one control's polling on its own thread. After a first pause it connects to the engine,
 * reads the module's status words once a second and compares them with the last reading to get a
 * state. It posts that state to the control's thread and blocks until OnStatusMessage has run
 * there or the stop event is set, then calls OnPoll with the live link. The mutex and pending_ let
 * Stop, on the control's thread, mark a state still in flight as abandoned so that Deliver drops
 * it.
 */
#include "controls/framework/module_poll_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <cstring>
#include <exception>

#include "controls/framework/control_ini.h"
#include "controls/framework/module_ctrl_base.h"
#include "platform/log/log_hook.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"
#include "support/msg_error.h"

namespace controls {
namespace {

// The waits Run makes: before its first state, before each connect attempt, after a failed connect
// (so attempts come 5100 ms apart) and between status reads.
constexpr int64_t kFirstWaitMs = 500;
constexpr int64_t kConnectPauseMs = 100;
constexpr int64_t kNoEngineWaitMs = 5000;
constexpr int64_t kCycleMs = 1000;

// A reading in which every word is 0xFFFFFFFF is what Run reports as POLL_NOT_FOUND.
bool AllOffline(const platform::ModuleStatusWords& w) {
    for (uint32_t word : w.word)
        if (word != 0xFFFFFFFF) return false;
    return true;
}

}  // namespace

// One state on its way to the control's thread, shared between Send, which waits on done, and
// Deliver, which sets it; the words are a copy, so a later reading cannot change what
// OnStatusMessage sees.
struct CModulePollThread::Handoff {
    Handoff(int s, const platform::ModuleStatusWords& w) : state(s), words(w) {}
    const int state;
    const platform::ModuleStatusWords words;  // the last status as the state was sent
    platform::Event done{true};
    // Set by Stop and by Send once its wait ends, so an event that arrives late never runs
    // OnStatusMessage.
    bool abandoned = false;  // guarded by the thread object's mutex
};

namespace {

// Registered on first use only; the static keeps one type for every poll thread, so the receiver
// can tell its events from Qt's.
QEvent::Type HandoffEventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// A state on its way to the control's thread. Posted as an event rather than
// a queued functor: Qt's invokeMethod asks for the current thread and so
// adopts the poll thread, whose adopted-thread data Qt may never free.
template <class H>
class CHandoffEvent final : public QEvent {
public:
    explicit CHandoffEvent(std::shared_ptr<H> h)
        : QEvent(HandoffEventType()), handoff(std::move(h)) {}
    const std::shared_ptr<H> handoff;
};

}  // namespace

class CModulePollThread::CReceiver final : public QObject {
public:
    explicit CReceiver(CModulePollThread& thread) : thread_(thread) {}
    // Any other event goes on to QObject as usual; the matching one is reported as handled.
    bool event(QEvent* event) override {
        if (event->type() != HandoffEventType()) return QObject::event(event);
        thread_.Deliver(static_cast<CHandoffEvent<Handoff>*>(event)->handoff);
        return true;
    }

private:
    CModulePollThread& thread_;
};

CModulePollThread::CModulePollThread(CModuleCtrlBase& control)
    : control_(control), receiver_(std::make_unique<CReceiver>(*this)) {
    // Starting with every byte 0xFF makes the first reading that is not all-offline compare
    // unequal, so it is sent as POLL_CHANGED.
    std::memset(&last_, 0xFF, sizeof last_);
}

CModulePollThread::~CModulePollThread() {
    Stop();
}

void CModulePollThread::Start() {
    // A thread that is running, or one already asked to stop, is not started again, so once Stop
    // has run the object cannot poll anew.
    if (thread_.joinable() || stop_.IsSet()) return;
    thread_ = platform::StartThread("ModulePollThread", [this] { Run(); });
}

void CModulePollThread::Stop() {
    // Setting the stop first wakes the thread from a timed wait or from Send's wait; marking the
    // pending hand-off under the mutex makes an event still queued for the receiver do nothing
    // when it arrives.
    stop_.Set();
    {
        std::lock_guard lock(mutex_);
        if (pending_) pending_->abandoned = true;
    }
    if (thread_.joinable()) thread_.join();
}

bool CModulePollThread::IdleInTimedWait() const {
    // The waiting count confirms the thread is really blocked in stop_.Wait and not just between
    // setting the flag and entering the wait.
    return waiting_.load() == Wait::Timed && stop_.WaitingCount() == 1;
}

bool CModulePollThread::Stopping(int64_t ms) {
    deadline_ = platform::NowMs() + ms;
    ++timedWaits_;
    waiting_ = Wait::Timed;
    const bool stop = stop_.Wait(ms);
    waiting_ = Wait::None;
    return stop;
}

bool CModulePollThread::Send(int state) {
    auto handoff = std::make_shared<Handoff>(state, last_);
    {
        std::lock_guard lock(mutex_);
        // Checking the stop under the mutex Stop takes means that either Stop finds this hand-off
        // pending and abandons it, or this call sees the stop and posts nothing.
        if (stop_.IsSet()) return false;
        pending_ = handoff;
    }
    // Queued on the control's thread; the receiver's end drops it unrun.
    QCoreApplication::postEvent(receiver_.get(), new CHandoffEvent<Handoff>(handoff));
    waiting_ = Wait::Handoff;
    // WaitAny gives the index of the event that woke it: 0 for the stop, 1 for done. Only 1 means
    // the state was taken.
    const int woken = platform::WaitAny({&stop_, &handoff->done});
    waiting_ = Wait::None;
    std::lock_guard lock(mutex_);
    // Marked abandoned however the wait ended, so if the stop won, the event still queued is
    // dropped when the control's thread reaches it.
    handoff->abandoned = true;
    pending_.reset();
    return woken == 1;
}

void CModulePollThread::Deliver(const std::shared_ptr<Handoff>& handoff) {
    {
        std::lock_guard lock(mutex_);
        if (handoff->abandoned) return;  // the control is closing
    }
    // A MsgError or std::exception from the control is logged and not passed on, so done is still
    // set and Send does not wait on a failed OnStatus.
    try {
        control_.OnStatusMessage(handoff->state, handoff->words);
    } catch (const support::MsgError& e) {
        platform::PlatformLog('*', "ModuleCtrl: t[OnStatus failed] e[%s]", e.c_str());
    } catch (const std::exception& e) {
        platform::PlatformLog('*', "ModuleCtrl: t[OnStatus failed] e[%s]", e.what());
    }
    handoff->done.Set();
}

// Failures of OnPoll are logged the same way, and the thread keeps cycling.
void CModulePollThread::Poll(IEngineLink* link, int cycle) {
    try {
        control_.OnPoll(link, cycle);
    } catch (const support::MsgError& e) {
        platform::PlatformLog('*', "ModuleCtrl: t[OnPoll failed] e[%s]", e.c_str());
    } catch (const std::exception& e) {
        platform::PlatformLog('*', "ModuleCtrl: t[OnPoll failed] e[%s]", e.what());
    }
}

void CModulePollThread::Run() {
    // A stop during the first 500 ms, or one that comes while POLL_STARTING waits to be taken,
    // ends the thread before any connect.
    if (!Stopping(kFirstWaitMs) && Send(POLL_STARTING)) {
        for (bool stop = false; !stop;) {
            // Each connect attempt comes after a 100 ms pause and a POLL_NO_ENGINE state, so the
            // control shows no engine while it reconnects.
            if (Stopping(kConnectPauseMs) || !Send(POLL_NO_ENGINE)) break;
            ComPtr<IEngineLink> link =
                ConnectEngine(control_.ServerName().c_str(), SystemIniPath());
            if (!link) {
                // After a failed connect the thread waits 5000 ms more before the next pause and
                // attempt.
                stop = Stopping(kNoEngineWaitMs);
                continue;
            }
            for (;;) {
                const int32_t address = control_.Address();
                // With no address set, the control gets POLL_NO_ENGINE each cycle and no status is
                // read; the link is kept.
                if (address == 0) {
                    if (!Send(POLL_NO_ENGINE)) {
                        stop = true;
                        break;
                    }
                } else {
                    platform::ModuleStatusWords words{};
                    if (FAILED(link->GetModuleStatus(static_cast<uint32_t>(address), &words))) {
                        // A failed status read drops the link and calls OnPoll with no link and
                        // cycle 0, then the outer loop reconnects after its pause.
                        link.Reset();
                        Poll(nullptr, 0);
                        break;
                    }
                    int state;
                    // Example: a reading of all 0xFFFFFFFF gives POLL_NOT_FOUND and is stored, so
                    // the next reading of real words differs from it and comes out as
                    // POLL_CHANGED; a reading equal to the stored one gives POLL_UNCHANGED.
                    if (AllOffline(words)) {
                        last_ = words;
                        state = POLL_NOT_FOUND;
                    } else if (std::memcmp(&words, &last_, sizeof words) == 0) {
                        state = POLL_UNCHANGED;
                    } else {
                        last_ = words;
                        state = POLL_CHANGED;
                    }
                    if (!Send(state)) {
                        stop = true;
                        break;
                    }
                    // The count rises only for OnPoll calls that have a live link; the first such
                    // call gets cycle 0.
                    Poll(link.Get(), static_cast<int>(cycles_++));
                }
                if (Stopping(kCycleMs)) {
                    stop = true;
                    break;
                }
            }
        }
    }
    // Set once Run's loops have ended, so Stopped() reports that no more states or polls will
    // come.
    stopped_.Set();
}

}  // namespace controls
