// The walk over Fluid that feeds the probe back-end (faked here): the 18
// arguments in order, the rows it passes, where it stops, and the cuts; on
// SQLite and on a MariaDB server.

#include "services/messaging/probe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ini/ini.h"
#include "services/messaging/password_codec.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/test_files.h"

namespace {

using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;

// Runs once per database kind. Each test gets a fixed clock and a fake probeIt that records the 18
// arguments of every call; codes_ lists what each call returns in turn, and any call beyond the
// list returns 1.
class ProbeTest : public ::testing::TestWithParam<DbKind> {
protected:
    void SetUp() override {
        context_.iniPath = dir_.File("Notifex.ini");
        context_.connectText = db_.ConnectionText();
        // A fixed time: tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean 2024-03-05,
        // and 08:04:09 checks the unpadded format.
        context_.localTime = [] {
            std::tm t{};
            t.tm_year = 124;
            t.tm_mon = 2;
            t.tm_mday = 5;
            t.tm_hour = 8;
            t.tm_min = 4;
            t.tm_sec = 9;
            return t;
        };
        context_.probeBackend.probeIt = [this](const notifex::ProbeArguments& a) {
            calls_.emplace_back(a.begin(), a.end());
            const size_t n = calls_.size();
            // With codes_ {1, 1, 5}, the third call returns 5 and a fourth would return 1.
            return n <= codes_.size() ? codes_[n - 1] : 1;
        };
        // The password is written encoded, so "abc" in argument 16 shows the walk decodes it
        // before handing it over.
        support_test::WriteFile(context_.iniPath,
                                "[TankProbe]\nIPAddress=10.1.1.1\nPortNumber=3306\nUserName=probe\n"
                                "Password=" + notifex::EncodePassword("abc") +
                                    "\nDatabase=tanks\nTable=Levels\n[Site]\nName=North Yard\n");
    }
    // Tanks 1 to n, added in reverse order.
    void AddTanks(int n) {
        // Inserting from n down to 1 lets the tests show that the walk follows TankNo, not insert
        // order; odd tanks get type "000" and even tanks "100".
        auto c = db_.Connect();
        c.Execute("DELETE FROM Fluid");
        for (int tank = n; tank >= 1; --tank) {
            c.Execute("INSERT INTO Fluid (TankNo, FluidName, ArtikelNumber, SupplierID, Stock, Min, "
                      "Reorder, Max, TankUnit, TankType) VALUES (?, ?, ?, 'SUP', 500, 50, 100, 1000, "
                      "'l', ?)",
                      {std::to_string(tank), "Oil " + std::to_string(tank), "P" + std::to_string(tank),
                       tank % 2 ? "000" : "100"});
        }
    }
    // Argument 6 is the row number, which the walk fills with TankNo.
    std::vector<std::string> RowNumbers() const {
        std::vector<std::string> rows;
        for (const auto& call : calls_) rows.push_back(call[6]);
        return rows;
    }

    support_test::TempDir dir_;
    SystemDatabase db_{GetParam()};
    notifex::CServiceContext context_;
    std::vector<std::vector<std::string>> calls_;
    std::vector<int> codes_;
};

TEST_P(ProbeTest, PassesTheEighteenArgumentsInOrder) {
    AddTanks(1);
    notifex::Probe probe(context_);
    // Run(0) walks every row and answers the last code it got, here the fake's default of 1.
    EXPECT_EQ(probe.Run(0), 1);
    ASSERT_EQ(calls_.size(), 1u);
    // Table, site and connection come from the ini, the time has no leading zeros, and "Fresh Oil"
    // comes from TankType "000".
    EXPECT_EQ(calls_[0], (std::vector<std::string>{"Levels", "2024-3-5 8:4:9", "SUP", "North Yard",
                                                    "Oil 1", "P1", "1", "l", "500", "1000", "50",
                                                    "100", "Fresh Oil", "10.1.1.1", "3306", "probe",
                                                    "abc", "tanks"}));
}

// Codes 1 and 1 let the walk go on; 5 stops it at row 3, so rows 4 and 5 are never passed and Run
// answers 5.
TEST_P(ProbeTest, AFailingRowEndsTheWalk) {
    AddTanks(5);
    codes_ = {1, 1, 5};
    notifex::Probe probe(context_);
    EXPECT_EQ(probe.Run(0), 5);
    EXPECT_EQ(RowNumbers(), (std::vector<std::string>{"1", "2", "3"}));
}

// Run(2) passes only row 2 and answers its code 7. RunTank selects by tank text. A tank or row
// that does not exist answers 0 without calling the back-end.
TEST_P(ProbeTest, ASelectorPassesOnlyItsRowAndRunTankItsTank) {
    AddTanks(3);
    codes_ = {7};
    notifex::Probe probe(context_);
    EXPECT_EQ(probe.Run(2), 7);
    EXPECT_EQ(RowNumbers(), std::vector<std::string>{"2"});
    EXPECT_EQ(calls_[0][4], "Oil 2");  // rows in tank order whatever the insert order
    calls_.clear();
    codes_.clear();
    EXPECT_EQ(probe.RunTank("3"), 1);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0][6], "3");
    EXPECT_EQ(calls_[0][4], "Oil 3");
    calls_.clear();
    EXPECT_EQ(probe.RunTank("9"), 0);  // no call
    EXPECT_EQ(probe.Run(4), 0);
    EXPECT_TRUE(calls_.empty());
}

// Only the first character counts: '1' is waste oil, '0' is fresh oil, and anything else,
// including an empty type, gives an empty kind.
TEST(ProbeText, OilKindByTheFirstCharacterOfTankType) {
    const struct {
        const char* type;
        const char* kind;
    } cases[] = {{"100", "Waste Oil"}, {"011", "Fresh Oil"}, {"000", "Fresh Oil"},
                 {"X01", ""},          {"", ""},           {"1", "Waste Oil"}};
    for (const auto& c : cases) EXPECT_EQ(notifex::OilKind(c.type), c.kind) << c.type;
}

// 150 characters are cut to 99 in both the fluid name and the site name; TankType "0111" still
// reads as fresh oil, because only its first character is looked at.
TEST_P(ProbeTest, LongValuesAreCut) {
    AddTanks(1);
    db_.Connect().Execute("UPDATE Fluid SET FluidName=?, TankType='0111'", {std::string(150, 'f')});
    // A hand-edited site name is cut as the values are.
    platform::Ini::WriteString("Site", "Name", std::string(150, 's'), context_.iniPath);
    notifex::Probe probe(context_);
    probe.Run(0);
    ASSERT_EQ(calls_.size(), 1u);
    EXPECT_EQ(calls_[0][4], std::string(99, 'f'));
    EXPECT_EQ(calls_[0][3], std::string(99, 's'));
    EXPECT_EQ(calls_[0][12], "Fresh Oil");
}

// A value over its limit is cut before the character that would cross it, so
// that it stays text a strict server takes; bytes that are no UTF-8 are cut
// at the limit.
TEST_P(ProbeTest, ACutNeverSplitsACharacter) {
    // Each case is sized so the cut falls around byte 99. For example, 98 'a' plus a two-byte
    // character would end at byte 100, so the whole character is dropped and 98 bytes are sent; 96
    // plus a four-byte character also ends at 100 and leaves 96. In "no UTF-8", the lone lead byte
    // at byte 99 is kept because those bytes form no character.
    const std::string a97(97, 'a'), a98(98, 'a'), a99(99, 'a');
    const struct {
        const char* name;
        std::string fluidName;  // as stored, byte for byte
        std::string sent;
    } cases[] = {
        {"ascii", std::string(150, 'f'), std::string(99, 'f')},
        {"two bytes across 99", a98 + "\xC3\x96\xE2\x80\xA6", a98},
        {"three bytes across 99", a97 + "\xE2\x80\xA6x", a97},
        {"three bytes from byte 99", a98 + "\xE2\x80\xA6", a98},
        {"four bytes across 99", std::string(96, 'a') + "\xF0\x9D\x84\x9E!", std::string(96, 'a')},
        {"two bytes ending at 99", a97 + "\xC3\x96", a97 + "\xC3\x96"},
        {"exactly 99 bytes", a99, a99},
        {"no UTF-8", a98 + "\xC3\xC3\x96", a98 + "\xC3"},
    };
    AddTanks(1);
    for (const auto& c : cases) {
        std::string hex;
        // Sent as hex so the exact bytes, invalid ones included, reach the table whatever the
        // driver does with text.
        for (unsigned char b : c.fluidName) {
            static constexpr char kDigits[] = "0123456789ABCDEF";
            hex += kDigits[b >> 4];
            hex += kDigits[b & 15];
        }
        // CONVERT rejects the invalid bytes, so on MariaDB that case ends at the expected DbError;
        // SQLite casts the blob to text and keeps the bytes as they are.
        if (db_.IsMariaDb()) {
            // A server keeps its texts UTF-8: bytes that are none never reach the walk.
            const bool utf8 = std::string(c.name) != "no UTF-8";
            const std::string set =
                "UPDATE Fluid SET FluidName=CONVERT(UNHEX('" + hex + "') USING utf8mb4)";
            if (!utf8) {
                EXPECT_THROW(db_.Connect().Execute(set), platform::odbc::DbError);
                continue;
            }
            db_.Connect().Execute(set);
        } else {
            db_.Connect().Execute("UPDATE Fluid SET FluidName=CAST(X'" + hex + "' AS TEXT)");
        }
        // A fresh Probe and cleared calls for each case, so each check sees only that case's
        // single call.
        calls_.clear();
        notifex::Probe probe(context_);
        probe.Run(0);
        ASSERT_EQ(calls_.size(), 1u) << c.name;
        EXPECT_EQ(calls_[0][4], c.sent) << c.name;
    }
}

// tm_mon 11 is December; seconds 8 and 9 are printed as single digits, as are the other parts.
TEST(ProbeText, TimeStampsCarryNoLeadingZeros) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 8;
    EXPECT_EQ(notifex::ProbeTimeStamp(t), "2024-12-31 23:59:8");
    t.tm_sec = 9;
    EXPECT_EQ(notifex::ProbeTimeStamp(t), "2024-12-31 23:59:9");
}

// An unreachable database throws DbError out of Run rather than being reported as a return code.
TEST_P(ProbeTest, AnUnreadableFluidTableThrows) {
    context_.connectText = "DSN=NoSuchSource";
    notifex::Probe probe(context_);
    EXPECT_THROW(probe.Run(0), platform::odbc::DbError);
}

// Each TEST_P runs once against SQLite and once against MariaDB.
INSTANTIATE_TEST_SUITE_P(BothDatabases, ProbeTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
