// The tank creation maps: the exact block bytes for pair, triple and warning
// maps, failures, and the exports called from a process that only loads the
// library (as the monitor does).

#include "services/database/creation_maps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hubro_test_support.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/odbcdb/temp_database.h"

namespace {

using hubro::BuildCreationMap;
using hubro::CreationMapKind;
using vantor::testing::TempDatabase;

const std::string kClsid = "{F3B0C9E5-374C-11D6-8E49-0010A4F2282F}";

// Texts joined by NULs, each closed by one, then the closing empty text.
std::string Block(const std::vector<std::string>& texts) {
    std::string b;
    for (const auto& t : texts) b.append(t).push_back('\0');
    b.push_back('\0');
    return b;
}

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

void AddTank(platform::odbc::Connection& db, const std::string& tank, const std::string& type,
             double stock, double reorder) {
    db.Execute("INSERT INTO Fluid (TankNo, TankType, Stock, Reorder, Min) VALUES (?, ?, ?, ?, 0)",
               {tank, type, stock, reorder});
}

TEST(CreationMapsTest, PairAndTripleMapsListEveryTankInQueryOrder) {
    TempDatabase tdb;
    auto db = tdb.Connect();
    AddTank(db, "1", "000", 500, 100);
    AddTank(db, "2", "010", 500, 100);
    AddTank(db, "12", "100", 0, 100);

    EXPECT_EQ(BuildCreationMap(CreationMapKind::Pairs, tdb.ConnectionText()),
              Block({kClsid, "1", kClsid, "2", kClsid, "12"}));
    EXPECT_EQ(BuildCreationMap(CreationMapKind::Triples, tdb.ConnectionText()),
              Block({kClsid, "1", "Tank1", kClsid, "2", "Tank2", kClsid, "12", "Tank12"}));
}

TEST(CreationMapsTest, WarningMapHoldsFreshTanksAtReorderAndWasteTanksAtOrAboveIt) {
    struct Case {
        const char* tank;
        const char* type;
        double stock;
        double reorder;
        bool inWarning;
    };
    const Case cases[] = {
        {"1", "010", 50, 50, true},       // fresh at its reorder level
        {"2", "010", 50.01, 50, false},   // fresh just above it
        {"3", "000", 10, 50, true},       // fresh below it
        {"4", "100", 80, 80, true},       // waste at its reorder level
        {"5", "101", 79.99, 80, false},   // waste just below it
        {"6", "111", 95, 80, true},       // waste above it
        {"7", "x01", 0, 80, false},       // neither fresh nor waste
        {"8", "", 0, 80, false},
    };
    TempDatabase tdb;
    auto db = tdb.Connect();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        AddTank(db, c.tank, c.type, c.stock, c.reorder);
        if (c.inWarning) {
            expected.insert(expected.end(), {kClsid, c.tank, std::string("Tank") + c.tank});
        }
    }
    EXPECT_EQ(Hex(BuildCreationMap(CreationMapKind::Warning, tdb.ConnectionText())),
              Hex(Block(expected)));
}

TEST(CreationMapsTest, EmptyTableGivesOneNul) {
    TempDatabase tdb;
    for (auto kind : {CreationMapKind::Pairs, CreationMapKind::Triples, CreationMapKind::Warning})
        EXPECT_EQ(BuildCreationMap(kind, tdb.ConnectionText()), std::string(1, '\0'));
}

TEST(CreationMapsTest, FailuresAreLoggedAndGiveWhatWasBuilt) {
    hubro_test::ScopedTestLog log;
    EXPECT_EQ(BuildCreationMap(CreationMapKind::Triples, "DSN=NoSuchVantorSource"),
              std::string(1, '\0'));
    auto lines = log.Lines();
    EXPECT_TRUE(hubro_test::Contains(
        lines, "m-HubroS: GetPNPCreationMap2 Connect DB -> DSN[DSN=NoSuchVantorSource]"));
    EXPECT_TRUE(hubro_test::Contains(
        lines, "*-HubroS: GetPNPCreationMap2 Connect DB -> e[CDBException] c[-1] t["));

    // A database without the table: the query fails, the map is closed empty.
    TempDatabase tdb({.schema = false, .dsn = "VantorNoSchema"});
    EXPECT_EQ(BuildCreationMap(CreationMapKind::Pairs, tdb.ConnectionText()),
              std::string(1, '\0'));
    EXPECT_TRUE(hubro_test::Contains(log.Lines(),
                                     "*-HubroS: GetPNPCreationMap Query DB -> e[CDBException]"));
}

// The monitor's way: another process loads the library and calls the exports,
// with no engine and without ExecuteService.
TEST(CreationMapsTest, ExportsAnswerInAnotherProcessOnTheDemoDatabase) {
    TempDatabase tdb({.demo = true});
    const std::string probe = std::string(VANTOR_TEST_BINARY_DIR) +
                              "/fixtures/hubro_creation_map_probe " + VANTOR_DIST_DIR + "/Hubro.so ";
    auto run = [&](const char* name) {
        auto r = vantor::testing::RunShell(probe + name);
        EXPECT_EQ(r.status, 0) << r.output;
        return r.output;
    };
    EXPECT_EQ(run("GetPNPCreationMap"), Hex(Block({kClsid, "1", kClsid, "2"})) + "\n");
    EXPECT_EQ(run("GetPNPCreationMap2"),
              Hex(Block({kClsid, "1", "Tank1", kClsid, "2", "Tank2"})) + "\n");
    EXPECT_EQ(run("GetPNPCreationWarningMap"), "00\n");

    // Tank 2 falls to its reorder level.
    auto db = tdb.Connect();
    db.Execute("UPDATE Fluid SET Stock=Reorder WHERE TankNo='2'");
    EXPECT_EQ(run("GetPNPCreationWarningMap"), Hex(Block({kClsid, "2", "Tank2"})) + "\n");
}

}  // namespace
