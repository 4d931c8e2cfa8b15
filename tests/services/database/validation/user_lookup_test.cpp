// Operators: the PIN check and the lookups by employee number.

#include "services/database/validation/user_lookup.h"

#include <gtest/gtest.h>

#include "validation_fixture.h"

namespace {

using hubro_test::ValidationTest;

// The fixture is extended with a user helper. IsUserValid packs the employee number into the low
// 16 bits and the rights mask into bits 16 and up.
class UserLookupTest : public ValidationTest {
protected:
    void AddUser(const std::string& pin, const std::string& number, const std::string& rights,
                 const std::string& name = "", const std::string& ulx = "") {
        // The values are bound to the placeholders rather than spliced into the text, so a PIN or
        // name containing a quote is stored exactly as given.
        Sql("INSERT INTO User (Name, Pin, EmployeNumber, Rights, EmployeNumberUlx) "
            "VALUES (?,?,?,?,?)",
            {name, pin, number, rights, ulx});
    }
};

// Worked values: 70000 mod 65536 = 4464. "12a" reads as 12. "ca" sets C (bit 2) and A (bit 0),
// giving 0x05. A user whose rights give mask 0 is refused even though the PIN exists.
TEST_P(UserLookupTest, PinAnswersEmployeeNumberAndRights) {
    AddUser("1234", "1", "ABCDEFGH");
    AddUser("5555", "70000", "AC");
    AddUser("6666", "12a", "ca");
    AddUser("7777", "8", "xyz");
    AddUser("12'4", "9", "B");
    struct Case {
        const char* pin;
        uint32_t expected;
    } cases[] = {
        {"1234", 1u | 0xFFu << 16},
        {"5555", 4464u | 0x05u << 16},  // 70000 modulo 65536
        {"6666", 12u | 0x05u << 16},    // "12a" reads 12, "ca" is C and A
        {"7777", 0},                    // no rights: refused
        {"12'4", 9u | 0x02u << 16},     // a quote is looked up as it is
        {"9999", 0},
        {"' OR ''='", 0},
        {"x' OR 'a'='a", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hubro::IsUserValid(Context(), c.pin), c.expected) << c.pin;
    }
    // The PIN is masked as **** both in result lines and in the logged statement.
    EXPECT_TRUE(
        Logged("v-HubroS-IUV: Pin[****] -> UserId[1] Group[255] Rights[ABCDEFGH] -> "
               "source[HUBRO] -> SEND_TO_REEL"));
    EXPECT_TRUE(
        Logged(".-HubroS-IUV: Pin[****] -> UserId[8] Group[0] Rights[XYZ] -> No rights set "
               "-> source[HUBRO] -> NOTVALID"));
    EXPECT_TRUE(
        Logged(".-HubroS-IUV: Pin[****] -> Operator does not exist -> source[HUBRO] -> "
               "NOTVALID"));
    EXPECT_TRUE(Logged("s-HubroS-IUV: SELECT Rights,EmployeNumber FROM User WHERE Pin='****';"));
    // No PIN ever reaches the log in clear.
    for (const std::string& line : Lines()) {
        // Every log line is scanned for the clear PINs and for the "OR" text carried by the quoted
        // PINs, so none of them may appear anywhere.
        EXPECT_EQ(line.find("1234"), std::string::npos) << line;
        EXPECT_EQ(line.find("9999"), std::string::npos) << line;
        EXPECT_EQ(line.find("OR"), std::string::npos) << line;
    }
}

// Two rows share a PIN. The answer is employee 3 with rights A (mask 0x01), the first row
// inserted.
TEST_P(UserLookupTest, DuplicatePinTakesTheFirstRow) {
    AddUser("1111", "3", "A");
    AddUser("1111", "4", "B");
    EXPECT_EQ(hubro::IsUserValid(Context(), "1111"), 3u | 1u << 16);
}

TEST_P(UserLookupTest, DatabaseFailuresRefuse) {
    // No driver callback is given, because a refused connection never gets as far as asking one.
    hubro::CValidationContext noDatabase{settings_, "DSN=NoSuchSourceAnywhere", {}};
    EXPECT_EQ(hubro::IsUserValid(noDatabase, "1234"), 0u);
    EXPECT_TRUE(Logged("*-HubroS-IUV: IsUserValid Connect DB -> e[CDBException]"));

    Sql("DROP TABLE User");
    EXPECT_EQ(hubro::IsUserValid(Context(), "1234"), 0u);
    EXPECT_TRUE(Logged("*-HubroS-IUV: IsUserValid Query DB -> e[CDBException]"));
}

// These lookups take an open connection and an employee number. An unknown number, like a failed
// query, gives an empty string.
TEST_P(UserLookupTest, NameAndDealerNumberByEmployeeNumber) {
    AddUser("1234", "17", "A", "Kari O'Hara", "ULX-17");
    platform::odbc::Connection c = db_.Connect();
    EXPECT_EQ(hubro::GetUserName(c, 17), "Kari O'Hara");
    EXPECT_EQ(hubro::GetEmployeNumberUlx(c, 17), "ULX-17");
    EXPECT_EQ(hubro::GetUserName(c, 18), "");
    EXPECT_EQ(hubro::GetEmployeNumberUlx(c, 18), "");
    EXPECT_TRUE(Logged("s-HubroS-GUN: SELECT Name FROM User WHERE EmployeNumber='17';"));
    EXPECT_TRUE(
        Logged("s-HubroS-GENUlx: SELECT EmployeNumberUlx FROM User WHERE EmployeNumber='17';"));

    c.Execute("DROP TABLE User");
    EXPECT_EQ(hubro::GetUserName(c, 17), "");
    EXPECT_EQ(hubro::GetEmployeNumberUlx(c, 17), "");
    EXPECT_TRUE(Logged("*-HubroS-GUN: GetUserName Query DB -> e[CDBException]"));
    EXPECT_TRUE(Logged("*-HubroS-GENUlx: GetEmployeNumberUlx Query DB -> e[CDBException]"));
}

// Each letter A to H, in either case, sets bit letter minus 'A'. Other characters, including
// letters after H, add nothing, so "A1-Z i" gives 0x01.
TEST(RightsMaskTest, LettersAToHInAnyCaseAndOrder) {
    EXPECT_EQ(hubro::RightsMask("ca"), 0x05u);
    EXPECT_EQ(hubro::RightsMask("hgfedcba"), 0xFFu);
    EXPECT_EQ(hubro::RightsMask("A1-Z i"), 0x01u);
    EXPECT_EQ(hubro::RightsMask(""), 0u);
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, UserLookupTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
