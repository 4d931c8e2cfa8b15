// The poll thread: its states and cycles against the fake engine, on the fake clock.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/class_registry.h"
#include "tests/controls/framework/poll_test_support.h"
#include "tests/fixtures/fake_engine/fake_engine.h"
#include "tests/platform/com/temp_rundir.h"

namespace {

using controls_test::CRecordingCtrl;

// Waits (without running the window thread's queue) until the test holds.
template <class F>
bool SpinUntil(F&& done) {
    // The loop sleeps 1 ms up to 5000 times on real time. It never runs the window thread's queue,
    // so a hand-off to that thread stays pending.
    for (int wait = 0; wait < 5000 && !done(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The condition is tested once more, so success at the last moment still counts.
    return done();
}

using controls_test::RunUntil;
using Strings = std::vector<std::string>;

constexpr uint16_t kModule = 0x2000;
const platform::ModuleStatusWords kWords{{1, 2, 3, 4}};
// All four words 0xFFFFFFFF, which the offline test reports as state 2.
const platform::ModuleStatusWords kOffline{{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};

class PollThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The Qt application must exist before a control is created, since states reach the window
        // thread through its queue.
        support_test::EnsureQtApplication();
        // The module's words are in place before the engine is registered.
        state_->moduleStatus[kModule] = kWords;
        ASSERT_EQ(platform::RegisterClassObject(platform::CLSID_Engine,
                                                fake::MakeFakeEngine(state_).Get(),
                                                platform::CLSCTX_INPROC_SERVER, &cookie_),
                  platform::S_OK);
    }
    void TearDown() override {
        // Every control is closed, and its thread stopped, while the fake engine is still
        // registered.
        for (auto& c : controls_) c->OnClose();
        controls_.clear();
        platform::RevokeClassObject(cookie_);
    }
    // The unique_ptr keeps each control at a fixed address, so the returned reference survives
    // later pushes onto the vector.
    CRecordingCtrl& Control(int32_t address = kModule) {
        controls_.push_back(std::make_unique<CRecordingCtrl>());
        CRecordingCtrl& c = *controls_.back();
        // The address is set before OnCreate; after OnCreate the control's poll thread exists.
        c.SetAddress(address);
        c.OnCreate();
        return c;
    }
    void Run(int64_t until) {
        std::vector<const controls::CModulePollThread*> threads;
        // The threads of all controls are gathered, so the fake clock moves for all of them
        // together.
        for (auto& c : controls_) threads.push_back(c->PollThread());
        RunUntil(clock_.Fake(), threads, until);
    }
    void SetWords(const platform::ModuleStatusWords& w) {
        // The poll thread reads the module's status concurrently, so the words change under the
        // state's mutex.
        std::lock_guard lock(state_->m);
        state_->moduleStatus[kModule] = w;
    }

    testing_support::TempRunDir dir_;
    platform::ScopedClockOverride clock_;
    std::shared_ptr<fake::FakeEngineState> state_ = std::make_shared<fake::FakeEngineState>();
    uint32_t cookie_ = 0;
    std::vector<std::unique_ptr<CRecordingCtrl>> controls_;
};

TEST_F(PollThreadTest, StartsConnectsAndReportsChangedThenUnchangedEverySecond) {
    CRecordingCtrl& c = Control();
    Run(2600);
    const auto events = c.Events();
    // The first state comes at 500 ms. The link at 600 brings states 1 and 3 and cycle 0; every
    // later second brings state 4 and the next cycle.
    const std::vector<std::pair<int64_t, std::string>> expected{
        {500, "status 0"},  {600, "status 1"}, {600, "status 3"},  {600, "poll 0"},
        {1600, "status 4"}, {1600, "poll 1"},  {2600, "status 4"}, {2600, "poll 2"}};
    ASSERT_EQ(events.size(), expected.size()) << testing::PrintToString(c.Whats());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].ms, expected[i].first) << i;
        EXPECT_EQ(events[i].what, expected[i].second) << i;
        // OnStatus on the window thread, OnPoll on the poll thread.
        EXPECT_EQ(events[i].onWindowThread, events[i].what.rfind("status", 0) == 0) << i;
    }
    EXPECT_EQ(state_->liveClients.load(), 1);
}

TEST_F(PollThreadTest, AStopWithinTheFirstHalfSecondSendsNothing) {
    CRecordingCtrl& c = Control();
    Run(499);
    // The stop comes at 499, one millisecond before the first wait ends, so nothing is ever
    // reported.
    c.StopPollThread();
    EXPECT_TRUE(c.PollThread()->Stopped());
    EXPECT_TRUE(c.Events().empty());
}

TEST_F(PollThreadTest, AddressZeroReportsNoEngineEverySecondWithoutAStatusCall) {
    // A status call would fail and show as "poll null 0".
    state_->failing = true;
    CRecordingCtrl& c = Control(0);
    Run(3600);
    EXPECT_EQ(c.Whats(),
              (Strings{"status 0", "status 1", "status 1", "status 1", "status 1", "status 1"}));
    EXPECT_EQ(state_->liveClients.load(), 1);  // the link stays open
}

TEST_F(PollThreadTest, WithoutAnEngineItTriesAgainEvery5100Ms) {
    state_->unreachable = true;
    CRecordingCtrl& c = Control();
    Run(600 + 3 * 5100);
    std::vector<int64_t> attempts;
    for (const auto& e : c.Events())
        if (e.what == "status 1") attempts.push_back(e.ms);
    // The attempts are 5100 ms apart: 600, 5700, 10800, 15900.
    EXPECT_EQ(attempts, (std::vector<int64_t>{600, 5700, 10800, 15900}));
    state_->unreachable = false;
    Run(22000);
    // The attempt at 21000 reaches the engine, and cycles start from 0 because none had run
    // before.
    EXPECT_EQ(c.Whats(21000), (Strings{"status 1", "status 3", "poll 0", "status 4", "poll 1"}));
}

TEST_F(PollThreadTest, ALostEngineGivesOnePollWithoutLinkAndReconnectsAfter100Ms) {
    CRecordingCtrl& c = Control();
    Run(1600);  // cycles 0 and 1
    state_->failing = true;
    Run(2600);  // the status call fails
    state_->failing = false;
    Run(3700);
    const auto events = c.Events();
    Strings after;
    for (const auto& e : events)
        if (e.ms >= 2600) after.push_back(std::to_string(e.ms) + " " + e.what);
    // The counter goes on where it stood; the same words as before are unchanged.
    EXPECT_EQ(after, (Strings{"2600 poll null 0", "2700 status 1", "2700 status 4", "2700 poll 2",
                              "3700 status 4", "3700 poll 3"}));
    // The counted cycles are 0 to 3; the failed poll at 2600 is not among them, or the count would
    // be 5.
    EXPECT_EQ(c.PollThread()->Cycles(), 4u);
}

TEST_F(PollThreadTest, AModuleBackFromOfflineWithTheSameWordsIsChanged) {
    CRecordingCtrl& c = Control();
    Run(1600);
    SetWords(kOffline);
    Run(2600);
    SetWords(kWords);
    Run(4600);
    // Offline words give state 2. Returning to the words held before offline gives 3, not the
    // unchanged 4.
    EXPECT_EQ(c.Whats(1600), (Strings{"status 4", "poll 1", "status 2", "poll 2", "status 3",
                                      "poll 3", "status 4", "poll 4"}));
    // Each state comes with the last status: none before the module was found,
    // its words, all 0xFFFFFFFF while it was offline.
    EXPECT_EQ(c.FirstWords(),
              (std::vector<uint32_t>{0xFFFFFFFF, 0xFFFFFFFF, 1, 1, 0xFFFFFFFF, 1, 1}));
}

TEST_F(PollThreadTest, TwoControlsOfOneModuleRunTheirOwnThreadsAndLinks) {
    CRecordingCtrl& a = Control();
    CRecordingCtrl& b = Control();
    Run(1600);
    // Each control keeps its own link, so two stay open.
    EXPECT_EQ(state_->liveClients.load(), 2);
    EXPECT_EQ(a.Whats(), b.Whats());
    EXPECT_NE(a.PollThread(), b.PollThread());
}

TEST_F(PollThreadTest, ClosingWhileAStateWaitsForTheWindowThreadNeverDeadlocks) {
    // The close is repeated 25 times to meet the race between close and hand-off more than once.
    for (int i = 0; i < 25; ++i) {
        auto c = std::make_unique<CRecordingCtrl>();
        c->SetAddress(kModule);
        c->OnCreate();
        // The thread hands POLL_STARTING over; nobody runs the window thread's queue.
        ASSERT_TRUE(SpinUntil([&] { return c->PollThread()->IdleInTimedWait(); }));
        // The 500 ms wait ends and the thread hands a state to the window thread. With no queue
        // run it blocks there, and OnClose must still return.
        clock_.AdvanceMs(500);
        ASSERT_TRUE(SpinUntil([&] { return c->PollThread()->AwaitingWindowThread(); }));
        c->OnClose();
        EXPECT_TRUE(c->PollThread()->Stopped());
        // A second OnClose finds the thread stopped already.
        c->OnClose();  // again: nothing left to stop
        c.reset();
        // Running the queue after the control is destroyed must drop its pending state.
        support_test::ProcessQtEvents(1);  // a queued state of a gone control is dropped
    }
}

TEST_F(PollThreadTest, AStateStillQueuedWhenTheControlClosesNeverRuns) {
    CRecordingCtrl& c = Control();
    ASSERT_TRUE(SpinUntil([&] { return c.PollThread()->IdleInTimedWait(); }));
    clock_.AdvanceMs(500);
    // The hand-off is queued; the control closes before the queue runs.
    ASSERT_TRUE(SpinUntil([&] { return c.PollThread()->AwaitingWindowThread(); }));
    c.OnClose();
    // The queue is run after close, yet the recorded events stay empty.
    support_test::ProcessQtEvents(20);
    EXPECT_TRUE(c.Events().empty());
}

}  // namespace
