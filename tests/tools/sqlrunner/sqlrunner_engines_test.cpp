// Quarv on both system databases: a maintenance script of the system's own statements
// (bracketed and double-quoted names, values ending in a backslash, a line the database
// refuses) runs on SQLite and on a MariaDB server through a data source name, and leaves
// the same rows.

#include <gtest/gtest.h>

#include <fstream>
#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/odbc/odbc.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/server_data_source.h"
#include "tests/fixtures/test_files.h"
#include "tools/sqlrunner/quarv.h"

namespace {

using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;

// The data source the script names: "VantorDB" (SQLite) or one registered for the server.
std::string DataSourceOf(const SystemDatabase& database) {
    return database.Kind() == DbKind::Sqlite
               ? "VantorDB"
               : vantor::testing::RegisterServerDataSource(database.ConnectionText());
}

class SqlRunnerOnBothDatabases : public ::testing::TestWithParam<DbKind> {
protected:
    SystemDatabase database_{GetParam()};
    support_test::TempDir dir_{"quarv"};
};

TEST_P(SqlRunnerOnBothDatabases, RunsTheSystemsStatementsLineByLine) {
    const std::string dsn = DataSourceOf(database_);
    const std::string script =
        dsn +
        "\n"
        "INSERT INTO Fluid (TankNo, FluidName, [Max], Stock) VALUES ('1', 'Oil', 200, 150)\n"
        "INSERT INTO \"Suppliers\" (\"SupplierID\", SupplierName) VALUES ('S1', 'C:\\oil\\')\n"
        "UPDATE Fluid SET [Max] = [Max] + 0.5, Stock = Stock - 0.1 WHERE TankNo = '1'\n"
        "UPDATE Suppliers SET SupplierName = 'O''Brien \\' WHERE SupplierID = 'S1'\n"
        "INSERT INTO NoSuchTable VALUES (1)\n"
        "DELETE FROM AlertTypes WHERE AlertType = 'CONT'\n";
    const std::string path = dir_.File("script.txt");
    std::ofstream(path, std::ios::binary) << script;
    std::ostringstream out;
    EXPECT_EQ(quarv::Run({path}, out, "Acme", "1.0"), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("Line1...OK [OPENODBC] [" + dsn + "]\n"), std::string::npos) << text;
    for (int line : {2, 3, 4, 5, 7}) {
        EXPECT_NE(text.find("Line" + std::to_string(line) + "...OK ["), std::string::npos)
            << line << "\n" << text;
    }
    EXPECT_NE(text.find("Line6...ERROR ["), std::string::npos) << text;

    platform::odbc::Connection db = database_.Connect();
    EXPECT_EQ(db.QueryValue("SELECT [Max] || '/' || Stock FROM Fluid"), "200.5/149.9");
    EXPECT_EQ(db.QueryValue("SELECT SupplierName FROM Suppliers"), "O'Brien \\");
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM Suppliers"), "1");
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM AlertTypes"), "4");
}

// A trigger written on one line, its body's statements ended by semicolons, is one line of
// the script; the lines after it run. A block whose later statement fails after a result
// is an ERROR line, as a failing line is on SQLite.
TEST_P(SqlRunnerOnBothDatabases, ATriggerOnOneLineIsOneStatement) {
    const std::string dsn = DataSourceOf(database_);
    const std::string trigger =
        database_.Kind() == DbKind::Sqlite
            ? "CREATE TRIGGER NoNegative AFTER INSERT ON Fluid BEGIN UPDATE Fluid SET Stock = 0 "
              "WHERE TankNo = NEW.TankNo AND Stock < 0; END"
            : "CREATE TRIGGER NoNegative BEFORE INSERT ON Fluid FOR EACH ROW BEGIN IF NEW.Stock "
              "< 0 THEN SET NEW.Stock = 0; END IF; END";
    const std::string failsAfterAResult =
        database_.Kind() == DbKind::Sqlite
            ? "SELECT 1 UNION ALL SELECT TankNo FROM NoSuchTable"
            : "BEGIN NOT ATOMIC SELECT 1; INSERT INTO NoSuchTable VALUES (1); END";
    const std::string path = dir_.File("script.txt");
    std::ofstream(path, std::ios::binary)
        << dsn << "\n"
        << trigger << "\n"
        << "INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('1', 'Oil', -5)\n"
        << "UPDATE Fluid SET FluidName = 'A'; UPDATE Fluid SET FluidName = 'B'\n"
        << "INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('2', 'Oil', 7)\n"
        << failsAfterAResult << "\n";
    std::ostringstream out;
    EXPECT_EQ(quarv::Run({path}, out, "Acme", "1.0"), 0);
    const std::string text = out.str();
    for (const char* expected :
         {"Line2...OK [", "Line3...OK [", "Line4...ERROR [", "Line5...OK [", "Line6...ERROR ["})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    platform::odbc::Connection db = database_.Connect();
    EXPECT_EQ(db.QueryValue("SELECT Stock FROM Fluid WHERE TankNo = '1'"), "0");
    EXPECT_EQ(db.QueryValue("SELECT Stock FROM Fluid WHERE TankNo = '2'"), "7");
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM Fluid WHERE FluidName = 'Oil'"), "2");
}

// Another writer holds the database's write lock (an Immediate transaction, as the
// system's writers take it): a line that writes waits for it and, when it does not come
// within the lock time-out, is reported and not run; a plain SELECT runs meanwhile.
TEST_P(SqlRunnerOnBothDatabases, ALineThatWritesWaitsForAnotherWritersLock) {
    const std::string dsn = DataSourceOf(database_);
    platform::odbc::Connection writer = database_.Connect();
    writer.BeginTransaction(platform::odbc::TransactionMode::Immediate);
    const std::string path = dir_.File("script.txt");
    std::ofstream(path, std::ios::binary)
        << dsn << "\n"
        << "SELECT COUNT(*) FROM Fluid\n"
        << "INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('1', 'Oil', 5)\n";
    std::ostringstream out;
    EXPECT_EQ(quarv::Run({path}, out, "Acme", "1.0"), 0);
    const std::string text = out.str();
    EXPECT_NE(text.find("Line2...OK ["), std::string::npos) << text;
    EXPECT_NE(text.find("Line3...ERROR ["), std::string::npos) << text;
    writer.Rollback();
    EXPECT_EQ(database_.Connect().QueryValue("SELECT COUNT(*) FROM Fluid"), "0");
}

// A value the database refuses inside a compound block is the line's ERROR, whether it
// comes first or after a result, and it is not stored. On SQLite the block itself is no
// statement it knows: an ERROR too.
TEST_P(SqlRunnerOnBothDatabases, ARefusalInsideABlockIsAnError) {
    const std::string dsn = DataSourceOf(database_);
    platform::odbc::Connection db = database_.Connect();
    db.Execute("INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('80', 'Oil', 3)");
    const struct {
        const char* line;
        const char* what;
    } kBlocks[] = {
        {"BEGIN NOT ATOMIC INSERT INTO Fluid (TankNo, FluidName) VALUES ('81', 'Oil'); "
         "INSERT INTO Fluid (TankNo, Stock) VALUES ('82', '12,5'); END",
         "a refusal inside the block"},
        {"BEGIN NOT ATOMIC SELECT 1; UPDATE Fluid SET Stock = '7,5' WHERE TankNo = '80'; END",
         "a refusal after a result"},
    };
    const std::string path = dir_.File("script.txt");
    std::ofstream file(path, std::ios::binary);
    file << dsn << "\n";
    for (const auto& block : kBlocks) file << block.line << "\n";
    file << "SELECT 1\n";
    file.close();
    std::ostringstream out;
    EXPECT_EQ(quarv::Run({path}, out, "Acme", "1.0"), 0);
    const std::string text = out.str();
    for (size_t i = 0; i < std::size(kBlocks); ++i) {
        const std::string line = "Line" + std::to_string(i + 2) + "...";
        EXPECT_NE(text.find(line + "ERROR ["), std::string::npos) << kBlocks[i].what << "\n" << text;
    }
    EXPECT_NE(text.find("Line4...OK [SELECT 1]"), std::string::npos) << text;
    if (database_.IsMariaDb()) {
        // The server's own text is the line's message.
        EXPECT_NE(text.find("Stock"), std::string::npos) << text;
    }
    EXPECT_EQ(db.QueryValue("SELECT COUNT(*) FROM Fluid WHERE TankNo = '82'"), "0");
    EXPECT_EQ(db.QueryValue("SELECT Stock FROM Fluid WHERE TankNo = '80'"), "3");
}

// Lines the server's driver does not expect a result from (VALUES, HELP): each line after
// one runs once, on a connection that can run it, and is told as it went. Comment-only,
// empty-block, many-column and CALL lines guard the lines that need no new connection.
TEST_P(SqlRunnerOnBothDatabases, EachLineAfterAnAwkwardLineRunsOnceAndIsToldTruly) {
    const std::string dsn = DataSourceOf(database_);
    const bool server = database_.IsMariaDb();
    platform::odbc::Connection db = database_.Connect();
    if (server) db.Execute("CREATE PROCEDURE Tanks() SELECT TankNo FROM Fluid");
    std::string manyColumns = "SELECT 0 AS c0";
    for (int i = 1; i < 60; ++i) manyColumns += ", " + std::to_string(i) + " AS c" + std::to_string(i);
    auto insert = [](const char* tank) {
        return std::string("INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('") + tank +
               "', 'Oil', 5)";
    };
    const struct {
        std::string line;
        bool okOnSqlite;
        bool okOnServer;
    } kLines[] = {
        {"VALUES (1)", true, true},
        {insert("1"), true, true},
        {"HELP 'x'", false, true},
        {"SELECT COUNT(*) FROM Fluid", true, true},
        {"VALUES (1), (2)", true, true},
        {insert("2"), true, true},
        {"/* only a comment */", true, true},
        {insert("3"), true, true},
        {"BEGIN NOT ATOMIC END", false, true},
        {insert("4"), true, true},
        {manyColumns, true, true},
        {insert("5"), true, true},
        {"CALL Tanks()", false, true},
        {insert("6"), true, true},
        {"HELP 'x'", false, true},
        {"SELECT TankNo FROM Fluid", true, true},
        // A note of the server (the table is there, there is none to drop) is no refusal.
        {"CREATE TABLE IF NOT EXISTS Fluid (TankNo VARCHAR(50))", true, true},
        {"DROP TABLE IF EXISTS NoSuchTable", true, true},
        {"SELECT 1 + 'x'", true, true},
    };
    const std::string path = dir_.File("script.txt");
    std::ofstream file(path, std::ios::binary);
    file << dsn << "\n";
    for (const auto& l : kLines) file << l.line << "\n";
    file.close();
    std::ostringstream out;
    EXPECT_EQ(quarv::Run({path}, out, "Acme", "1.0"), 0);
    const std::string text = out.str();
    for (size_t i = 0; i < std::size(kLines); ++i) {
        const bool ok = server ? kLines[i].okOnServer : kLines[i].okOnSqlite;
        const std::string told = "Line" + std::to_string(i + 2) + (ok ? "...OK [" : "...ERROR [");
        EXPECT_NE(text.find(told), std::string::npos) << kLines[i].line << "\n" << text;
    }
    EXPECT_EQ(db.QueryValue("SELECT GROUP_CONCAT(TankNo) FROM (SELECT TankNo FROM Fluid "
                            "ORDER BY TankNo) t"),
              "1,2,3,4,5,6");
}

// A script keeps its session from line to line: its transaction, its variables. Only a
// line whose rows the server's driver does not read (VALUES, HELP, XA RECOVER, a SELECT
// behind SET STATEMENT … FOR) costs the connection; inside the script's transaction the
// lines up to its COMMIT or ROLLBACK are then told and not sent, so that none of them is
// stored on its own. Each script ends with "SELECT 7" and an INSERT, which run on both.
// Results: 'O' OK, 'E' ERROR, 'L' the renewal told for the awkward line `lost`.
struct SessionCase {
    const char* what;
    std::vector<std::string> lines;
    const char* onSqlite;
    const char* onServer;
    const char* rowsOnSqlite;
    const char* rowsOnServer;  // nullptr: as on SQLite
    int lost = 0;              // the line (of the file) after which the server renewed
};

std::string InsertTank(const std::string& tank, const std::string& stock = "5") {
    return "INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('" + tank + "', 'Oil', " +
           stock + ")";
}

const SessionCase kSessionCases[] = {
    {"a comment line inside a transaction",
     {"BEGIN", InsertTank("a"), "-- the second row", InsertTank("b"), "COMMIT"},
     "OOOOO", "OOOOO", "a:5 b:5 end:5", nullptr},
    {"a comment the driver refuses as too short",
     {"BEGIN", InsertTank("a"), "--", InsertTank("b"), "COMMIT"},
     "OOOOO", "OOEOO", "a:5 b:5 end:5", nullptr},
    {"a block comment inside a transaction",
     {"BEGIN", InsertTank("a"), "/* keep going */", InsertTank("b"), "COMMIT"},
     "OOOOO", "OOOOO", "a:5 b:5 end:5", nullptr},
    {"an IF block inside a transaction",
     {"BEGIN", InsertTank("a"), "IF 1 = 1 THEN DO 0; END IF", InsertTank("b"), "COMMIT"},
     "OOEOO", "OOOOO", "a:5 b:5 end:5", nullptr},
    {"an executable comment inside a transaction",
     {"BEGIN", InsertTank("a"), "/*!40101 SET @x = 1 */", InsertTank("b"), "COMMIT"},
     "OOOOO", "OOOOO", "a:5 b:5 end:5", nullptr},
    {"a handler opened inside a transaction",
     {"BEGIN", InsertTank("a"), "HANDLER Fluid OPEN", InsertTank("b"), "COMMIT"},
     "OOEOO", "OOOOO", "a:5 b:5 end:5", nullptr},
    // Looks like SET STATEMENT … FOR SELECT, but its row goes into a variable.
    {"a SELECT INTO a variable behind SET STATEMENT inside a transaction",
     {"BEGIN", InsertTank("a"),
      "SET STATEMENT max_statement_time=60 FOR SELECT COUNT(*) INTO @n FROM Fluid",
      InsertTank("b"), "COMMIT"},
     "OOEOO", "OOOOO", "a:5 b:5 end:5", nullptr},
    {"a variable read back after a comment",
     {"SET @v = 7", "/* keep v */", InsertTank("v", "@v")},
     "EOE", "OOO", "end:5", "end:5 v:7"},
    {"VALUES outside a transaction", {"VALUES (1)", InsertTank("a")}, "OO", "OO",
     "a:5 end:5", nullptr},
    {"VALUES inside a transaction",
     {"BEGIN", InsertTank("a"), "VALUES (1)", InsertTank("b"), "COMMIT"},
     "OOOOO", "OOOLL", "a:5 b:5 end:5", "end:5", 4},
    // Transactions opened in forms the runner does not read: the server tells.
    {"VALUES inside a transaction of autocommit off",
     {"SET autocommit = 0", InsertTank("a"), "VALUES (1)", InsertTank("b"), "COMMIT"},
     "EOOOE", "OOOLL", "a:5 b:5 end:5", "end:5", 4},
    {"HELP inside a transaction begun after a comment",
     {"/* open */ BEGIN", InsertTank("a"), "HELP 'x'", InsertTank("b"), "COMMIT"},
     "OOEOO", "OOOLL", "a:5 b:5 end:5", "end:5", 4},
    {"HELP outside a transaction", {"HELP 'x'", InsertTank("a")}, "EO", "OO", "a:5 end:5",
     nullptr},
    {"HELP inside a transaction that is rolled back",
     {"BEGIN", InsertTank("a"), "HELP 'x'", InsertTank("b"), "SELECT 1", "ROLLBACK"},
     "OOEOOO", "OOOLLL", "end:5", nullptr, 4},
    {"SET STATEMENT … FOR SELECT",
     {"SET STATEMENT max_statement_time=60 FOR SELECT TankNo FROM Fluid", InsertTank("a")},
     "EO", "OO", "a:5 end:5", nullptr},
    {"XA RECOVER", {"XA RECOVER", InsertTank("a")}, "EO", "OO", "a:5 end:5", nullptr},
    {"OPTIMIZE", {"OPTIMIZE TABLE Fluid", InsertTank("a")}, "EO", "OO", "a:5 end:5", nullptr},
    {"a SELECT inside an executable comment",
     {"/*!40101 SELECT TankNo FROM Fluid */", InsertTank("a")}, "OO", "OO", "a:5 end:5",
     nullptr},
};

TEST_P(SqlRunnerOnBothDatabases, AScriptKeepsItsSessionUnlessTheDriverLostItsStep) {
    const std::string dsn = DataSourceOf(database_);
    const bool server = database_.IsMariaDb();
    platform::odbc::Connection db = database_.Connect();
    for (const SessionCase& k : kSessionCases) {
        SCOPED_TRACE(k.what);
        db.Execute("DELETE FROM Fluid");
        std::vector<std::string> lines = k.lines;
        lines.push_back("SELECT 7");
        lines.push_back(InsertTank("end"));
        std::string told = server ? k.onServer : k.onSqlite;
        told += "OO";
        ASSERT_EQ(told.size(), lines.size());
        const std::string path = dir_.File("script.txt");
        std::ofstream file(path, std::ios::binary);
        file << dsn << "\n";
        for (const std::string& line : lines) file << line << "\n";
        file.close();
        std::ostringstream out;
        EXPECT_EQ(quarv::Run({path}, out, "Acme", "1.0"), 0);
        const std::string text = out.str();
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string number = "Line" + std::to_string(i + 2);
            const std::string renewed = number + "...ERROR [the connection was renewed";
            if (told[i] == 'L') {
                EXPECT_NE(text.find(renewed + " after line " + std::to_string(k.lost) +
                                    ": its transaction, variables and temporary tables are "
                                    "gone]\n"),
                          std::string::npos)
                    << lines[i] << "\n" << text;
                continue;
            }
            const std::string result = number + (told[i] == 'O' ? "...OK [" : "...ERROR [");
            EXPECT_NE(text.find(result), std::string::npos) << lines[i] << "\n" << text;
            EXPECT_EQ(text.find(renewed), std::string::npos) << lines[i] << "\n" << text;
        }
        std::string rows;
        auto rs = db.Query("SELECT TankNo, Stock FROM Fluid ORDER BY TankNo");
        while (rs.Next()) {
            rows += (rows.empty() ? "" : " ") + rs.Current().GetAt(0) + ":" + rs.Current().GetAt(1);
        }
        EXPECT_EQ(rows, server && k.rowsOnServer ? k.rowsOnServer : k.rowsOnSqlite) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, SqlRunnerOnBothDatabases, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// On the server a script's own transaction keeps the write lock from its BEGIN line to its
// COMMIT line, the lines between included, and gives it back then.
TEST(SqlRunnerOnTheServer, AScriptsTransactionHoldsTheWriteLockUntilItsCommit) {
    SystemDatabase database(DbKind::MariaDb);
    support_test::TempDir dir("quarv");
    const std::string path = dir.File("script.txt");
    std::ofstream(path, std::ios::binary)
        << DataSourceOf(database) << "\n"
        << "START TRANSACTION\n"
        << "INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('1', 'Oil', 5)\n"
        << "SELECT SLEEP(5)\n"
        << "COMMIT\n"
        << "SELECT SLEEP(5)\n";
    std::ostringstream out;
    std::thread script([&] { quarv::Run({path}, out, "Acme", "1.0"); });
    // While the script sleeps inside its transaction, another writer cannot have the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    platform::odbc::Connection writer = database.Connect();
    EXPECT_THROW(writer.BeginTransaction(platform::odbc::TransactionMode::Immediate),
                 platform::odbc::DbError);
    // After its COMMIT line it is free, while the script's last line still runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_NO_THROW(writer.BeginTransaction(platform::odbc::TransactionMode::Immediate));
    writer.Rollback();
    script.join();
    const std::string text = out.str();
    for (const char* line : {"Line2...OK [", "Line3...OK [", "Line4...OK [", "Line5...OK [", "Line6...OK ["})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(database.Connect().QueryValue("SELECT COUNT(*) FROM Fluid"), "1");
}

}  // namespace
