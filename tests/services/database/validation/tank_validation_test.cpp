// Tank requests: the stock without level sources, the level sources, and the
// work order's remaining volume.

#include "services/database/validation/tank_validation.h"

#include <gtest/gtest.h>

#include "engineclient/bcd_volume.h"
#include "validation_fixture.h"

namespace {

using hubro_test::InProcessEngine;
using hubro_test::ValidationTest;

// Every TEST_P here runs once per database kind given by the instantiation at the end, and each
// starts from a fresh schema-only database, so each test adds the tanks and jobs it needs.
class TankValidationTest : public ValidationTest {};

// Tanks without a tank monitor address are decided by the stock query alone. For tank 2 the logged
// condition Stock+volume <= Min gives 100 + 400.00 = 500, which meets Min 500, while 400.50 gives
// 500.50 and is refused. Every other tank sits on the same kind of boundary: the exact limit
// passes and one hundredth more fails.
TEST_P(TankValidationTest, StockDecidesWithoutLevelSources) {
    // The arguments are tank number, type text, stock and minimum. The address and port are left
    // empty, so no engine is involved.
    AddTank("1", "000", 100, 20);
    AddTank("2", "100", 100, 500);
    AddTank("3", "010", 100, 20);  // discrete, but no tank monitor address: the stock decides
    struct Case {
        const char* tank;
        const char* volume;
        uint32_t expected;
    } cases[] = {
        {"1", "80.00", 1},
        {"1", "80.01", 0},
        {"2", "400.00", 1},
        {"2", "400.50", 0},
        {"3", "80.00", 1},
        {"3", "80.01", 0},
        {"9", "1.00", 0},
        {"1", "nan", 0},
        {"1", "inf", 0},
        {"1", "-inf", 0},
        // A negative volume is a number like any other, never a comment.
        {"1", "-5.00", 1},
        {"2", "-5.00", 1},
        // A tank text with a quote is a tank that does not exist.
        {"1' OR '1'='1", "1.00", 0},
    };
    // Each case is a separate call. The streamed tank and volume name the failing case, because
    // several cases share a tank.
    for (const Case& c : cases) {
        EXPECT_EQ(hubro::IsTankValid(Context(), c.tank, c.volume), c.expected)
            << c.tank << " " << c.volume;
    }
    // The valid and refused lines differ in wording ("Level type" against "type"), so each
    // expected text has to match its own outcome exactly.
    EXPECT_TRUE(Logged("t-HubroS-ITV: Tank[1] Level type[LEVEL_NONE] rvolume[80.00] -> VALID"));
    EXPECT_TRUE(Logged("*-HubroS-ITV: Tank[1] type[LEVEL_NONE] rvolume[80.01] -> NOTVALID"));
    EXPECT_TRUE(Logged("*-HubroS-ITV: Tank[1] type[LEVEL_NONE] rvolume[nan] -> NOTVALID"));
    // The volume text given by the caller is placed into the statement as written, so the text
    // "400.50" appears unchanged in the logged SQL.
    EXPECT_TRUE(
        Logged("s-HubroS-ITV: SELECT Count(*) AS Count FROM Fluid WHERE TankNo='2' AND "
               "Stock+400.50 <= Min"));
}

// Each tank here carries address "8000" and its own port. The type text says which sources are
// read, and the in-process engine answers with the port words the test sets.
TEST_P(TankValidationTest, LevelSources) {
    AddTank("1", "010", 100, 20, "8000", "1");  // discrete
    AddTank("2", "001", 100, 20, "8000", "2");  // analog
    AddTank("3", "011", 100, 20, "8000", "3");  // both
    AddTank("4", "0x1", 100, 20, "8000", "4");  // a type the system does not know
    // The fake engine's class is registered in this process, so the connection the check opens
    // reaches it. Without registration every port read would fail, which is why the result is
    // asserted before going on.
    InProcessEngine engine;
    ASSERT_TRUE(engine.Registered());
    // SetPort fills the other ports of a new address with 0xFFFFFFFF. So ports 2 and 4, which are
    // never set here, keep that word.
    engine.SetPort(0x8000, 1, 12);
    engine.SetPort(0x8000, 3, 0);

    // The volume of 500 is far above what stock 100 and minimum 20 allow. The tank still passes,
    // so an accepting discrete word decides alone.
    EXPECT_EQ(hubro::IsTankValid(Context(), "1", "500.00"), 1u);  // the stock does not count
    EXPECT_TRUE(Logged("i-HubroS-ITV: Tank[1] Level type[LEVEL_DESCRET] vtr[OK] -> VALID"));
    // The analog tank has the same stock and minimum as the stock-only tank 1 of the first test,
    // and it shows the same 80.00 and 80.01 boundary.
    EXPECT_EQ(hubro::IsTankValid(Context(), "2", "80.00"), 1u);
    EXPECT_EQ(hubro::IsTankValid(Context(), "2", "80.01"), 0u);
    EXPECT_TRUE(Logged("i-HubroS-ITV: Tank[2] Level type[LEVEL_ANALOG] vtr[STOP] -> NOTVALID"));
    // A "nan" volume is refused on the analog path as well as the stock path.
    EXPECT_EQ(hubro::IsTankValid(Context(), "2", "nan"), 0u);

    // Both sources: a refusing discrete input decides before any stock query.
    const size_t before = Lines().size();
    EXPECT_EQ(hubro::IsTankValid(Context(), "3", "1.00"), 0u);
    const std::vector<std::string> lines = Lines();
    // Only log lines written by the call on tank 3 are scanned. Any "Count(*)" among them would
    // mean the stock was queried after the discrete word had already refused.
    for (size_t i = before; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("Count(*)"), std::string::npos) << lines[i];
    EXPECT_TRUE(
        Logged("i-HubroS-ITV: Tank[3] Level type[LEVEL_DESCRET_ANALOG] vtr[STOP] -> NOTVALID"));
    // Port 3 now accepts, so the stock limit applies next. With both sources, both have to agree
    // before the tank passes.
    engine.SetPort(0x8000, 3, 4);
    EXPECT_EQ(hubro::IsTankValid(Context(), "3", "80.00"), 1u);
    EXPECT_EQ(hubro::IsTankValid(Context(), "3", "80.01"), 0u);

    // The type text "0x1" maps to type -1. The check refuses it without reading a port or the
    // stock.
    EXPECT_EQ(hubro::IsTankValid(Context(), "4", "1.00"), 0u);
    EXPECT_TRUE(Logged("*-HubroS-ITV: Tank[4] Level type[-1] -> TankType unknown -> NOTVALID"));
}

// Stock and minimum are both 0, so every result comes from the discrete word and the two disable
// settings. The settings are changed between calls and the next call's context carries them.
TEST_P(TankValidationTest, DisableMultipleReelsSettingsReachTheDiscreteCheck) {
    AddTank("1", "010", 0, 0, "8000", "1");
    InProcessEngine engine;
    engine.SetPort(0x8000, 1, 13);  // OK, pump already on
    EXPECT_EQ(hubro::IsTankValid(Context(), "1", "1.00"), 1u);
    settings_.disableMultipleReelsOnOk = "2";  // any number but 0 sets it
    // The same OK word that passed above is refused once disableMultipleReelsOnOk is set.
    EXPECT_EQ(hubro::IsTankValid(Context(), "1", "1.00"), 0u);
    engine.SetPort(0x8000, 1, 5);  // reorder, pump on
    EXPECT_EQ(hubro::IsTankValid(Context(), "1", "1.00"), 1u);
    settings_.disableMultipleReelsOnReorder = "1";
    // Setting disableMultipleReelsOnReorder makes the reorder word refuse in the same way.
    EXPECT_EQ(hubro::IsTankValid(Context(), "1", "1.00"), 0u);
}

TEST_P(TankValidationTest, DatabaseFailuresRefuse) {
    // Only the connection text differs from the normal context. Both functions answer 0 and each
    // logs its own tag for the failed connect.
    hubro::CValidationContext noDatabase = Context();
    noDatabase.connectionText = "DSN=NoSuchSourceAnywhere";
    EXPECT_EQ(hubro::IsTankValid(noDatabase, "1", "1.00"), 0u);
    EXPECT_TRUE(Logged("*-HubroS-ITV: Connect DB -> e[CDBException]"));
    EXPECT_EQ(hubro::IsTankValid2(noDatabase, "1", "1.00", "WO1"), 0u);
    EXPECT_TRUE(Logged("*-HubroS-ITV2: Connect DB -> e[CDBException]"));

    // Without the JobNumber table, IsTankValid2's query fails even though the tank exists. That
    // failure is logged as a query error, not a connect error.
    Sql("DROP TABLE JobNumber");
    AddTank("1", "000", 100, 0);
    EXPECT_EQ(hubro::IsTankValid2(Context(), "1", "1.00", "WO1"), 0u);
    EXPECT_TRUE(Logged("*-HubroS-ITV2: Query DB -> e[CDBException]"));
    EXPECT_EQ(hubro::IsTankValid2(Context(), "9", "1.00", "WO1"), 0u);  // unknown tank
}

// AddJob takes job, line, part, status, allocated and dispensed. WO1 leaves 100 - 90 = 10, which
// matches the logged condition AllocVol-DispVol >= 10.00. WO2 has status -1, while the logged
// statement requires Status=0. WO3 leaves 12.3.
TEST_P(TankValidationTest, WorkOrderRemainingVolume) {
    // The two tanks carry different parts, so a work order for OIL refuses tank 2, whose part is
    // ATF.
    AddTank("1", "000", 1000, 0, "", "", "OIL");
    AddTank("2", "000", 1000, 0, "", "", "ATF");
    AddJob("WO1", "1", "OIL", 0, 100, 90);
    AddJob("WO2", "1", "OIL", -1, 100, 0);  // depleted
    AddJob("WO3", "1", "OIL", 0, 12.3, 0);
    struct Case {
        const char* split;
        const char* checkDepleted;
        const char* checkPartNo;
        const char* tank;
        const char* volume;
        const char* job;
        uint32_t expected;
    } cases[] = {
        {"", "1", "1", "1", "10.00", "WO1", 1},
        {"", "1", "1", "1", "10.01", "WO1", 0},
        {"", "1", "1", "2", "1.00", "WO1", 0},   // ATF not on the work order
        {"", "1", "0", "1", "99.00", "WO1", 1},  // without part number no volume check
        {"", "1", "0", "1", "1.00", "WO2", 0},
        {"", "0", "1", "1", "500.00", "WO2", 1},  // the check is off
        {"", "1", "1", "1", "1.00", "WO9", 1},    // unknown work orders are not limited
        {"-", "1", "1", "1", "10.00", "WO1-1", 1},
        {"-", "1", "1", "1", "10.01", "WO1-1", 0},
        {"-", "1", "1", "1", "1.00", "WO1-2", 0},
        {"-", "1", "0", "1", "99.00", "WO1-1", 1},
        {"-", "1", "1", "1", "1.00", "WO1", 1},  // no split: no work order, passes
        // A float 12.3 from the bus still matches a remaining 12.30.
        {"", "1", "1", "1", nullptr, "WO3", 1},
        {"", "1", "1", "1", "nan", "WO1", 0},
        {"", "1", "0", "1", "nan", "WO1", 1},             // the volume is not compared there
        {"", "1", "1", "1", "10.00", "x' OR 'a'='a", 1},  // a work order nobody knows
    };
    // The value 12.3f widened to double is not exactly 12.3. Its formatted text is used for the
    // case whose volume is nullptr, and that case expects a match with WO3's remaining 12.3.
    const std::string floatVolume = FormatVolume(static_cast<double>(12.3f));
    for (const Case& c : cases) {
        // All three settings are reassigned on every pass, so no case inherits another case's
        // split or check flags.
        settings_.splitChar = c.split;
        settings_.checkDepleted = c.checkDepleted;
        settings_.checkPartNo = c.checkPartNo;
        const std::string volume = c.volume ? c.volume : floatVolume;
        EXPECT_EQ(hubro::IsTankValid2(Context(), c.tank, volume, c.job), c.expected)
            << c.job << " " << volume << " split " << c.split << " part " << c.checkPartNo;
    }
    EXPECT_TRUE(
        Logged("v-HubroS-ITV2: JobNo[WO1] TankNo[1] Volume[10.00] -> source[HUBRO] -> VALID"));
    EXPECT_TRUE(
        Logged(".-HubroS-ITV2: Work order[WO1] TankNo[1] -> Status is depleted and/or "
               "remaining volume less than Volume[10.01] source[HUBRO] -> NOTVALID"));
    EXPECT_TRUE(
        Logged("v-HubroS-ITV2: WorkOrder[WO1] LineNo[1] TankNo[1] Volume[10.00] -> "
               "source[HUBRO] -> VALID"));
    EXPECT_TRUE(
        Logged(".-HubroS-ITV2: Work order[WO1] Line number[2] TankNo[1] -> Status is "
               "depleted and/or remaining volume less than Volume[1.00] -> source[HUBRO] "
               "-> NOTVALID"));
    EXPECT_TRUE(Logged("*-HubroS-ITV2: Input [WO1] -> Splichar[-] -> NOT_FOUND"));
    // The job text and part are quoted in the statement, and the volume text is appended after >=,
    // the same way as in the stock query.
    EXPECT_TRUE(
        Logged("s-HubroS-ITV2: SELECT JobNumber.Status FROM Fluid INNER JOIN JobNumber ON "
               "Fluid.ArtikelNumber = JobNumber.PartNo WHERE JobNumber.Status=0 AND "
               "JobNumber.JobNo='WO1'  AND PartNo='OIL' AND "
               "[JobNumber].[AllocVol]-[JobNumber].[DispVol]>=10.00"));
}

// Both database kinds are run, and DbKindName turns each kind into the instance name.
INSTANTIATE_TEST_SUITE_P(BothDatabases, TankValidationTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

}  // namespace
