// Quarv on both system databases: a maintenance script of the system's own statements
// (bracketed and double-quoted names, values ending in a backslash, a line the database
// refuses) runs on SQLite and on a MariaDB server through a data source name, and leaves
// the same rows.

#include <gtest/gtest.h>

#include <fstream>
#include <chrono>
#include <sstream>
#include <thread>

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
// the script; the lines after it run.
TEST_P(SqlRunnerOnBothDatabases, ATriggerOnOneLineIsOneStatement) {
    const std::string dsn = DataSourceOf(database_);
    const std::string trigger =
        database_.Kind() == DbKind::Sqlite
            ? "CREATE TRIGGER NoNegative AFTER INSERT ON Fluid BEGIN UPDATE Fluid SET Stock = 0 "
              "WHERE TankNo = NEW.TankNo AND Stock < 0; END"
            : "CREATE TRIGGER NoNegative BEFORE INSERT ON Fluid FOR EACH ROW BEGIN IF NEW.Stock "
              "< 0 THEN SET NEW.Stock = 0; END IF; END";
    const std::string path = dir_.File("script.txt");
    std::ofstream(path, std::ios::binary)
        << dsn << "\n"
        << trigger << "\n"
        << "INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('1', 'Oil', -5)\n"
        << "UPDATE Fluid SET FluidName = 'A'; UPDATE Fluid SET FluidName = 'B'\n"
        << "INSERT INTO Fluid (TankNo, FluidName, Stock) VALUES ('2', 'Oil', 7)\n";
    std::ostringstream out;
    EXPECT_EQ(quarv::Run({path}, out, "Acme", "1.0"), 0);
    const std::string text = out.str();
    for (const char* expected : {"Line2...OK [", "Line3...OK [", "Line4...ERROR [", "Line5...OK ["})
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
