// The reminder dialog's OK on the worker, alone and on the demo database.

#include <gtest/gtest.h>

#include "messaging_db_fixture.h"
#include "services/messaging/reminder.h"

namespace {

using support_test::Contains;
using ReminderTest = notifex_test::MessagingDbFixture;

// Tank "1" with its seventh field "1250"; the test below expects this value in MessageFlag when
// Stop is answered.
notifex::CReminderRequest Request() {
    return {"1", "REORDER", "Fleet Ltd", "Dear Ann\r\n...", "ops@example.com", "EMAIL", "1250", "7"};
}

// Send decides whether one mail goes out and whether one history row is written, marked Success or
// Failed by the mail's code. Stop sets MessageFlag to the request's "1250", otherwise it stays
// REORDER. Each case first resets history and the tank.
TEST_P(ReminderTest, WhatEachAnswerDoes) {
    const struct {
        bool send, stop;
        int mailResult;
        std::vector<std::string> history;
        const char* flag;
    } cases[] = {
        {false, false, 0, {}, "REORDER"},
        {true, false, 0, {"1|EMAIL|ops@example.com|2024-03-05 08:04:09|Reminder|Success"}, "REORDER"},
        {true, false, 2, {"1|EMAIL|ops@example.com|2024-03-05 08:04:09|Reminder|Failed"}, "REORDER"},
        {false, true, 0, {}, "1250"},
        {true, true, 0, {"1|EMAIL|ops@example.com|2024-03-05 08:04:09|Reminder|Success"}, "1250"},
    };
    for (const auto& c : cases) {
        db_.Connect().Execute("DELETE FROM MessageHistory");
        SetTank("1", "1250", "50", "200", "000", "REORDER");
        mails_.clear();
        mailResults_ = {c.mailResult};
        // The answers are {send, stop}, as the two checkboxes would give them.
        const notifex::CReminderOutcome outcome = notifex::RunReminderOk(context_, Request(), {c.send, c.stop});
        EXPECT_TRUE(outcome.done);
        EXPECT_EQ(outcome.sent, c.send);
        EXPECT_EQ(outcome.sendResult, c.send ? c.mailResult : 0);
        EXPECT_EQ(History(), c.history) << c.send << c.stop;
        EXPECT_EQ(Flag("1"), c.flag);
        EXPECT_EQ(mails_.size(), c.send ? 1u : 0u);
        if (c.send) {
            EXPECT_EQ(mails_[0].subject, "Tank alert - Reminder");
        }
    }
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, "r-REMINDER: Pressed OK"));
    EXPECT_TRUE(Contains(lines, "r-REMINDER: Stopping reminder"));
    EXPECT_TRUE(Contains(lines, "s-REMINDER: UPDATE Fluid SET MessageFlag='1250' WHERE TankNo='1'"));
}

// With the database unreachable, the outcome is not done and no mail is sent even though Send was
// ticked; the exception is logged as a line rather than thrown.
TEST_P(ReminderTest, ADatabaseFailureLeavesItUndone) {
    context_.connectText = "DSN=NoSuchSource";
    const notifex::CReminderOutcome outcome = notifex::RunReminderOk(context_, Request(), {true, true});
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(mails_.empty());
    EXPECT_TRUE(Contains(log_.Lines(), "*-REMINDER: OK -> e[CDBException]"));
}

// Runs each test once per database kind.
INSTANTIATE_TEST_SUITE_P(BothDatabases, ReminderTest, notifex_test::kBothDatabases,
                         notifex_test::DbKindName());

}  // namespace
