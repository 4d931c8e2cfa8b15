// The service's worker on a temporary database: the guarded-tank count, the
// database away at start, Pause and Start, and the timers on a fake clock.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sync/event.h"
#include "platform/time/clock.h"
#include "services/messaging/messaging_service.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"
#include "tests/support/scoped_test_log.h"

namespace {

using support_test::Contains;
using support_test::ScopedTestLog;
using support_test::TempDir;
using support_test::WriteFile;
using vantor::testing::TempDatabase;

// Polls on real time until the predicate holds.
template <class F>
bool Eventually(F&& predicate, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs; waited += 5) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return predicate();
}

// Records what the worker shows.
class RecordingView : public notifex::IMainView {
public:
    void SetControlText(int id, const std::string& text) override {
        std::lock_guard lock(mutex_);
        texts_[id] = text;
    }
    void PostToGui(std::function<void()> function) override { function(); }
    std::string Text(int id) const {
        std::lock_guard lock(mutex_);
        auto it = texts_.find(id);
        return it == texts_.end() ? "" : it->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<int, std::string> texts_;
};

class MessagingServiceTest : public ::testing::Test {
protected:
    void AddContact(const std::string& tank, const std::string& method) {
        auto c = db_.Connect();
        c.Execute(
            "INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod, NotificationAddress) "
            "VALUES (?, 'REORDER', ?, 'ops@example.com')",
            {tank, method});
    }
    notifex::CServiceParts Parts(const std::string& ini = "") {
        WriteFile(dir_.File("Notifex.ini"), ini);
        notifex::CServiceParts parts;
        parts.iniPath = dir_.File("Notifex.ini");
        parts.odbcKey = "ODBC;DSN=" + db_.Dsn();
        parts.onTimer = [this](int id) {
            std::lock_guard lock(ticksMutex_);
            ticks_.push_back(id);
            if (holdNextTick_.exchange(false)) {
                heldTick_.Set();
                releaseTick_.Wait(20000);
            }
        };
        return parts;
    }
    std::vector<int> Ticks() {
        std::lock_guard lock(ticksMutex_);
        return ticks_;
    }
    bool Running(const RecordingView& view) {
        return Eventually([&] { return view.Text(notifex::kRunState) == "Running"; });
    }

    ScopedTestLog log_;
    TempDir dir_;
    TempDatabase db_{{.demo = true}};
    std::mutex ticksMutex_;
    std::vector<int> ticks_;
    std::atomic<bool> holdNextTick_{false};
    platform::Event heldTick_{true};
    platform::Event releaseTick_{true};
};

TEST_F(MessagingServiceTest, CountsTanksWithAnActiveRecipientOnce) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, std::string>> contacts;
        int count;
    } cases[] = {
        {"no recipient", {}, 0},
        {"only disabled", {{"1", "DISABLED"}, {"2", "disabled"}}, 0},
        {"two recipients on one tank", {{"1", "EMAIL"}, {"1", "WEB"}}, 1},
        {"two tanks", {{"1", "EMAIL"}, {"2", "EMAIL"}, {"2", "DISABLED"}}, 2},
    };
    for (const auto& c : cases) {
        db_.Connect().Execute("DELETE FROM FluidContacts");
        for (const auto& [tank, method] : c.contacts) AddContact(tank, method);
        RecordingView view;
        notifex::CMessagingService service(Parts(), view);
        ASSERT_TRUE(service.Start());
        ASSERT_TRUE(Running(view)) << c.name;
        service.Stop();
        EXPECT_EQ(view.Text(notifex::kGuardedTanks), std::to_string(c.count)) << c.name;
        EXPECT_TRUE(Contains(log_.Lines(), ".-Service: Total number of tanks to guard [" +
                                                 std::to_string(c.count) + "]"))
            << c.name;
    }
}

TEST_F(MessagingServiceTest, ShowsTheIntervalsAsRead) {
    RecordingView view;
    notifex::CMessagingService service(
        Parts("[System]\nDbCheckInterval=5 min\n[TankProbe MSSQL]\nDBCheckInterval=x\n"), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    service.Stop();
    EXPECT_EQ(view.Text(notifex::kCheckInterval), "5 min");
    EXPECT_EQ(view.Text(notifex::kNextCheck), "5 min");
    EXPECT_EQ(view.Text(notifex::kUploadInterval), "x");
    EXPECT_EQ(view.Text(notifex::kNextUpload), "x");
}

// The database away at start: the failure is logged, and the service runs
// with its timers all the same.
TEST_F(MessagingServiceTest, DatabaseAwayAtStartIsLoggedAndTheTimersRun) {
    platform::ScopedClockOverride clock(1000);
    RecordingView view;
    auto parts = Parts();
    parts.odbcKey = "ODBC;DSN=NoSuchSource";
    notifex::CMessagingService service(std::move(parts), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    EXPECT_TRUE(Contains(log_.Lines(), "*-Service: CountGuardedTanks -> e[CDBException] c[-1] t["));
    clock.AdvanceMs(notifex::kMinuteMs);
    EXPECT_TRUE(Eventually([&] { return Ticks() == std::vector<int>{1}; }));
    service.Stop();
}

TEST_F(MessagingServiceTest, PauseThenStartCountsAgain) {
    RecordingView view;
    notifex::CMessagingService service(Parts(), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    EXPECT_EQ(view.Text(notifex::kGuardedTanks), "0");
    service.PostPauseMessaging();
    ASSERT_TRUE(Eventually([&] { return view.Text(notifex::kRunState) == "Paused"; }));
    AddContact("2", "EMAIL");
    service.PostStartMessaging();
    ASSERT_TRUE(Eventually([&] { return view.Text(notifex::kGuardedTanks) == "1"; }));
    EXPECT_TRUE(Running(view));
    service.Stop();
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, ".-Service: Messaging paused"));
    EXPECT_TRUE(Contains(lines, ".-Service: Messaging resumed"));
    EXPECT_TRUE(Contains(lines, ".-Service: Guard tank number [2]"));
}

TEST_F(MessagingServiceTest, TimersTickOnTheirIntervalsOnTheFakeClock) {
    platform::ScopedClockOverride clock(0);
    RecordingView view;
    notifex::CMessagingService service(
        Parts("[System]\nDbCheckInterval=2\n[TankProbe MSSQL]\nDbCheckInterval=3\n"), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    std::vector<int> expected;
    const std::vector<std::vector<int>> perMinute = {{1}, {1, 2}, {1, 3}, {1, 2}, {1}, {1, 2, 3}};
    for (const auto& minute : perMinute) {
        clock.AdvanceMs(notifex::kMinuteMs);
        expected.insert(expected.end(), minute.begin(), minute.end());
        ASSERT_TRUE(Eventually([&] { return Ticks() == expected; })) << expected.size();
    }
    service.Stop();
    // The minute tick counts down "Next check in" (2, 1, 2, 1, 2, 1) and starts again.
    EXPECT_EQ(view.Text(notifex::kNextCheck), "1");
    EXPECT_TRUE(Contains(log_.Lines(), "t-IntervalTimer: Minutes left to next status check 1"));
}

TEST_F(MessagingServiceTest, IntervalZeroStartsOnlyTheMinuteTimer) {
    platform::ScopedClockOverride clock(0);
    RecordingView view;
    notifex::CMessagingService service(Parts("[System]\nDbCheckInterval=0\n"), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    for (int i = 0; i < 3; ++i) clock.AdvanceMs(notifex::kMinuteMs);
    ASSERT_TRUE(Eventually([&] { return Ticks().size() >= 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    service.Stop();
    for (int id : Ticks()) EXPECT_EQ(id, 1);
    EXPECT_EQ(view.Text(notifex::kNextCheck), "0");
}

TEST_F(MessagingServiceTest, ADutyHeldPastDeadlinesGivesOneLateTick) {
    platform::ScopedClockOverride clock(0);
    RecordingView view;
    notifex::CMessagingService service(Parts(), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    holdNextTick_ = true;
    clock.AdvanceMs(notifex::kMinuteMs);
    ASSERT_TRUE(heldTick_.Wait(10000));
    // Three more minutes pass while the first tick's duty runs.
    for (int i = 0; i < 3; ++i) clock.AdvanceMs(notifex::kMinuteMs);
    releaseTick_.Set();
    ASSERT_TRUE(Eventually([&] { return Ticks().size() == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Ticks().size(), 2u);
    // Then the phase goes on: one tick at the next minute.
    clock.AdvanceMs(notifex::kMinuteMs);
    EXPECT_TRUE(Eventually([&] { return Ticks().size() == 3; }));
    service.Stop();
}

TEST_F(MessagingServiceTest, PausedMinuteTicksDoNothing) {
    platform::ScopedClockOverride clock(0);
    RecordingView view;
    notifex::CMessagingService service(Parts("[System]\nDbCheckInterval=4\n"), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    service.PostPauseMessaging();
    ASSERT_TRUE(Eventually([&] { return view.Text(notifex::kRunState) == "Paused"; }));
    clock.AdvanceMs(notifex::kMinuteMs);
    ASSERT_TRUE(Eventually([&] { return Ticks().size() == 1; }));
    service.Stop();
    EXPECT_FALSE(Contains(log_.Lines(), "IntervalTimer"));
    EXPECT_EQ(view.Text(notifex::kNextCheck), "4");
}

}  // namespace

namespace {

// A check cycle whose database fails ends there; the next one starts afresh.
TEST_F(MessagingServiceTest, ADatabaseFailureEndsOnlyItsCycle) {
    platform::ScopedClockOverride clock(0);
    RecordingView view;
    AddContact("1", "EMAIL");
    db_.Connect().Execute("UPDATE Fluid SET Stock=100, MessageFlag='LevelOK' WHERE TankNo='1'");
    int mails = 0;
    auto parts = Parts("[System]\nDbCheckInterval=1\nFIFO=100\n");
    parts.mailBackend.mailIt = [&](const char*, const char*, const char*, const char*, int, const char*, int,
                                   const char*, const char*) {
        ++mails;
        return 0;
    };
    notifex::CMessagingService service(std::move(parts), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    db_.Connect().Execute("ALTER TABLE FluidContacts RENAME TO FluidContactsAway");
    clock.AdvanceMs(notifex::kMinuteMs);
    ASSERT_TRUE(Eventually([&] { return Contains(log_.Lines(), "*-Service: Check cycle -> e[CDBException]"); }));
    EXPECT_FALSE(Contains(log_.Lines(), "History FIFO"));
    db_.Connect().Execute("ALTER TABLE FluidContactsAway RENAME TO FluidContacts");
    clock.AdvanceMs(notifex::kMinuteMs);
    ASSERT_TRUE(Eventually([&] { return Contains(log_.Lines(), "h-History FIFO: FIFO number[100]"); }));
    service.Stop();
    EXPECT_EQ(mails, 1);
    EXPECT_EQ(view.Text(notifex::kMessagesSent), "1");
}

}  // namespace
