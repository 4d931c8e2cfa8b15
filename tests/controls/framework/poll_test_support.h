// The poll thread under test: a control that records what reaches it, on
// the fake clock, with the fake engine registered in this process. The
// driver moves the clock from one of the thread's timed waits to the next,
// running the window thread's queue in between, so every time is exact.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controls/framework/module_ctrl_base.h"
#include "controls/framework/module_poll_thread.h"
#include "platform/time/clock.h"
#include "tests/support/qt_dialogs.h"
#include "tests/support/qt_events.h"
#include "tests/support/qt_test_application.h"

namespace controls_test {

struct PollEvent {
    int64_t ms;        // fake time
    std::string what;  // "status 3", "poll 0", "poll null 0"
    bool onWindowThread;
};

class CRecordingCtrl : public controls::CModuleCtrlBase {
public:
    using CModuleCtrlBase::CModuleCtrlBase;
    void OnStatus(int state) override {
        Add("status " + std::to_string(state));
        std::lock_guard lock(mutex_);
        firstWords_.push_back(LastStatus().word[0]);
    }
    void OnPoll(IEngineLink* engine, int cycle) override {
        Add(std::string(engine ? "poll " : "poll null ") + std::to_string(cycle));
    }
    std::vector<PollEvent> Events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> Whats(int64_t from = 0) const {
        std::vector<std::string> out;
        for (const auto& e : Events())
            if (e.ms >= from) out.push_back(e.what);
        return out;
    }

    // Word 0 of the last status as each state came with it.
    std::vector<uint32_t> FirstWords() const {
        std::lock_guard lock(mutex_);
        return firstWords_;
    }

private:
    void Add(std::string what) {
        // (Asking Qt for the current thread would make it adopt the poll thread.)
        const bool window = std::this_thread::get_id() == windowThread_;
        std::lock_guard lock(mutex_);
        events_.push_back({platform::NowMs(), std::move(what), window});
    }
    const std::thread::id windowThread_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::vector<PollEvent> events_;
    std::vector<uint32_t> firstWords_;
};

// Runs the controls' threads up to the fake time `until` (absolute), wait by wait.
inline void RunUntil(platform::FakeClock& clock,
                     const std::vector<const controls::CModulePollThread*>& threads,
                     int64_t until) {
    auto settled = [&] {
        for (auto* t : threads)
            if (!t->Stopped() && !t->IdleInTimedWait()) return false;
        return true;
    };
    for (;;) {
        ASSERT_TRUE(support_test::ProcessQtEventsUntil(settled, 10000)) << "a poll thread is stuck";
        int64_t next = INT64_MAX;
        for (auto* t : threads)
            if (!t->Stopped()) next = std::min(next, t->TimedWaitDeadline());
        if (next > until) break;
        std::vector<uint64_t> waits;
        for (auto* t : threads) waits.push_back(t->TimedWaits());
        clock.AdvanceMs(next - clock.NowMs());
        // Every thread whose wait ended has begun its next one (or stopped).
        ASSERT_TRUE(support_test::ProcessQtEventsUntil(
            [&] {
                for (size_t i = 0; i < threads.size(); ++i) {
                    const auto* t = threads[i];
                    if (!t->Stopped() && t->TimedWaitDeadline() <= clock.NowMs() &&
                        t->TimedWaits() == waits[i])
                        return false;
                }
                return true;
            },
            10000));
    }
    if (until > clock.NowMs()) clock.AdvanceMs(until - clock.NowMs());
}

}  // namespace controls_test
