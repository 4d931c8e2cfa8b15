// The contact pass of one tank and alert type on the demo database: who is
// mailed, the history rows, the reminders offered and the flag written.

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "messaging_db_fixture.h"
#include "platform/sync/event.h"
#include "services/messaging/mail.h"

namespace {

using support_test::Contains;
using ContactPassTest = notifex_test::MessagingDbFixture;

// Each call builds a fresh mail object and uses the EMAIL method, so state from one pass is never
// carried into the next.
int Pass(notifex::CServiceContext& context, int tank, const char* alert) {
    notifex::mail m(context);
    return m.RetriveContact(tank, alert, "EMAIL");
}

// The STOP contact is for another alert type, and the REORDER contact uses WEB, so no active EMAIL
// recipient exists. The pass returns 2, sends nothing and leaves the flag unchanged.
TEST_P(ContactPassTest, NoRecipientLeavesTheFlag) {
    SetTank("1", "100", "50", "200", "000", "LevelOK");
    AddContact("1", "STOP", "EMAIL", "a@example.com");
    AddContact("1", "REORDER", "WEB", "b@example.com");
    EXPECT_EQ(Pass(context_, 1, "REORDER"), 2);
    EXPECT_EQ(Flag("1"), "LevelOK");
    EXPECT_TRUE(mails_.empty());
    EXPECT_TRUE(Contains(log_.Lines(), "i-RetriveContact: No active recipients fond for tank [1] alert type [REORDER]."));
}

TEST_P(ContactPassTest, AFirstAlertMailsEveryRecipientOnce) {
    SetTank("1", "100", "50", "200", "000", "LevelOK");
    AddContact("1", "REORDER", "EMAIL", "a@example.com");
    AddContact("1", "REORDER", "EMAIL", "b@example.com", 1);
    // The flag LevelOK differs from the alert, so every recipient is mailed whatever its reminder
    // setting, and no reminder is offered.
    EXPECT_EQ(Pass(context_, 1, "REORDER"), 0);
    ASSERT_EQ(mails_.size(), 2u);
    EXPECT_EQ(mails_[0].subject, "Tank alert");
    EXPECT_EQ(mails_[0].body,
              "Dear Ann\r\n\r\nPlease order oil.\r\n\r\nFluid name: Engine oil 5W-30\r\nPart number: DEMO-OIL-1"
              "\r\n\r\nMaximum capacity: 1000 L\r\nReorder level: 200 L\r\nStop level: 50 L\r\n\r\nCurrent "
              "stock: 100 L\r\n\r\nRegards\r\nNorth Yard\r\nHarbour Road 1\r\nDemo Town\r\n");
    // Each history row reads tank, method, address, time, alert type and status. The time is the
    // same for both rows because the fixture fixes it.
    EXPECT_EQ(History(), (std::vector<std::string>{"1|EMAIL|a@example.com|2024-03-05 08:04:09|REORDER|Success",
                                                   "1|EMAIL|b@example.com|2024-03-05 08:04:09|REORDER|Success"}));
    EXPECT_EQ(Flag("1"), "REORDER");
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, "r-RetriveContact: First alert mail(s) for TankNo[1] ContactNo["));
    EXPECT_TRUE(Contains(lines, "s-RetriveContact: UPDATE Fluid SET MessageFlag='REORDER' WHERE TankNo='1'"));
    EXPECT_TRUE(presenter_.offers.empty());
}

// With the flag already at REORDER, nobody is mailed; only the contact with reminders set (1) is
// offered a reminder, and the offer carries its contact number.
TEST_P(ContactPassTest, TheSameAlertAgainOffersRemindersOnly) {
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

TEST_P(ContactPassTest, FlagsThatMailAndFlagsThatDoNot) {
    const struct {
        const char* flag;
        const char* alert;
        size_t mails;
    } cases[] = {
        {"LevelOK", "STOP", 1}, {"", "STOP", 1},     {"FILLED", "REORDER", 1}, {"EMPTIED", "STOP", 1},
        {"REORDER", "STOP", 1}, {"STOP", "REORDER", 1}, {"STOP", "STOP", 0},    {"1250", "REORDER", 0},
        {"something", "STOP", 0},
    };
    // Mails follow when the flag is LevelOK, empty, FILLED, EMPTIED or another alert type. No mail
    // follows when the flag is the same alert type, a number or an unknown text. The flag always
    // ends as the alert type. Offers are not cleared between cases, so the single STOP offer comes
    // from the STOP/STOP case alone.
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

TEST_P(ContactPassTest, FailedMailsAreRecordedAndTheFlagStillMoves) {
    SetTank("1", "100", "50", "200", "000", "LevelOK");
    AddContact("1", "REORDER", "EMAIL", "a@example.com", 0);
    AddContact("1", "REORDER", "EMAIL", "b@example.com", 1);
    mailResults_ = {2, 9};
    // Both sends fail (2 and 9) and both rows say Failed. The pass returns 9, the result for b,
    // the last recipient, whose reminders are set.
    EXPECT_EQ(Pass(context_, 1, "REORDER"), 9);  // the last recipient's send result
    EXPECT_EQ(History(), (std::vector<std::string>{"1|EMAIL|a@example.com|2024-03-05 08:04:09|REORDER|Failed",
                                                   "1|EMAIL|b@example.com|2024-03-05 08:04:09|REORDER|Failed"}));
    EXPECT_EQ(Flag("1"), "REORDER");
    EXPECT_TRUE(Contains(log_.Lines(), "*-RetriveContact: Update message history for tank[1], message[REORDER] to "
                                       "[a@example.com]. -> FAILED"));
    // A failed mail to a recipient without reminders counts 0.
    db_.Connect().Execute("DELETE FROM FluidContacts WHERE NotificationAddress='b@example.com'");
    // The flag is set back so the next pass counts as a first alert. This time a's failure returns
    // 0 because a has no reminders.
    SetTank("1", "100", "50", "200", "000", "LevelOK");
    mailResults_ = {2};
    EXPECT_EQ(Pass(context_, 1, "REORDER"), 0);
}

TEST_P(ContactPassTest, AwkwardValuesAreBoundNotPasted) {
    db_.Connect().Execute("UPDATE Fluid SET ArtikelNumber='' WHERE TankNo='1'");
    SetTank("1", "40", "50", "200", "000", "LevelOK");
    // The apostrophe in the address must reach the history row unchanged. Stock 40 is below the
    // stop level of 50, and the contact number is 5000.
    AddContact("1", "STOP", "EMAIL", "o'brien@example.com", 0, "", 5000);
    EXPECT_EQ(Pass(context_, 1, "STOP"), 0);
    ASSERT_EQ(mails_.size(), 1u);
    EXPECT_NE(mails_[0].body.find("Part number: 1\r\n"), std::string::npos);
    EXPECT_EQ(History(), std::vector<std::string>{"1|EMAIL|o'brien@example.com|2024-03-05 08:04:09|STOP|Success"});
    EXPECT_TRUE(Contains(log_.Lines(), "r-RetriveContact: TankNo[1] ContactNo[5000] Reminder is [0]"));
}

// The figures go into the mail as the database gives them: the same text on SQLite
// and on a server, also for a stock that the database itself computed.
TEST_P(ContactPassTest, TheMailShowsTheFiguresAsSqliteGivesThem) {
    // The mail prints the stock text the database returns: 195.0 prints as 195 and 187.50 as
    // 187.5. For 100 minus 99.99, computed in SQL, the floating-point remainder 0.0100000000000051
    // is printed in full.
    const struct {
        const char* stock;
        const char* booked;  // taken off in the database, as a dispense is
        const char* text;
    } cases[] = {
        {"195", nullptr, "195"}, {"195.0", nullptr, "195"}, {"187.50", nullptr, "187.5"},
        {"0.1", nullptr, "0.1"}, {"-2.5", nullptr, "-2.5"}, {"1234567.891", nullptr, "1234567.891"},
        {"205", "9.3", "195.7"}, {"1000", "0.1", "999.9"},  {"100", "99.99", "0.0100000000000051"},
    };
    AddContact("1", "REORDER", "EMAIL", "a@example.com");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stock);
        SetTank("1", c.stock, "50", "200", "000", "LevelOK");
        // The amount is bound as a double and subtracted in SQL, so the stock is a value the
        // database computed, not a text the test wrote.
        if (c.booked)
            db_.Connect().Execute("UPDATE Fluid SET Stock=Stock-? WHERE TankNo='1'",
                                  {std::stod(c.booked)});
        mails_.clear();
        EXPECT_EQ(Pass(context_, 1, "REORDER"), 0);
        ASSERT_EQ(mails_.size(), 1u);
        EXPECT_NE(mails_[0].body.find("\r\nStop level: 50 L\r\n\r\nCurrent stock: " +
                                      std::string(c.text) + " L\r\n"),
                  std::string::npos)
            << mails_[0].body;
    }
}

// A pass whose recipient b was deleted between its count and its rows.
class PassLosingARecipient : public notifex::mail {
public:
    PassLosingARecipient(notifex::CServiceContext& context, vantor::testing::SystemDatabase& db)
        : mail(context), db_(db) {}

protected:
    // Deletes b on its own connection just before the rows are read, after the pass has counted
    // two recipients.
    platform::odbc::ResultSet QueryContacts(platform::odbc::Connection& pass,
                                            const platform::odbc::Params& key) override {
        db_.Connect().Execute("DELETE FROM FluidContacts WHERE NotificationAddress='b@example.com'");
        return mail::QueryContacts(pass, key);
    }

private:
    vantor::testing::SystemDatabase& db_;
};

// How a pass ends decides the flag: a pass that runs to its end writes the
// alert type, even when every mail failed; one that could not record its
// mails, or during which the service stopped, leaves it for the next pass.
TEST_P(ContactPassTest, HowThePassEndsDecidesTheFlag) {
    // This one event is attached to the context as the service's stop signal for each case and
    // detached after it.
    platform::Event stop(true);
    const struct {
        const char* name;
        std::deque<int> results;
        // Run inside the first recipient's mail.
        std::function<void()> duringFirstMail;
        bool recipientDeleted;
        int passResult;
        std::vector<std::string> mailed;
        std::vector<std::string> history;  // statuses
        const char* flag;
    } cases[] = {
        {"all sent", {0, 0}, {}, false, 0, {"a@example.com", "b@example.com"}, {"Success", "Success"}, "REORDER"},
        {"all refused", {2, 2}, {}, false, 0, {"a@example.com", "b@example.com"}, {"Failed", "Failed"}, "REORDER"},
        {"history connection fails",
         {0, 0},
         [this] { context_.connectText = "DSN=NoSuchSource"; },
         false,
         2,
         {"a@example.com"},
         {},
         "LevelOK"},
        {"fewer rows than counted", {0, 0}, {}, true, 0, {"a@example.com"}, {"Success"}, "REORDER"},
        {"stop during the first recipient", {9, 0}, [&stop] { stop.Set(); }, false, 0, {"a@example.com"},
         {"Failed"}, "LevelOK"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = db_.Connect();
        db.Execute("DELETE FROM FluidContacts");
        db.Execute("DELETE FROM MessageHistory");
        db.Close();
        SetTank("1", "100", "50", "200", "000", "LevelOK");
        AddContact("1", "REORDER", "EMAIL", "a@example.com");
        AddContact("1", "REORDER", "EMAIL", "b@example.com");
        // The connection text is saved because the history-failure case replaces it during the
        // pass; it is restored after each case.
        const std::string connectText = context_.connectText;
        stop.Reset();
        context_.stop = &stop;
        mails_.clear();
        mailResults_ = c.results;
        auto fake = context_.mailBackend.mailIt;
        bool first = true;
        // Wraps the fixture's sender so each case's hook runs once, right after the first
        // recipient's send and before that send's history is written.
        context_.mailBackend.mailIt = [&](const char* s, const char* r, const char* subject, const char* body,
                                          int a, const char* server, int port, const char* u, const char* p) {
            const int code = fake(s, r, subject, body, a, server, port, u, p);
            if (first && c.duringFirstMail) c.duringFirstMail();
            first = false;
            return code;
        };
        // Both passes are built each case; the reference picks the one that loses b only in the
        // deleted-recipient case.
        PassLosingARecipient losing(context_, db_);
        notifex::mail plain(context_);
        notifex::mail& m = c.recipientDeleted ? losing : plain;
        EXPECT_EQ(m.RetriveContact(1, "REORDER", "EMAIL"), c.passResult);
        // StoppedInPass must report a stop exactly when the stop case set the event.
        EXPECT_EQ(m.StoppedInPass(), stop.IsSet());
        // Restoring the sender, connection text and stop pointer keeps one case's changes out of
        // the next case and out of the fixture.
        context_.mailBackend.mailIt = fake;
        context_.connectText = connectText;
        context_.stop = nullptr;
        std::vector<std::string> mailed;
        for (const auto& mail : mails_) mailed.push_back(mail.recipient);
        EXPECT_EQ(mailed, c.mailed);
        std::vector<std::string> statuses;
        // The status is the text after the last '|' of each history row.
        for (const std::string& row : History()) statuses.push_back(row.substr(row.rfind('|') + 1));
        EXPECT_EQ(statuses, c.history);
        EXPECT_EQ(Flag("1"), c.flag);
    }
    // Only the stop case writes this line, which states why the flag stayed at LevelOK.
    EXPECT_TRUE(Contains(log_.Lines(),
                         ".-RetriveContact: Service stopped during the [REORDER] pass for tank [1] -> MessageFlag "
                         "not updated"));
}

// Every test of this suite runs once for each database kind in kBothDatabases.
INSTANTIATE_TEST_SUITE_P(BothDatabases, ContactPassTest, notifex_test::kBothDatabases,
                         notifex_test::DbKindName());

}  // namespace
