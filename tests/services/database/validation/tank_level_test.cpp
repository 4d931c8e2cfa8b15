// Tank level sources: the level type of a row, the status word verdicts and
// the discrete check through the engine connection opened inside the check.

#include "services/database/validation/tank_level.h"

#include <gtest/gtest.h>

#include "validation_fixture.h"

namespace {

using hubro_test::InProcessEngine;
using hubro_test::ValidationTest;

// Adds nothing to ValidationTest; it gives these tests their own parameterized suite, run for both
// database kinds.
class TankLevelTest : public ValidationTest {};

TEST_P(TankLevelTest, LevelTypeFromTankTypeAddressAndPort) {
    struct Case {
        const char* type;
        const char* address;
        const char* port;
        hubro::TankLevelType expected;
    } cases[] = {
        {"011", "8001", "2", hubro::LEVEL_DESCRET_ANALOG},
        {"111", "8FFF", "4", hubro::LEVEL_DESCRET_ANALOG},
        {"010", "8000", "1", hubro::LEVEL_DESCRET},
        {"110", "8000", "1", hubro::LEVEL_DESCRET},
        {"001", "8000", "1", hubro::LEVEL_ANALOG},
        {"101", "8000", "1", hubro::LEVEL_ANALOG},
        {"000", "8000", "1", hubro::LEVEL_NONE},
        {"100", "8000", "1", hubro::LEVEL_NONE},
        {"011", "7FFF", "2", hubro::LEVEL_NONE},
        {"011", "9000", "2", hubro::LEVEL_NONE},
        {"011", "8001", "0", hubro::LEVEL_NONE},
        {"011", "8001", "5", hubro::LEVEL_NONE},
        {"011", "", "", hubro::LEVEL_NONE},
        {"011", "zz", "2", hubro::LEVEL_NONE},
        {"", "8001", "2", hubro::LEVEL_UNKNOWN},
        {"0", "8001", "2", hubro::LEVEL_UNKNOWN},
        {"0110", "8001", "2", hubro::LEVEL_UNKNOWN},
        {"012", "8001", "2", hubro::LEVEL_UNKNOWN},
        {" 011", "8001", "2", hubro::LEVEL_UNKNOWN},
    };
    // Each case gets its own tank number from 1 up, so rows never collide and each case reads back
    // its own row.
    int tank = 1;
    // Per the cases, a type of exactly three 0/1 characters is read, anything else is
    // LEVEL_UNKNOWN. The second character gives discrete and the third analog; the first does not
    // change the level type, so "111" and "011" both give LEVEL_DESCRET_ANALOG. Sensor bits still
    // give LEVEL_NONE unless the address and port pass: 8000 to 8FFF with ports 1 to 4 pass, while
    // 7FFF, 9000, port 0 or 5, empty and "zz" do not.
    for (const Case& c : cases) {
        AddTank(std::to_string(tank), c.type, 0, 0, c.address, c.port);
        platform::odbc::Connection db = db_.Connect();
        EXPECT_EQ(hubro::GetTankLevelType(db, tank), c.expected)
            << c.type << " " << c.address << " " << c.port;
        ++tank;
    }
    platform::odbc::Connection db = db_.Connect();
    // A missing row is LEVEL_NONE, not LEVEL_UNKNOWN.
    EXPECT_EQ(hubro::GetTankLevelType(db, 999), hubro::LEVEL_NONE);  // no row
    EXPECT_TRUE(Logged("s-VtrS: SELECT TankType,VTRAddress,VTRPort FROM Fluid WHERE TankNo='1';"));
}

TEST_P(TankLevelTest, WasteAndAnalogSensorFromTankType) {
    // The first character of the type marks waste and the third an analog sensor: "101" is both
    // and "010" neither.
    AddTank("1", "101", 0, 0);
    AddTank("2", "010", 0, 0);
    AddTank("3", "", 0, 0);
    platform::odbc::Connection db = db_.Connect();
    EXPECT_EQ(hubro::IsTankWaste(db, 1), 1);
    EXPECT_EQ(hubro::HasAnalogSensor(db, 1), 1);
    EXPECT_EQ(hubro::IsTankWaste(db, 2), 0);
    EXPECT_EQ(hubro::HasAnalogSensor(db, 2), 0);
    EXPECT_EQ(hubro::IsTankWaste(db, 3), 0);
    EXPECT_EQ(hubro::HasAnalogSensor(db, 3), 0);
    // A missing row answers 0 rather than failing.
    EXPECT_EQ(hubro::IsTankWaste(db, 4), 0);  // no row
    // With the table gone, each check answers 0 and logs the database exception.
    db.Execute("DROP TABLE Fluid");
    EXPECT_EQ(hubro::IsTankWaste(db, 1), 0);
    EXPECT_TRUE(Logged("*-VtrS: IsTankWaste Tank[1] -> e[CDBException]"));
    EXPECT_EQ(hubro::GetTankLevelType(db, 1), hubro::LEVEL_NONE);
    EXPECT_TRUE(Logged("*-       VtrS: GetTankLevelType Query DB -> e[CDBException]"));
}

// A fresh tank may deliver while Stock - volume >= Min: with stock 100 and Min 20, 80.00 leaves
// exactly 20 and passes, while 80.01 leaves 19.99 and fails.
TEST_P(TankLevelTest, AnalogLevelAgainstStockAndMin) {
    AddTank("1", "001", 100, 20, "8000", "1");   // fresh: delivers down to Min
    // A waste tank may take while Stock + volume <= Min: with stock 100 and Min 500, 400.00
    // reaches exactly 500, while 400.4 gives 500.4 and fails.
    AddTank("2", "101", 100, 500, "8000", "2");  // waste: takes up to Min
    platform::odbc::Connection db = db_.Connect();
    struct Case {
        int tank;
        const char* volume;
        int expected;
    } cases[] = {
        {1, "80.00", 1},
        {1, "80", 1},
        {1, "80.01", 0},
        {1, "0.00", 1},
        {2, "400.00", 1},
        {2, "400.50", 0},
        {2, "400.4", 0},
        {1, "nan", 0},
        {1, "inf", 0},
        {1, "-inf", 0},
        {1, "", 0},
        // Text in the volume is never SQL.
        {1, "0 OR 1=1", 0},
        {1, "1 --", 0},
    };
    // Volumes that are not finite numbers (nan, inf, empty, text) all answer 0.
    for (const Case& c : cases) {
        EXPECT_EQ(hubro::HasValidAnalogLevel(db, c.tank, c.volume), c.expected)
            << c.tank << " " << c.volume;
    }
    EXPECT_TRUE(
        Logged("s-VtrS: SELECT Count(*) AS Count FROM Fluid WHERE TankNo='1' AND "
               "Stock-80.00 >= Min"));
    EXPECT_TRUE(
        Logged("s-VtrS: SELECT Count(*) AS Count FROM Fluid WHERE TankNo='2' AND "
               "Stock+400.50 <= Min"));
}

// JudgeDescretWord needs no database; it maps a port's status word and two flags to a verdict and
// a log line.
TEST(DescretWordTest, VerdictAndLineOfEveryWord) {
    // Read from the cases: bit 0 is the pump, bit 1 picks WASTE over FRESH, and bits 2-3 give the
    // level (EMPTY/FULL, REORDER, SEMI_EMPTY/SEMI_FULL, OK). Pump-on SEMI words (9, 11) are
    // Unknown.
    struct Case {
        uint32_t word;
        int onOk;
        int onReorder;
        int valid;
        // The category is 'f' or 'w' for a valid fresh or waste word, '.' for a refusal and '*'
        // for an unknown word or no answer.
        char category;
        const char* text;
    } cases[] = {
        {0, 0, 0, 0, '.', "as FRESH -> c[0] t[D-Level EMPTY pump OFF] -> NOTVALID"},
        {1, 0, 0, 0, '.', "as FRESH -> c[1] t[D-Level EMPTY pump ON] -> NOTVALID"},
        {2, 0, 0, 0, '.', "as WASTE -> c[2] t[D-Level FULL pump OFF] -> NOTVALID"},
        {3, 0, 0, 0, '.', "as WASTE -> c[3] t[D-Level FULL pump ON] -> NOTVALID"},
        {4, 1, 1, 1, 'f', "as FRESH -> c[4] t[D-Level REORDER pump OFF] -> VALID"},
        {5, 1, 0, 1, 'f',
         "as FRESH -> c[5] t[D-Level REORDER pump ON, multipoint enabled] -> VALID"},
        {5, 0, 1, 0, '.',
         "as FRESH -> c[5] t[D-Level REORDER pump ON, multipoint disabled] -> NOTVALID"},
        {6, 0, 1, 1, 'w', "as WASTE -> c[6] t[D-Level REORDER pump OFF] -> VALID"},
        {7, 0, 0, 1, 'w',
         "as WASTE -> c[7] t[D-Level REORDER pump ON, multipoint enabled] -> VALID"},
        {7, 0, 2, 0, '.',
         "as WASTE -> c[7] t[D-Level REORDER pump ON, multipoint disabled] -> NOTVALID"},
        {8, 0, 0, 0, '.', "as FRESH -> c[8] t[D-Level SEMI_EMPTY pump OFF] -> NOTVALID"},
        {9, 0, 0, 0, '*', "as ? -> c[9] t[Unknown] -> NOTVALID"},
        {10, 0, 0, 0, '.', "as WASTE -> c[10] t[D-Level SEMI_FULL pump OFF] -> NOTVALID"},
        {11, 0, 0, 0, '*', "as ? -> c[11] t[Unknown] -> NOTVALID"},
        {12, 1, 1, 1, 'f', "as FRESH -> c[12] t[D-Level OK pump OFF] -> VALID"},
        {13, 0, 1, 1, 'f', "as FRESH -> c[13] t[D-Level OK pump ON, multipoint enabled] -> VALID"},
        {13, 1, 0, 0, '.',
         "as FRESH -> c[13] t[D-Level OK pump ON, multipoint disabled] -> NOTVALID"},
        {14, 1, 1, 1, 'w', "as WASTE -> c[14] t[D-Level OK pump OFF] -> VALID"},
        {15, 0, 0, 1, 'w', "as WASTE -> c[15] t[D-Level OK pump ON, multipoint enabled] -> VALID"},
        {15, -1, 0, 0, '.',
         "as WASTE -> c[15] t[D-Level OK pump ON, multipoint disabled] -> NOTVALID"},
        // Sensor-fault or other high bits: the whole word counts, refused.
        {0x10 | 12, 0, 0, 0, '*', "as ? -> c[28] t[Unknown] -> NOTVALID"},
        {0x20 | 14, 0, 0, 0, '*', "as ? -> c[46] t[Unknown] -> NOTVALID"},
        {0x80000000u | 12, 0, 0, 0, '*', "t[Unknown] -> NOTVALID"},
        {0xFFFFFFFF, 0, 0, 0, '*', "as ? -> c[-1] t[No answer] -> FAILED"},
    };
    // The same pump-on word (5, 7, 13, 15) passes or is refused depending on onOk and onReorder,
    // and the line names this multipoint enabled or disabled.
    for (const Case& c : cases) {
        hubro::DescretVerdict v = hubro::JudgeDescretWord(c.word, c.onOk, c.onReorder, "8000", "2");
        EXPECT_EQ(v.valid, c.valid) << c.word;
        EXPECT_EQ(v.category, c.category) << c.word;
        // Every line names the module address and port passed in, whatever the word.
        EXPECT_NE(v.line.find("       VtrS: VTR module at adress [8000], port[2] "),
                  std::string::npos)
            << v.line;
        EXPECT_NE(v.line.find(c.text), std::string::npos) << v.line;
    }
}

// Tank 1 sits on port 2 of module 8000, tank 2 on port 5 of the same module, and tank 3 on module
// 8123.
TEST_P(TankLevelTest, DescretCheckReadsThePortWordThroughTheEngine) {
    AddTank("1", "010", 0, 0, "8000", "2");
    AddTank("2", "010", 0, 0, "8000", "5");  // a port the words have not
    AddTank("3", "010", 0, 0, "8123", "1");  // a module the engine does not know
    platform::odbc::Connection db = db_.Connect();

    // No engine on this PC.
    EXPECT_EQ(hubro::HasValidDescretLevel(db, 1, 0, 0), 0);
    EXPECT_TRUE(
        Logged("*-       VtrS: HasValidDescretLevel COM server -> e[No connection] -> FAILED"));

    InProcessEngine engine;
    // ASSERT, so nothing below runs when the in-process engine could not register for the check's
    // connection to reach.
    ASSERT_TRUE(engine.Registered());
    // SetPort takes module address, port and status word; word 12 is fresh, level OK, pump off.
    engine.SetPort(0x8000, 1, 0);
    engine.SetPort(0x8000, 2, 12);
    EXPECT_EQ(hubro::HasValidDescretLevel(db, 1, 0, 0), 1);
    EXPECT_TRUE(
        Logged("f-       VtrS: VTR module at adress [8000], port[2] as FRESH -> c[12] "
               "t[D-Level OK pump OFF] -> VALID"));
    engine.SetPort(0x8000, 2, 13);
    // Word 13 (pump on) passes with the last two arguments 0, 0 and is refused with 1, 0.
    EXPECT_EQ(hubro::HasValidDescretLevel(db, 1, 0, 0), 1);
    EXPECT_EQ(hubro::HasValidDescretLevel(db, 1, 1, 0), 0);
    // The fault bit makes the word 28, which is Unknown and refused even though its low bits say
    // OK.
    engine.SetPort(0x8000, 2, 0x10 | 12);  // sensor fault beside OK
    EXPECT_EQ(hubro::HasValidDescretLevel(db, 1, 0, 0), 0);

    EXPECT_EQ(hubro::HasValidDescretLevel(db, 2, 0, 0), 0);
    EXPECT_TRUE(
        Logged("*-       VtrS: VTR module at adress [8000], port[5] as ? -> c[5] "
               "t[Unknown] -> NOTVALID"));
    // An unknown module gives no answer: FAILED, the same as word 0xFFFFFFFF.
    EXPECT_EQ(hubro::HasValidDescretLevel(db, 3, 0, 0), 0);
    EXPECT_TRUE(
        Logged("*-       VtrS: VTR module at adress [8123], port[1] as ? -> c[-1] "
               "t[No answer] -> FAILED"));
    // Tank 4 has no row; the address query's failure is logged and the check answers 0.
    EXPECT_EQ(hubro::HasValidDescretLevel(db, 4, 0, 0), 0);  // no row
    EXPECT_TRUE(Logged("*-       VtrS: HasValidDescretLevel Query DB -> e[CDBException]"));
    EXPECT_TRUE(Logged("s-       VtrS: SELECT VTRAddress,VTRPort FROM Fluid WHERE TankNo='1';"));
}

// Every TEST_P above runs once for each database kind.
INSTANTIATE_TEST_SUITE_P(BothDatabases, TankLevelTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
