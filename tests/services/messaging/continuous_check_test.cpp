// Scheduled messages on the demo database: due rows, their mails and
// uploads, the hourly counters, and the clock minutes each checked once.

#include <gtest/gtest.h>

#include <optional>

#include "messaging_db_fixture.h"
#include "platform/time/clock.h"
#include "service_harness.h"
#include "services/messaging/continuous_check.h"
#include "services/messaging/messaging_service.h"

namespace {

using support_test::Contains;
using ContinuousCheckTest = notifex_test::MessagingDbFixture;

TEST_P(ContinuousCheckTest, ADueRowMailsTheTankFigures) {
    AddContact("2", "CONT", "EMAIL", "ops@example.com", 0, "0:0:8:4");
    notifex::CContinuousCheck check;
    check.Pass(context_, now_);
    ASSERT_EQ(mails_.size(), 1u);
    EXPECT_EQ(mails_[0].subject, "Report 2");
    EXPECT_EQ(mails_[0].body,
              "Dear Ann\r\n\r\nPlease order oil.\r\n\r\nFluid Name: Gear oil ATF\r\nPart Number: DEMO-ATF-2\r\n\r\n"
              "Maximum level: 500\r\nReorder level: 150\r\nStop level: 50\r\n\r\nCurrent level: 400\r\n\r\n"
              "Regards\r\nNorth Yard\r\nHarbour Road 1\r\nDemo Town\r\n");
    EXPECT_EQ(History(), std::vector<std::string>{"2|EMAIL|ops@example.com|2024-03-05 08:04:09|CONT|Success"});
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, "c-CONTINUOS: TimeSchedule for TankNo[2] is set to [0:0:8:4] -> [DAILY]"));
    EXPECT_TRUE(Contains(lines, "c-ContinuousCheck: NotificationAddress for TankNo[2] is [ops@example.com]."));
    EXPECT_TRUE(Contains(lines, "c-CONTINUOS: Trying to send Daily email"));
}

TEST_P(ContinuousCheckTest, MethodsDecideWhatADueRowGets) {
    AddContact("1", "CONT", "WEB", "", 0, "0:0:8:4");
    AddContact("2", "CONT", "FAX", "123", 0, "0:0:8:4");
    AddContact("2", "CONT", "", "x@example.com", 0, "0:0:8:4");
    AddContact("1", "CONT", "EMAIL", "late@example.com", 0, "0:0:8:5");
    notifex::CContinuousCheck check;
    check.Pass(context_, now_);
    EXPECT_TRUE(mails_.empty());
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(probeRows_, std::vector<std::string>{"Engine oil 5W-30#1"});
    EXPECT_TRUE(Contains(log_.Lines(), "c-CONTINUOS: Messages disabled for TankNo[2]"));
}

TEST_P(ContinuousCheckTest, ARefusedMailIsAFailedRow) {
    AddContact("1", "CONT", "EMAIL", "ops@example.com", 0, "3:5:8:4");
    mailResults_ = {2};
    notifex::CContinuousCheck check;
    check.Pass(context_, now_);
    EXPECT_EQ(History(), std::vector<std::string>{"1|EMAIL|ops@example.com|2024-03-05 08:04:09|CONT|Failed"});
    EXPECT_TRUE(Contains(log_.Lines(), "c-CONTINUOS: Trying to send ONCE A YEAR email"));
}

TEST_P(ContinuousCheckTest, ARowWhoseTankIsGoneIsSkipped) {
    AddContact("9", "CONT", "EMAIL", "a@example.com", 0, "0:0:8:4");
    AddContact("1", "CONT", "EMAIL", "b@example.com", 0, "0:0:8:4");
    notifex::CContinuousCheck check;
    check.Pass(context_, now_);
    ASSERT_EQ(mails_.size(), 1u);
    EXPECT_EQ(mails_[0].recipient, "b@example.com");
    EXPECT_TRUE(Contains(log_.Lines(), "*-CONTINUOS: No tank [9] for the scheduled message to [a@example.com] -> SKIPPED"));
}

TEST_P(ContinuousCheckTest, EveryFourHoursCountsPasses) {
    AddContact("1", "CONT", "EMAIL", "ops@example.com", 0, "24:0:0:4", 12);
    notifex::CContinuousCheck check;
    std::vector<int> sentAt;
    for (int pass = 1; pass <= 481; ++pass) {
        const size_t before = mails_.size();
        check.Pass(context_, now_);
        if (mails_.size() != before) sentAt.push_back(pass);
    }
    EXPECT_EQ(sentAt, (std::vector<int>{241, 481}));
    EXPECT_TRUE(Contains(log_.Lines(), "c-CONTINUOS: Check TankNo[1] ContactNo[12] at hour[4] MessageAddress[ops@example.com] -> CORRECT HOUR"));
}

TEST_P(ContinuousCheckTest, EachClockMinuteIsCheckedOnce) {
    AddContact("1", "CONT", "EMAIL", "ops@example.com", 0, "0:0:8:5");
    notifex::CContinuousCheck check;
    auto tickAt = [&](int hour, int minute, int second) {
        now_.tm_hour = hour;
        now_.tm_min = minute;
        now_.tm_sec = second;
        check.OnMinuteTick(context_);
        return mails_.size();
    };
    EXPECT_EQ(tickAt(8, 4, 30), 0u);
    EXPECT_EQ(tickAt(8, 5, 1), 1u);
    EXPECT_EQ(tickAt(8, 5, 59), 1u);  // a second tick in the same minute
    // A tick delayed past the due minute still sends it.
    check.Restart();
    now_.tm_mday = 6;
    EXPECT_EQ(tickAt(8, 4, 50), 1u);
    EXPECT_EQ(tickAt(8, 7, 2), 2u);
    // The clock set back checks its own minute only.
    EXPECT_EQ(tickAt(8, 5, 0), 3u);
    EXPECT_EQ(tickAt(8, 4, 0), 3u);
}

// The whole service on the fake clock, a service minute per step from 08:00
// on the fixture's day: what its minute ticks send.
class ScheduledServiceTest : public ContinuousCheckTest {
protected:
    void Start() {
        support_test::WriteFile(context_.iniPath, "[System]\nDbCheckInterval=60\n");
        notifex::CServiceParts parts;
        parts.iniPath = context_.iniPath;
        parts.odbcKey = OdbcKey();
        parts.mailBackend = context_.mailBackend;
        parts.probeBackend = context_.probeBackend;
        parts.onTimer = ticks_.Hook();
        const std::tm start = now_;
        parts.localTime = [start] {
            std::tm t = start;
            t.tm_hour = 8;
            t.tm_min = static_cast<int>(platform::NowMs() / notifex::kMinuteMs);
            t.tm_sec = 0;
            std::mktime(&t);
            return t;
        };
        service_.emplace(std::move(parts), view_);
        ASSERT_TRUE(service_->Start());
        ASSERT_TRUE(view_.WaitForText(notifex::kRunState, "Running"));
    }
    // The tick of the next minute has been handled.
    bool NextMinute() {
        clock_.AdvanceMs(notifex::kMinuteMs);
        return ticks_.WaitForCount(++minutes_);
    }
    void TearDown() override {
        if (service_) service_->Stop();
    }

    platform::ScopedClockOverride clock_{0};
    notifex_test::RecordingView view_;
    notifex_test::TickLog ticks_;
    std::optional<notifex::CMessagingService> service_;
    size_t minutes_ = 0;
};

// A history row refused after its mail went (a lock time-out, a full disk)
// ends that minute's pass: the mail is not sent again at the next ticks, the
// later minutes are checked, and an every-N-hours row before it counts each
// minute once.
TEST_P(ScheduledServiceTest, ARefusedHistoryRowSendsItsMailOnce) {
    AddContact("1", "CONT", "EMAIL", "hourly@example.com", 0, "24:0:0:1", 12);
    AddContact("2", "CONT", "EMAIL", "daily@example.com", 0, "0:0:8:3");
    AddContact("2", "CONT", "WEB", "", 0, "0:0:8:6");
    RefuseHistoryRows("CONT");
    Start();
    for (int minute = 1; minute <= 10; ++minute) ASSERT_TRUE(NextMinute()) << minute;
    service_->Stop();
    ASSERT_EQ(mails_.size(), 1u);
    EXPECT_EQ(mails_[0].recipient, "daily@example.com");
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(probeRows_, std::vector<std::string>{"Gear oil ATF#2"});  // the row due at 08:06
    const auto lines = log_.Lines();
    EXPECT_EQ(support_test::CountContaining(lines, "*-IntervalTimer -> e[CDBException]"), 1u);
    for (int m = 0; m < 10; ++m) {
        EXPECT_EQ(support_test::CountContaining(
                      lines, "c-CONTINUOS: Check TankNo[1] ContactNo[12] at hour[0] minutes[" +
                                 std::to_string(m) + "] -> NOT CORRECT HOUR"),
                  1u)
            << m;
    }
}

// A pass that could not read its rows leaves its minute to the next tick,
// which still sends what was due in it.
TEST_P(ScheduledServiceTest, AContactQueryFailingAtTheDueMinuteSendsAtTheNextTick) {
    AddContact("2", "CONT", "EMAIL", "daily@example.com", 0, "0:0:8:3");
    Start();
    for (int minute = 1; minute <= 2; ++minute) ASSERT_TRUE(NextMinute());
    db_.Connect().Execute("ALTER TABLE FluidContacts RENAME TO FluidContactsAway");
    ASSERT_TRUE(NextMinute());
    EXPECT_TRUE(Contains(log_.Lines(), "*-IntervalTimer -> e[CDBException]"));
    EXPECT_TRUE(mails_.empty());
    db_.Connect().Execute("ALTER TABLE FluidContactsAway RENAME TO FluidContacts");
    ASSERT_TRUE(NextMinute());
    service_->Stop();
    ASSERT_EQ(mails_.size(), 1u);
    EXPECT_EQ(History(), std::vector<std::string>{"2|EMAIL|daily@example.com|2024-03-05 08:04:00|CONT|Success"});
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, ContinuousCheckTest, notifex_test::kBothDatabases,
                         notifex_test::DbKindName());
INSTANTIATE_TEST_SUITE_P(BothDatabases, ScheduledServiceTest, notifex_test::kBothDatabases,
                         notifex_test::DbKindName());

}  // namespace
