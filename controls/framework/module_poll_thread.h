// The poll thread of one control: asks the engine every second for the
// module's four status words, turns them into a poll state, hands the state to
// the control's window thread and waits until OnStatus has run there, then
// offers the cycle and the live link to the control's OnPoll. Without an
// engine it tries again every 5100 ms; when the engine stops answering it lets
// the link go and reconnects after 100 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "engineclient/engine_link.h"
#include "platform/sync/event.h"

namespace controls {

class CModuleCtrlBase;

class CModulePollThread {
public:
    explicit CModulePollThread(CModuleCtrlBase& control);
    ~CModulePollThread();
    CModulePollThread(const CModulePollThread&) = delete;
    CModulePollThread& operator=(const CModulePollThread&) = delete;

    // Starts the thread once; later calls do nothing.
    void Start();
    // Sets the stop event, drops a state still on its way to the window
    // thread and joins. Call on the control's window thread.
    void Stop();
    bool Stopped() const { return stopped_.IsSet(); }
    // The stop has been asked for (the thread may still be finishing a cycle).
    bool StopRequested() const { return stop_.IsSet(); }

    // For diagnostics and tests: the thread is blocked in one of its timed
    // waits, or waits for the window thread to take a state; when the timed
    // wait ends (on the platform clock), how many timed waits it has begun,
    // and the OnPoll calls made with a live link so far.
    bool IdleInTimedWait() const;
    bool AwaitingWindowThread() const { return waiting_.load() == Wait::Handoff; }
    int64_t TimedWaitDeadline() const { return deadline_.load(); }
    uint64_t TimedWaits() const { return timedWaits_.load(); }
    uint32_t Cycles() const { return cycles_.load(); }

private:
    struct Handoff;
    class CReceiver;
    enum class Wait { None, Timed, Handoff };

    void Run();
    // A timed wait on the stop event: true when the stop came.
    bool Stopping(int64_t ms);
    // Hands the state to the window thread; false when the stop came first.
    bool Send(int state);
    void Deliver(const std::shared_ptr<Handoff>& handoff);
    void Poll(IEngineLink* link, int cycle);

    CModuleCtrlBase& control_;
    // Takes the hand-offs on the control's thread; its queued ones go with it.
    std::unique_ptr<CReceiver> receiver_;
    platform::Event stop_{true};
    platform::Event stopped_{true};
    std::mutex mutex_;
    std::shared_ptr<Handoff> pending_;
    std::atomic<Wait> waiting_{Wait::None};
    std::atomic<uint32_t> cycles_{0};
    std::atomic<int64_t> deadline_{0};
    std::atomic<uint64_t> timedWaits_{0};
    platform::ModuleStatusWords last_{};
    std::jthread thread_;
};

}  // namespace controls
