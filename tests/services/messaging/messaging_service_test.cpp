// The service's worker on a temporary database: the guarded-tank count, the
// database away at start, Pause and Start, and the timers on a fake clock.
// What the worker reads from and writes to the system database runs on SQLite
// and on a MariaDB server, the server's outage included.

#include "services/messaging/messaging_service.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/time/clock.h"
#include "service_harness.h"
#include "services/messaging/web_service_upload.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/server_data_source.h"
#include "tests/fixtures/test_files.h"
#include "tests/support/scoped_test_log.h"

namespace {

using notifex_test::RecordingView;
using notifex_test::Tick;
using notifex_test::TickLog;
using support_test::Contains;
using support_test::ScopedTestLog;
using support_test::TempDir;
using support_test::WriteFile;
using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;

// The service's parts on a demo database of the kind given.
class ServiceFixture {
protected:
    // The ODBC key is built once from the demo database's data source, in the form the engine
    // hands to the service.
    explicit ServiceFixture(DbKind kind)
        : db_(kind, {.demo = true}), odbcKey_("ODBC;" + vantor::testing::DataSourceText(db_)) {}

    // Every contact added here is a REORDER alert to the same address; only the tank and the
    // method vary.
    void AddContact(const std::string& tank, const std::string& method) {
        auto c = db_.Connect();
        c.Execute(
            "INSERT INTO FluidContacts (TankNo, AlertType, NotificationMethod, NotificationAddress) "
            "VALUES (?, 'REORDER', ?, 'ops@example.com')",
            {tank, method});
    }
    // Each call overwrites Notifex.ini, with empty text by default. Every service gets the
    // fixture's tick hook, so Ticks and NextMinute see its timers; tests replace the mail or
    // upload backend on the returned parts when they need one.
    notifex::CServiceParts Parts(const std::string& ini = "") {
        WriteFile(dir_.File("Notifex.ini"), ini);
        notifex::CServiceParts parts;
        parts.iniPath = dir_.File("Notifex.ini");
        parts.odbcKey = odbcKey_;
        parts.onTimer = ticks_.Hook();
        return parts;
    }
    std::vector<int> Ticks() const { return ticks_.Ids(); }
    bool Running(RecordingView& view) { return view.WaitForText(notifex::kRunState, "Running"); }
    // Moves the clock one service minute and waits for the ticks it brings.
    bool NextMinute(platform::ScopedClockOverride& clock, size_t ticksAfter) {
        // `ticksAfter` is the cumulative tick count since start, not the number this minute adds.
        clock.AdvanceMs(notifex::kMinuteMs);
        return ticks_.WaitForCount(ticksAfter);
    }

    ScopedTestLog log_;
    TempDir dir_;
    SystemDatabase db_;
    // The brand's key, as the engine hands it to the service ("ODBC;DSN=...").
    const std::string odbcKey_;
    TickLog ticks_;
};

// The timers and the window, the same on either database: run on SQLite.
class MessagingServiceTest : public ::testing::Test, protected ServiceFixture {
protected:
    // These tests do not depend on the database kind, so they always use SQLite.
    MessagingServiceTest() : ServiceFixture(DbKind::Sqlite) {}
};

// The worker's reads and writes of the system database, on both databases.
class MessagingServiceDbTest : public ::testing::TestWithParam<DbKind>, protected ServiceFixture {
protected:
    // GetParam is already available in a parameterised test's constructor, so the database is
    // created for the suite's kind before the test body runs.
    MessagingServiceDbTest() : ServiceFixture(GetParam()) {}
};

// Only tanks with a method other than DISABLED count, compared without case ("disabled" is
// excluded too), and each tank counts once. Tank 2 with EMAIL and DISABLED therefore counts,
// giving 2 in the last case.
TEST_P(MessagingServiceDbTest, CountsTanksWithAnActiveRecipientOnce) {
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
        // All cases share one database, so each starts from an empty FluidContacts.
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

// The interval texts are shown exactly as read, even "5 min" and the non-number "x", in both the
// interval field and the next-time field.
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
    // No such data source exists, so the guarded-tank count fails when the service starts.
    parts.odbcKey = "ODBC;DSN=NoSuchSource";
    notifex::CMessagingService service(std::move(parts), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    // Only the start of the line is matched; the code and the text after "t[" are left open.
    EXPECT_TRUE(Contains(log_.Lines(), "*-Service: CountGuardedTanks -> e[CDBException] c[-1] t["));
    // Despite the failed count, one minute later the minute timer (id 1) has ticked.
    ASSERT_TRUE(NextMinute(clock, 1));
    service.Stop();
    EXPECT_EQ(Ticks(), std::vector<int>{1});
}

TEST_P(MessagingServiceDbTest, PauseThenStartCountsAgain) {
    RecordingView view;
    notifex::CMessagingService service(Parts(), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    EXPECT_EQ(view.Text(notifex::kGuardedTanks), "0");
    service.PostPauseMessaging();
    ASSERT_TRUE(view.WaitForText(notifex::kRunState, "Paused"));
    AddContact("2", "EMAIL");
    service.PostStartMessaging();
    ASSERT_TRUE(view.WaitForText(notifex::kGuardedTanks, "1"));
    EXPECT_TRUE(Running(view));
    service.Stop();
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, ".-Service: Messaging paused"));
    EXPECT_TRUE(Contains(lines, ".-Service: Messaging resumed"));
    EXPECT_TRUE(Contains(lines, ".-Service: Guard tank number [2]"));
}

// Timer 1 ticks every minute, timer 2 (interval 2) every second minute, and timer 3 (interval 3)
// every third. This gives {1}, {1,2}, {1,3}, {1,2}, {1}, {1,2,3} over six minutes. Each step waits
// for the running total and compares the whole sequence so far.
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
        expected.insert(expected.end(), minute.begin(), minute.end());
        ASSERT_TRUE(NextMinute(clock, expected.size())) << expected.size();
        ASSERT_EQ(Ticks(), expected);
    }
    service.Stop();
    // The minute tick counts down "Next check in" (2, 1, 2, 1, 2, 1) and starts again.
    EXPECT_EQ(view.Text(notifex::kNextCheck), "1");
    EXPECT_TRUE(Contains(log_.Lines(), "t-IntervalTimer: Minutes left to next status check 1"));
}

// With interval 0 only timer 1 ticks, and the next-check field shows 0.
TEST_F(MessagingServiceTest, IntervalZeroStartsOnlyTheMinuteTimer) {
    platform::ScopedClockOverride clock(0);
    RecordingView view;
    notifex::CMessagingService service(Parts("[System]\nDbCheckInterval=0\n"), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    for (size_t minute = 1; minute <= 3; ++minute) ASSERT_TRUE(NextMinute(clock, minute));
    service.Stop();
    EXPECT_EQ(Ticks(), (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(view.Text(notifex::kNextCheck), "0");
}

// The minutes that pass while a duty holds the worker give one late tick, and
// the phase goes on: ticks at 1, 4 (late, for 2 to 4) and 5 minutes.
TEST_F(MessagingServiceTest, ADutyHeldPastDeadlinesGivesOneLateTick) {
    platform::ScopedClockOverride clock(0);
    RecordingView view;
    notifex::CMessagingService service(Parts(), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    // The first tick is held inside its handler, and three more minutes pass while it is held.
    // Release must yield a single late tick stamped at 4 minutes, and the next tick is at 5
    // minutes, not shifted.
    ticks_.HoldNext();
    clock.AdvanceMs(notifex::kMinuteMs);
    ASSERT_TRUE(ticks_.WaitHeld());
    for (int i = 0; i < 3; ++i) clock.AdvanceMs(notifex::kMinuteMs);
    ticks_.Release();
    ASSERT_TRUE(ticks_.WaitForCount(2));
    ASSERT_TRUE(NextMinute(clock, 3));
    service.Stop();
    const int64_t minute = notifex::kMinuteMs;
    // Each Tick pairs the timer id with the fake clock's time in milliseconds.
    EXPECT_EQ(ticks_.Ticks(), (std::vector<Tick>{{1, minute}, {1, 4 * minute}, {1, 5 * minute}}));
}

// Timer 3 uploads to the web service in its timer form at its interval; not
// while paused, and never with an interval of 0.
TEST_F(MessagingServiceTest, TheUploadTimerCallsTheWebServiceAtItsInterval) {
    platform::ScopedClockOverride clock(0);
    // The upload needs its client settings file in the program folder, even though this one is
    // almost empty.
    WriteFile(dir_.File(notifex::kWebServiceClientFile), "[Client]\n");
    for (const char* interval : {"2", "0"}) {
        SCOPED_TRACE(interval);
        std::atomic<int> calls{0};
        RecordingView view;
        auto parts = Parts(std::string("[TankProbe MSSQL]\nDbCheckInterval=") + interval + "\n");
        // The fake upload only counts calls and returns 5, which the timer form logs as a success.
        parts.soapBackend.soapUpdate = [&] {
            ++calls;
            return 5;
        };
        TickLog ticks;
        parts.onTimer = ticks.Hook();
        notifex::CMessagingService service(std::move(parts), view);
        ASSERT_TRUE(service.Start());
        ASSERT_TRUE(Running(view));
        // With interval 2, minutes 2 and 4 bring timer 3 as well as timer 1, so the expected count
        // grows by 2. Calls after minutes 1-4 are 0, 1, 1, 2.
        const bool on = std::string(interval) == "2";
        std::vector<int> perMinute;
        size_t expected = 0;
        for (int minute = 1; minute <= 4; ++minute) {
            expected += on && minute % 2 == 0 ? 2 : 1;
            clock.AdvanceMs(notifex::kMinuteMs);
            ASSERT_TRUE(ticks.WaitForCount(expected));
            perMinute.push_back(calls.load());
        }
        EXPECT_EQ(perMinute, (on ? std::vector<int>{0, 1, 1, 2} : std::vector<int>{0, 0, 0, 0}));
        service.PostPauseMessaging();
        ASSERT_TRUE(view.WaitForText(notifex::kRunState, "Paused"));
        // While paused, timer 3 still ticks at minute 6, giving three id-3 ticks in all. It does
        // not call the web service, so there are still only 2 calls.
        for (int minute = 5; minute <= 6; ++minute) {
            expected += on && minute % 2 == 0 ? 2 : 1;
            clock.AdvanceMs(notifex::kMinuteMs);
            ASSERT_TRUE(ticks.WaitForCount(expected));
        }
        service.Stop();
        EXPECT_EQ(calls.load(), on ? 2 : 0);
        const std::vector<int> ids = ticks.Ids();
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 3), on ? 3 : 0);
    }
    // The timer form writes the success of code 5 in category '*'.
    EXPECT_EQ(support_test::CountContaining(
                  log_.Lines(), "*-TankProbeMSSQL: Update information c[5] m[Updated successfully!] -> SUCCESS"),
              2u);
}

// A paused minute tick neither logs an IntervalTimer line nor counts down, so "Next check in"
// stays at the configured 4.
TEST_F(MessagingServiceTest, PausedMinuteTicksDoNothing) {
    platform::ScopedClockOverride clock(0);
    RecordingView view;
    notifex::CMessagingService service(Parts("[System]\nDbCheckInterval=4\n"), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    service.PostPauseMessaging();
    ASSERT_TRUE(view.WaitForText(notifex::kRunState, "Paused"));
    ASSERT_TRUE(NextMinute(clock, 1));
    service.Stop();
    EXPECT_FALSE(Contains(log_.Lines(), "IntervalTimer"));
    EXPECT_EQ(view.Text(notifex::kNextCheck), "4");
}

}  // namespace

namespace {

// A check cycle whose database fails ends there; the next one starts afresh.
TEST_P(MessagingServiceDbTest, ADatabaseFailureEndsOnlyItsCycle) {
    platform::ScopedClockOverride clock(0);
    RecordingView view;
    AddContact("1", "EMAIL");
    // Stock 100 with flag LevelOK leaves tank 1 with something to mail once the cycle can read its
    // contacts.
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
    // With FluidContacts renamed, the first cycle fails. No History FIFO line shows that the
    // failure also skips the trim that follows in the same cycle.
    db_.Connect().Execute("ALTER TABLE FluidContacts RENAME TO FluidContactsAway");
    ASSERT_TRUE(NextMinute(clock, 2));  // the minute tick and the check cycle
    EXPECT_TRUE(Contains(log_.Lines(), "*-Service: Check cycle -> e[CDBException]"));
    EXPECT_FALSE(Contains(log_.Lines(), "History FIFO"));
    db_.Connect().Execute("ALTER TABLE FluidContactsAway RENAME TO FluidContacts");
    // DbCheckInterval=1 brings two ticks a minute, so the second minute makes the total 4. That
    // cycle reads the restored table, mails once and trims with FIFO 100.
    ASSERT_TRUE(NextMinute(clock, 4));
    EXPECT_TRUE(Contains(log_.Lines(), "h-History FIFO: FIFO number[100]"));
    service.Stop();
    EXPECT_EQ(mails, 1);
    EXPECT_EQ(view.Text(notifex::kMessagesSent), "1");
}

// The server away: the count at start and the check cycles during the outage are
// logged and end there; once it is back, the next cycle mails what it finds.
using MessagingServiceServerTest = MessagingServiceDbTest;
// The shared server is stopped as by a crash before the service starts. Both the start count and
// the first cycle fail; after Restart, the next cycle sends the mail, sets the flag to REORDER and
// writes one Success history row.
TEST_P(MessagingServiceServerTest, TheServerAwayIsTriedAgainAtTheNextCycle) {
    auto& server = vantor::testing::CMariaDbServer::Instance();
    platform::ScopedClockOverride clock(0);
    RecordingView view;
    AddContact("1", "EMAIL");
    db_.Connect().Execute("UPDATE Fluid SET Stock=100, MessageFlag='LevelOK' WHERE TankNo='1'");
    std::vector<std::string> bodies;
    auto parts = Parts("[System]\nDbCheckInterval=1\n");
    parts.mailBackend.mailIt = [&](const char*, const char*, const char*, const char* body, int,
                                   const char*, int, const char*, const char*) {
        bodies.push_back(body);
        return 0;
    };
    server.Stop(/*crash=*/true);
    notifex::CMessagingService service(std::move(parts), view);
    ASSERT_TRUE(service.Start());
    ASSERT_TRUE(Running(view));
    EXPECT_TRUE(Contains(log_.Lines(), "*-Service: CountGuardedTanks -> e[CDBException]"));
    ASSERT_TRUE(NextMinute(clock, 2));  // the minute tick and the check cycle
    EXPECT_TRUE(Contains(log_.Lines(), "*-Service: Check cycle -> e[CDBException]"));
    EXPECT_TRUE(bodies.empty());

    ASSERT_TRUE(server.Restart()) << server.Error();
    ASSERT_TRUE(NextMinute(clock, 4));
    service.Stop();
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find("Current stock: 100 L"), std::string::npos) << bodies[0];
    EXPECT_EQ(db_.Connect().QueryValue("SELECT MessageFlag FROM Fluid WHERE TankNo='1'"),
              "REORDER");
    EXPECT_EQ(
        db_.Connect().QueryValue("SELECT COUNT(*) FROM MessageHistory WHERE Status='Success'"),
        "1");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, MessagingServiceDbTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());
// The outage test needs a server that can be stopped, so this suite runs on MariaDB only.
INSTANTIATE_TEST_SUITE_P(Server, MessagingServiceServerTest, ::testing::Values(DbKind::MariaDb),
                         vantor::testing::DbKindName());

}  // namespace
