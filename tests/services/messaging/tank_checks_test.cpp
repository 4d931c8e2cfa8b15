// ResetCheck and CheckTanks on the demo database: which alert each level
// raises, how the flag moves through a refill, and the upload before it.

#include <gtest/gtest.h>

#include "messaging_db_fixture.h"
#include "platform/sync/event.h"
#include "services/messaging/tank_checks.h"

namespace {

using support_test::Contains;
using TankChecksTest = notifex_test::MessagingDbFixture;


// Tank 1 gets one email contact for each alert, and each address's local part is the alert name,
// so cutting a recipient at '@' tells which alert was mailed.
class TankCycleTest : public TankChecksTest {
protected:
    void SetUp() override {
        TankChecksTest::SetUp();
        for (const char* alert : {"REORDER", "STOP", "FILLED", "EMPTIED"})
            AddContact("1", alert, "EMAIL", std::string(alert) + "@example.com");
    }
    // One check cycle; the subjects' recipients mailed in it.
    std::vector<std::string> Cycle() {
        // Clearing mails_ makes each cycle report only its own mails. ResetCheck runs before
        // CheckTanks every time, which lets a refill seen by ResetCheck produce FILLED or EMPTIED
        // in the same cycle.
        mails_.clear();
        notifex::ResetCheck(context_);
        notifex::CheckTanks(context_);
        std::vector<std::string> to;
        for (const auto& m : mails_) to.push_back(m.recipient.substr(0, m.recipient.find('@')));
        return to;
    }
};

TEST_P(TankCycleTest, EachLevelRaisesItsAlert) {
    using V = std::vector<std::string>;
    const struct {
        const char* type;
        const char* min;
        const char* reorder;
        const char* stock;
        const char* flag;
        V mailed;
        const char* flagAfter;
    } cases[] = {
        {"000", "100", "300", "350", "LevelOK", {}, "LevelOK"},
        {"000", "100", "300", "300", "LevelOK", {}, "LevelOK"},
        {"000", "100", "300", "299", "LevelOK", {"REORDER"}, "REORDER"},
        {"000", "100", "300", "101", "LevelOK", {"REORDER"}, "REORDER"},
        {"000", "100", "300", "100", "LevelOK", {"STOP"}, "STOP"},
        {"000", "100", "300", "50", "REORDER", {"STOP"}, "STOP"},
        {"000", "100", "300", "250", "REORDER", {}, "REORDER"},
        // Refilled to exactly Reorder: FILLED, closed later.
        {"000", "100", "300", "300", "REORDER", {}, "FILLED"},
        // Refilled above Reorder: FILLED, its mail and LevelOK in one cycle.
        {"000", "100", "300", "400", "STOP", {"FILLED"}, "LevelOK"},
        // A new tank with an empty flag.
        {"000", "100", "300", "400", "", {"FILLED"}, "LevelOK"},
        // Reminders stopped at 200: not refilled at 219, and no mail for the figure.
        {"000", "100", "300", "219", "200", {}, "REORDER"},
        {"100", "950", "800", "700", "LevelOK", {}, "LevelOK"},
        {"100", "950", "800", "801", "LevelOK", {"REORDER"}, "REORDER"},
        {"100", "950", "800", "950", "LevelOK", {"STOP"}, "STOP"},
        {"100", "950", "800", "700", "STOP", {"EMPTIED"}, "LevelOK"},
        {"100", "950", "800", "123.9", "STOP", {"EMPTIED"}, "LevelOK"},
        {"1000", "100", "300", "50", "LevelOK", {}, "LevelOK"},
        {"00", "100", "300", "50", "REORDER", {}, "REORDER"},
    };
    for (const auto& c : cases) {
        // Arguments are tank, stock, min, reorder, type and flag. With fresh tank 1 at min 100 and
        // reorder 300, stock 299 mails REORDER, 100 mails STOP, and 300 mails nothing. Waste tank
        // 1 at min 950 and reorder 800 mails REORDER at 801 and STOP at 950. The invalid types
        // "1000" and "00" mail nothing and keep their flag.
        SetTank("1", c.stock, c.min, c.reorder, c.type, c.flag);
        EXPECT_EQ(Cycle(), c.mailed) << c.type << " " << c.stock << " " << c.flag;
        EXPECT_EQ(Flag("1"), c.flagAfter) << c.type << " " << c.stock << " " << c.flag;
    }
}

TEST_P(TankCycleTest, TheSameRangeTwiceMailsOnce) {
    SetTank("1", "150", "100", "300", "000", "LevelOK");
    // The second cycle finds stock 150 still in the REORDER range with the flag already REORDER,
    // so nothing is mailed. Going up to 900 and back to 150 mails REORDER again.
    EXPECT_EQ(Cycle(), std::vector<std::string>{"REORDER"});
    EXPECT_TRUE(Cycle().empty());
    // Refilled, filled mail, then down again: a new REORDER mail.
    db_.Connect().Execute("UPDATE Fluid SET Stock=900 WHERE TankNo='1'");
    EXPECT_EQ(Cycle(), std::vector<std::string>{"FILLED"});
    db_.Connect().Execute("UPDATE Fluid SET Stock=150 WHERE TankNo='1'");
    EXPECT_EQ(Cycle(), std::vector<std::string>{"REORDER"});
}

TEST_P(TankCycleTest, TheLogLinesOfACycle) {
    SetTank("1", "50", "100", "300", "000", "LevelOK");
    // Tank 2's type "0" is invalid and is logged as FAILED. It still counts in the two uploaded
    // rows checked below.
    SetTank("2", "50", "100", "300", "0", "LevelOK");
    AddContact("2", "STOP", "EMAIL", "x@example.com");
    Cycle();
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, "m-CheckTanks: Tank 1, Min 100, Reorder 300, Max 1000, Stock 50, Tanktype 000, Flag LevelOK"));
    EXPECT_TRUE(Contains(lines, "d-CheckTanks: TankNo[1] is fresh oil tank"));
    EXPECT_TRUE(Contains(lines, "i-CheckTanks: Fresh oil TankNo[1] level -> STOP"));
    EXPECT_TRUE(Contains(lines, "m-CheckTanks: Find STOP mail contact for fresh oil TankNo[1] -> FOUND"));
    EXPECT_TRUE(Contains(lines, "*-CheckTanks: TankNo[2] TankType[0] invalid -> FAILED"));
    EXPECT_TRUE(Contains(lines, "i-RESETCHECK: TankNo[1] MessageFlag[LevelOK], status not changed -> NO_NEW_MAIL"));
    // The upload of every tank comes first.
    EXPECT_EQ(probeRows_.size(), 2u);
}

TEST_P(TankChecksTest, RecipientsOnTheWebOnlyAreDisabled) {
    SetTank("1", "50", "100", "300", "000", "LevelOK");
    // A WEB contact with no address is not a mail contact. Stock 50 is in the STOP range, yet the
    // flag stays LevelOK because no STOP mail went out.
    AddContact("1", "STOP", "WEB", "");
    notifex::ResetCheck(context_);
    notifex::CheckTanks(context_);
    EXPECT_TRUE(mails_.empty());
    EXPECT_EQ(Flag("1"), "LevelOK");
    EXPECT_TRUE(Contains(log_.Lines(), "i-CheckTanks: Find STOP mail contact for fresh oil TankNo[1] -> DISABLED"));
}

TEST_P(TankChecksTest, WasteTanksGetTheirLines) {
    // Waste tank: 900 lies between Reorder 800 and Min 950, so the alert is REORDER.
    SetTank("1", "900", "950", "800", "101", "LevelOK");
    AddContact("1", "REORDER", "EMAIL", "a@example.com");
    notifex::ResetCheck(context_);
    notifex::CheckTanks(context_);
    const auto lines = log_.Lines();
    EXPECT_TRUE(Contains(lines, "d-CheckTanks: TankNo[1] is waste oil tank"));
    EXPECT_TRUE(Contains(lines, "i-CheckTanks: Waste oil TankNo[1] level -> REORDER"));
    EXPECT_TRUE(Contains(lines, "m-CheckTanks: Find REORDER mail contact for waste oil TankNo[1] -> FOUND"));
    // Falling to 700 from REORDER is an emptying. ResetCheck sets EMPTIED, and with no EMPTIED
    // contact (either log outcome is accepted) CheckTanks still closes the flag to LevelOK.
    SetTank("1", "700", "950", "800", "101", "REORDER");
    notifex::ResetCheck(context_);
    EXPECT_TRUE(Contains(log_.Lines(),
                         "m-RESETCHECK: Waste oil Tank[1] has been emptied, setting MessageFlag to [EMPTIED]"));
    notifex::CheckTanks(context_);
    EXPECT_TRUE(Contains(log_.Lines(), "i-CheckTanks: Find EMPTIED mail contact for waste oil TankNo[1] -> NOT_FOUND") ||
                Contains(log_.Lines(), "i-CheckTanks: Find EMPTIED mail contact for waste oil TankNo[1] -> DISABLED"));
    EXPECT_TRUE(Contains(log_.Lines(), "s-CheckTanks: UPDATE Fluid SET MessageFlag='LevelOK' WHERE TankNo='1'"));
}

// The stop set during tank 1's pass: tank 1 keeps its flag (a FILLED tank is
// not closed), and tank 2 is not begun.
TEST_P(TankChecksTest, AStopInTankOnesPassLeavesTankTwoUntouched) {
    const struct {
        const char* stock;
        const char* flag;
    } cases[] = {{"100", "LevelOK"}, {"900", "FILLED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        // Contacts and history are deleted on each pass, so the second case starts with only its
        // own rows.
        db_.Connect().Execute("DELETE FROM FluidContacts");
        SetTank("1", c.stock, "50", "200", "000", c.flag);
        SetTank("2", "10", "50", "150", "000", "LevelOK");
        for (const char* alert : {"REORDER", "FILLED"}) AddContact("1", alert, "EMAIL", "one@example.com");
        AddContact("2", "STOP", "EMAIL", "two@example.com");
        platform::Event stop(true);
        context_.stop = &stop;
        mails_.clear();
        auto fake = context_.mailBackend.mailIt;
        // The replacement sets the stop during tank 1's mail and still calls the fake, so mails_
        // records that one mail, which is reported as failed with 9.
        context_.mailBackend.mailIt = [&](const char* s, const char* r, const char* subject, const char* body,
                                          int a, const char* server, int port, const char* u, const char* p) {
            stop.Set();
            fake(s, r, subject, body, a, server, port, u, p);
            return 9;  // the abort cut the transfer
        };
        notifex::CheckTanks(context_);
        // Both must be restored in every pass: the lambda and context_.stop refer to stop, a local
        // of this loop body, which is gone after the pass.
        context_.mailBackend.mailIt = fake;
        context_.stop = nullptr;
        ASSERT_EQ(mails_.size(), 1u);
        EXPECT_EQ(mails_[0].recipient, "one@example.com");
        // In the first case, stock 100 against reorder 200 would move the flag to REORDER, but
        // after the cut mail it keeps LevelOK.
        EXPECT_EQ(Flag("1"), c.flag);
        EXPECT_EQ(Flag("2"), "LevelOK");
        EXPECT_EQ(History().size(), 1u);  // the cut mail's "Failed" row
        db_.Connect().Execute("DELETE FROM MessageHistory");
    }
    // Tank 2 would have logged a "Tank 2," line had its pass begun.
    EXPECT_FALSE(Contains(log_.Lines(), "CheckTanks: Tank 2,"));
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, TankChecksTest, notifex_test::kBothDatabases,
                         notifex_test::DbKindName());
INSTANTIATE_TEST_SUITE_P(BothDatabases, TankCycleTest, notifex_test::kBothDatabases,
                         notifex_test::DbKindName());

}  // namespace
