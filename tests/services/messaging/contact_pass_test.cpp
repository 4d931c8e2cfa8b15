// The contact pass of one tank and alert type on the demo database: who is
// mailed, the history rows, the reminders offered and the flag written.

#include <gtest/gtest.h>

#include "messaging_db_fixture.h"
#include "services/messaging/mail.h"

namespace {

using support_test::Contains;
using ContactPassTest = notifex_test::MessagingDbFixture;

int Pass(notifex::CServiceContext& context, int tank, const char* alert) {
    notifex::mail m(context);
    return m.RetriveContact(tank, alert, "EMAIL");
}

TEST_F(ContactPassTest, NoRecipientLeavesTheFlag) {
    SetTank("1", "100", "50", "200", "000", "LevelOK");
    AddContact("1", "STOP", "EMAIL", "a@example.com");
    AddContact("1", "REORDER", "WEB", "b@example.com");
    EXPECT_EQ(Pass(context_, 1, "REORDER"), 2);
    EXPECT_EQ(Flag("1"), "LevelOK");
    EXPECT_TRUE(mails_.empty());
    EXPECT_TRUE(Contains(log_.Lines(), "i-RetriveContact: No active recipients fond for tank [1] alert type [REORDER]."));
}

TEST_F(ContactPassTest, AFirstAlertMailsEveryRecipientOnce) {
    SetTank("1", "100", "50", "200", "000", "LevelOK");
    AddContact("1", "REORDER", "EMAIL", "a@example.com");
    AddContact("1", "REORDER", "EMAIL", "b@example.com", 1);
    EXPECT_EQ(Pass(context_, 1, "REORDER"), 0);
    ASSERT_EQ(mails_.size(), 2u);
    EXPECT_EQ(mails_[0].subject, "Tank alert");
    EXPECT_EQ(mails_[0].body,
              "Dear Ann\r\n\r\nPlease order oil.\r\n\r\nFluid name: Engine oil 5W-30\r\nPart number: DEMO-OIL-1"
              "\r\n\r\nMaximum capacity: 1000 L\r\nReorder level: 200 L\r\nStop level: 50 L\r\n\r\nCurrent "
              "stock: 100 L\r\n\r\nRegards\r\nNorth Yard\r\nHarbour Road 1\r\nDemo Town\r\n");
    EXPECT_EQ(History(), (std::vector<std::string>{"1|EMAIL|a@example.com|2024-03-05 08:04:09|REORDER|Success",
                                                   "1|EMAIL|b@example.com|2024-03-05 08:04:09|REORDER|Success"}));
    EXPECT_EQ(Flag("1"), "REORDER");
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, "r-RetriveContact: First alert mail(s) for TankNo[1] ContactNo["));
    EXPECT_TRUE(Contains(lines, "s-RetriveContact: UPDATE Fluid SET MessageFlag='REORDER' WHERE TankNo='1'"));
    EXPECT_TRUE(presenter_.offers.empty());
}

TEST_F(ContactPassTest, TheSameAlertAgainOffersRemindersOnly) {
    SetTank("1", "100", "50", "200", "000", "REORDER");
    const int wants = AddContact("1", "REORDER", "EMAIL", "a@example.com", 1);
    AddContact("1", "REORDER", "EMAIL", "b@example.com", 0);
    EXPECT_EQ(Pass(context_, 1, "REORDER"), 0);
    EXPECT_TRUE(mails_.empty());
    ASSERT_EQ(presenter_.offers.size(), 1u);
    const auto& offer = presenter_.offers[0];
    EXPECT_EQ(offer.tankText, "1");
    EXPECT_EQ(offer.cause, "REORDER");
    EXPECT_EQ(offer.organization, "Fleet Ltd");
    EXPECT_EQ(offer.receiverAddress, "a@example.com");
    EXPECT_EQ(offer.receiverMethod, "EMAIL");
    EXPECT_EQ(offer.stockText, "100");
    EXPECT_EQ(offer.contactNo, std::to_string(wants));
    EXPECT_EQ(Flag("1"), "REORDER");
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, "r-RetriveContact: Starting [REORDER] reminder for TankNo[1] ContactNo[" +
                                    std::to_string(wants) + "]"));
    EXPECT_TRUE(Contains(lines, "-> NO_REMINDER"));
    // The same offer again while it waits is dropped; without windows it is a Cancel.
    EXPECT_EQ(Pass(context_, 1, "REORDER"), 0);
    EXPECT_TRUE(Contains(log_.Lines(), "is already waiting -> DROPPED"));
    presenter_.windows = false;
    EXPECT_EQ(Pass(context_, 1, "REORDER"), 0);
    EXPECT_TRUE(Contains(log_.Lines(), "r-RetriveContact: No window for the reminder of TankNo[1]"));
}

TEST_F(ContactPassTest, FlagsThatMailAndFlagsThatDoNot) {
    const struct {
        const char* flag;
        const char* alert;
        size_t mails;
    } cases[] = {
        {"LevelOK", "STOP", 1}, {"", "STOP", 1},     {"FILLED", "REORDER", 1}, {"EMPTIED", "STOP", 1},
        {"REORDER", "STOP", 1}, {"STOP", "REORDER", 1}, {"STOP", "STOP", 0},    {"1250", "REORDER", 0},
        {"something", "STOP", 0},
    };
    for (const auto& c : cases) {
        db_.Connect().Execute("DELETE FROM FluidContacts");
        mails_.clear();
        SetTank("1", "100", "50", "200", "000", c.flag);
        AddContact("1", c.alert, "EMAIL", "a@example.com", 1);
        EXPECT_EQ(Pass(context_, 1, c.alert), 0) << c.flag << " " << c.alert;
        EXPECT_EQ(mails_.size(), c.mails) << c.flag << " " << c.alert;
        EXPECT_EQ(Flag("1"), c.alert);
    }
    // A stock figure (reminders stopped) offers no reminder either.
    EXPECT_TRUE(presenter_.offers.size() == 1 && presenter_.offers[0].cause == "STOP");
}

TEST_F(ContactPassTest, FailedMailsAreRecordedAndTheFlagStillMoves) {
    SetTank("1", "100", "50", "200", "000", "LevelOK");
    AddContact("1", "REORDER", "EMAIL", "a@example.com", 0);
    AddContact("1", "REORDER", "EMAIL", "b@example.com", 1);
    mailResults_ = {2, 9};
    EXPECT_EQ(Pass(context_, 1, "REORDER"), 9);  // the last recipient's send result
    EXPECT_EQ(History(), (std::vector<std::string>{"1|EMAIL|a@example.com|2024-03-05 08:04:09|REORDER|Failed",
                                                   "1|EMAIL|b@example.com|2024-03-05 08:04:09|REORDER|Failed"}));
    EXPECT_EQ(Flag("1"), "REORDER");
    EXPECT_TRUE(Contains(log_.Lines(), "*-RetriveContact: Update message history for tank[1], message[REORDER] to "
                                       "[a@example.com]. -> FAILED"));
    // A failed mail to a recipient without reminders counts 0.
    db_.Connect().Execute("DELETE FROM FluidContacts WHERE NotificationAddress='b@example.com'");
    SetTank("1", "100", "50", "200", "000", "LevelOK");
    mailResults_ = {2};
    EXPECT_EQ(Pass(context_, 1, "REORDER"), 0);
}

TEST_F(ContactPassTest, AwkwardValuesAreBoundNotPasted) {
    db_.Connect().Execute("UPDATE Fluid SET ArtikelNumber='' WHERE TankNo='1'");
    SetTank("1", "40", "50", "200", "000", "LevelOK");
    AddContact("1", "STOP", "EMAIL", "o'brien@example.com", 0, "", 5000);
    EXPECT_EQ(Pass(context_, 1, "STOP"), 0);
    ASSERT_EQ(mails_.size(), 1u);
    EXPECT_NE(mails_[0].body.find("Part number: 1\r\n"), std::string::npos);
    EXPECT_EQ(History(), std::vector<std::string>{"1|EMAIL|o'brien@example.com|2024-03-05 08:04:09|STOP|Success"});
    EXPECT_TRUE(Contains(log_.Lines(), "r-RetriveContact: TankNo[1] ContactNo[5000] Reminder is [0]"));
}

}  // namespace
