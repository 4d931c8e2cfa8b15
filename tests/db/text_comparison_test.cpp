// How the system database compares and sorts text, on SQLite and on a MariaDB server: the
// Parts' statements find, count and order the same rows on both wherever the text is
// ASCII. Outside ASCII the server folds accents and sorts by the alphabet; those rows are
// the differences docs/ARCHITECTURE.md names. A server database made with the earlier
// collation is converted in place by db/create_mariadb_database.sh --convert and then
// answers as a new one.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/odbc/odbc.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"

namespace {

using platform::odbc::Connection;
using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;
using vantor::testing::TempDatabase;
using vantor::testing::TempDatabaseOptions;

// Keys as a workshop types them: a work order padded to its field with blanks, one in
// lower case, ASCII punctuation and digits, a work order with accents, and two names that
// differ only by an accent.
void StoreRows(Connection& c) {
    for (const char* job : {"WO-1", "wo-2", "A1", "A 1", "A-1", "A.1", "A/1", "A1 ", "a10",
                            "A2", "A:1", "A~1", "Q2", "WO-ÄÖ-1"}) {
        c.Execute("INSERT INTO JobNumber (JobNo, LineNo, AllocVol, DispVol) VALUES (?, '1', 50, 0)",
                  {job});
    }
    const struct {
        const char* name;
        const char* pin;
    } users[] = {{"Anna", "1111"}, {"Jose", "2222"}, {"José", "3333"}, {"Åsa Öberg", "4444"},
                 {"Zed", "5555"}};
    for (const auto& u : users) {
        c.Execute("INSERT INTO User (Name, Pin, EmployeNumber) VALUES (?, ?, ?)",
                  {u.name, u.pin, u.pin});
    }
    const struct {
        const char* job;
        double volume;
    } dispenses[] = {{"Q2", 13}, {"q2", 13}, {"q2 ", 1}, {"Q2  ", 1}};
    for (const auto& d : dispenses) {
        c.Execute("INSERT INTO FluidTransactions (JobNo, [Disp Volume], [Date]) VALUES (?, ?, ?)",
                  {d.job, d.volume, "2024-03-01 10:00:00"});
    }
}

// A statement's rows, values joined by '|', rows by ' '.
std::string Answer(Connection& c, const std::string& sql) {
    std::string text;
    auto rs = c.Query(sql);
    while (rs.Next()) {
        if (!text.empty()) text += ' ';
        const platform::odbc::Row& row = rs.Current();
        for (size_t i = 0; i < row.Size(); ++i) text += (i ? "|" : "") + row.GetAt(i);
    }
    return text;
}

struct Case {
    const char* sql;
    const char* sqlite;
    const char* server;  // nullptr: as on SQLite
};

const Case kCases[] = {
    // Trailing blanks count: a padded job text is another work order, as the store's
    // look-up and the depletion checks read it.
    {"SELECT COUNT(*) AS Nos FROM JobNumber WHERE JobNo= 'WO-1            '", "0", nullptr},
    {"SELECT COUNT(*) FROM JobNumber WHERE JobNo='wo-1'", "1", nullptr},
    {"SELECT COUNT(*) FROM User WHERE Pin='1111 '", "0", nullptr},
    {"SELECT COUNT(*) FROM User WHERE Pin='1111'", "1", nullptr},
    {"SELECT Sum([Disp Volume]) FROM FluidTransactions WHERE JobNo='Q2'", "26", nullptr},
    {"SELECT COUNT(DISTINCT JobNo) FROM FluidTransactions", "3", nullptr},
    {"SELECT COUNT(*), Sum([Disp Volume]) FROM FluidTransactions GROUP BY JobNo "
     "ORDER BY MIN(TransactionNo)",
     "2|26 1|1 1|1", nullptr},
    // ASCII punctuation, digits and letters in SQLite's order; a shorter key first.
    {"SELECT JobNo FROM JobNumber WHERE JobNo LIKE 'A%' ORDER BY JobNo",
     "A 1 A-1 A.1 A/1 A1 A1  a10 A2 A:1 A~1", nullptr},
    {"SELECT JobNo FROM JobNumber WHERE JobNo > 'A1' AND JobNo < 'A2' ORDER BY JobNo",
     "A1  a10", nullptr},
    // Outside ASCII the server folds accents and sorts by the alphabet, SQLite compares
    // the bytes: a rename by name also meets the accented twin there.
    {"SELECT COUNT(*) FROM User WHERE Name='Jose'", "1", "2"},
    {"SELECT COUNT(*) FROM User WHERE Name='åsa öberg'", "0", "1"},
    // A work order looked up without its accents is found; a group by name merges the
    // names that differ only by an accent.
    {"SELECT COUNT(*) FROM JobNumber WHERE JobNo='WO-AO-1'", "0", "1"},
    {"SELECT COUNT(*) FROM (SELECT Name FROM User GROUP BY Name) g", "5", "4"},
    {"SELECT Name FROM User ORDER BY Name, Pin", "Anna Jose José Zed Åsa Öberg",
     "Anna Åsa Öberg Jose José Zed"},
};

void ExpectAnswers(Connection& c, bool server, const std::string& label) {
    for (const Case& k : kCases) {
        const char* expected = server && k.server ? k.server : k.sqlite;
        EXPECT_EQ(Answer(c, k.sql), expected) << label << ": " << k.sql;
    }
}

class TextComparison : public ::testing::TestWithParam<DbKind> {};

TEST_P(TextComparison, AsciiKeysCompareAndSortAsOnSqlite) {
    SystemDatabase db(GetParam());
    Connection c = db.Connect();
    StoreRows(c);
    ExpectAnswers(c, db.IsMariaDb(), vantor::testing::DbKindText(GetParam()));
}

// The table the database service makes at its first replay takes the database's default:
// its ids compare as SQLite's BINARY column does, case and all.
TEST_P(TextComparison, ATableMadeLaterComparesAsBinary) {
    SystemDatabase db(GetParam(), TempDatabaseOptions{.schema = false});
    Connection c = db.Connect();
    c.Execute("CREATE TABLE Later (SpoolId VARCHAR(64) PRIMARY KEY, Stored VARCHAR(30))");
    c.Execute("INSERT INTO Later (SpoolId) VALUES ('ab'), ('AB'), ('ab ')");
    EXPECT_EQ(Answer(c, "SELECT COUNT(*) FROM Later WHERE SpoolId='ab'"), "1");
    EXPECT_EQ(Answer(c, "SELECT SpoolId FROM Later ORDER BY SpoolId"), "AB ab ab ");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, TextComparison, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// The schema as it was before: every table and the database in utf8mb4_general_ci, no
// column of its own collation.
std::string EarlierSchema() {
    std::ifstream in(TempDatabase::SourcePath("db/schema_mariadb.sql"));
    std::stringstream text;
    text << in.rdbuf();
    std::string schema = std::regex_replace(text.str(), std::regex(" COLLATE utf8mb4_nopad_bin"), "");
    return std::regex_replace(schema, std::regex("utf8mb4_general_nopad_ci"), "utf8mb4_general_ci");
}

// Every column's collation and every row with its hidden row id: what a conversion must
// leave as a new database has it, and what it must keep.
std::string Collations(Connection& c) {
    return Answer(c,
                  "SELECT TABLE_NAME, COLUMN_NAME, COLLATION_NAME FROM information_schema.COLUMNS "
                  "WHERE TABLE_SCHEMA = DATABASE() AND COLLATION_NAME IS NOT NULL "
                  "ORDER BY TABLE_NAME, COLUMN_NAME");
}
std::string Rows(Connection& c) {
    return Answer(c, "SELECT rowid, JobNo FROM JobNumber ORDER BY rowid") + "\n" +
           Answer(c, "SELECT rowid, TransactionNo, JobNo FROM FluidTransactions ORDER BY rowid") +
           "\n" + Answer(c, "SELECT rowid, Name, Pin FROM User ORDER BY rowid") + "\n" +
           Answer(c, "SELECT rowid, SpoolId FROM SpooledTransactions ORDER BY rowid");
}

// `old`, a database made without the schema, as the earlier schema made it: the database and
// its tables in utf8mb4_general_ci.
Connection LoadEarlierSchema(const SystemDatabase& old, support_test::TempDir& dir) {
    Connection admin(vantor::testing::CMariaDbServer::Instance().SystemConnectionText(""));
    admin.Execute("ALTER DATABASE " + old.DatabaseName() +
                  " CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
    std::ofstream(dir.File("old.sql")) << EarlierSchema();
    Connection c = old.Connect();
    vantor::testing::RunSqlScript(c, dir.File("old.sql"));
    return c;
}

// db/create_mariadb_database.sh on the private server as the installer's account, for the
// database `database`; its password in a file of `dir`.
std::string CreateScript(support_test::TempDir& dir, const std::string& database) {
    using Server = vantor::testing::CMariaDbServer;
    std::ofstream(dir.File("admin.pw")) << Server::kAdminPassword << "\n";
    chmod(dir.File("admin.pw").c_str(), 0600);
    return "'" + TempDatabase::SourcePath("db/create_mariadb_database.sh") +
           "' --host 127.0.0.1 --port " + std::to_string(Server::Instance().Port()) +
           " --admin-user " + Server::kAdminUser + " --admin-password-file '" +
           dir.File("admin.pw") + "' --database " + database;
}

TEST(ConvertedServerDatabase, KeepsItsRowsAndAnswersAsANewOne) {
    using Server = vantor::testing::CMariaDbServer;
    const Server& server = Server::Instance();
    ASSERT_TRUE(server.Running()) << server.Error();
    SystemDatabase fresh(DbKind::MariaDb);
    SystemDatabase old(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    support_test::TempDir dir("vantor-convert");
    {
        Connection c = LoadEarlierSchema(old, dir);
        StoreRows(c);
        c.Execute("INSERT INTO SpooledTransactions (SpoolId, Stored) VALUES ('a1', '2024')");
        ASSERT_EQ(Answer(c, kCases[0].sql), "1") << "the earlier schema pads";
    }
    Connection before = old.Connect();
    const std::string rows = Rows(before);

    const std::string convert = CreateScript(dir, old.DatabaseName()) + " --convert";
    const vantor::testing::ShellResult first = vantor::testing::RunShell(convert);
    ASSERT_EQ(first.status, 0) << first.output;
    EXPECT_NE(first.output.find("Converted the table JobNumber"), std::string::npos)
        << first.output;
    EXPECT_NE(first.output.find("Converted 15 tables of " + old.DatabaseName()), std::string::npos)
        << first.output;

    Connection c = old.Connect();
    Connection made = fresh.Connect();
    EXPECT_EQ(Collations(c), Collations(made));
    EXPECT_EQ(Answer(c, "SELECT DEFAULT_COLLATION_NAME FROM information_schema.SCHEMATA "
                        "WHERE SCHEMA_NAME = DATABASE()"),
              "utf8mb4_nopad_bin");
    EXPECT_EQ(Rows(c), rows);
    ExpectAnswers(c, true, "converted");
    // The counters' triggers still number a row that comes without one.
    EXPECT_EQ(Answer(c, "SELECT COUNT(*) FROM information_schema.TRIGGERS "
                        "WHERE TRIGGER_SCHEMA = DATABASE()"),
              "4");
    c.Execute("INSERT INTO FluidTransactions (JobNo) VALUES ('next')");
    EXPECT_EQ(Answer(c, "SELECT TransactionNo FROM FluidTransactions WHERE JobNo='next'"), "5");

    const std::string after = Rows(c);
    const vantor::testing::ShellResult second = vantor::testing::RunShell(convert);
    ASSERT_EQ(second.status, 0) << second.output;
    EXPECT_NE(second.output.find("nothing converted"), std::string::npos) << second.output;
    EXPECT_EQ(second.output.find("Converted"), std::string::npos) << second.output;
    EXPECT_EQ(Rows(c), after);
}

// A database made with the earlier collation, as an old installation has it: the create
// script run again says so and how to convert it, and --convert then keeps everything of a
// column a site added but its collation.
TEST(ConvertedServerDatabase, AnOldDatabaseIsToldAndASiteColumnKeepsItsAttributes) {
    using Server = vantor::testing::CMariaDbServer;
    const Server& server = Server::Instance();
    ASSERT_TRUE(server.Running()) << server.Error();
    SystemDatabase old(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    support_test::TempDir dir("vantor-convert");
    const std::string site =
        "SELECT COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, EXTRA, COLUMN_COMMENT "
        "FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = 'JobNumber' AND COLUMN_NAME LIKE 'Site%' ORDER BY COLUMN_NAME";
    std::string before;
    {
        Connection c = LoadEarlierSchema(old, dir);
        c.Execute("ALTER TABLE JobNumber ADD SiteBay VARCHAR(20) NOT NULL DEFAULT 'Bay 1' "
                  "COMMENT 'the bay''s name, C:\\\\bays', "
                  "ADD SiteTag VARCHAR(10) DEFAULT 'x' INVISIBLE COMMENT 'hidden'");
        before = Answer(c, site);
    }
    const std::string script = CreateScript(dir, old.DatabaseName());

    const vantor::testing::ShellResult again = vantor::testing::RunShell(
        script + " --user vantor_site --user-host 127.0.0.1 --no-register --password-file '" +
        dir.File("site.pw") + "'");
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("The database " + old.DatabaseName() +
                                " still has the old collations in 15 tables"),
              std::string::npos)
        << again.output;
    EXPECT_NE(again.output.find("--convert --host 127.0.0.1 --port " +
                                std::to_string(server.Port())),
              std::string::npos)
        << again.output;

    const vantor::testing::ShellResult converted = vantor::testing::RunShell(script + " --convert");
    ASSERT_EQ(converted.status, 0) << converted.output;
    Connection c = old.Connect();
    EXPECT_EQ(Answer(c, site), before);
    EXPECT_EQ(Answer(c, "SELECT COLLATION_NAME FROM information_schema.COLUMNS WHERE "
                        "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'JobNumber' AND "
                        "COLUMN_NAME LIKE 'Site%'"),
              "utf8mb4_general_nopad_ci utf8mb4_general_nopad_ci");
    // A writer that knows nothing of the site's columns still stores its row.
    c.Execute("INSERT INTO JobNumber (JobNo, LineNo) VALUES ('WO-9', '1')");
    EXPECT_EQ(Answer(c, "SELECT SiteBay, SiteTag FROM JobNumber WHERE JobNo = 'WO-9'"), "Bay 1|x");

    const vantor::testing::ShellResult told = vantor::testing::RunShell(
        script + " --user vantor_site --user-host 127.0.0.1 --no-register --password-file '" +
        dir.File("site.pw") + "'");
    ASSERT_EQ(told.status, 0) << told.output;
    EXPECT_EQ(told.output.find("old collations"), std::string::npos) << told.output;
}

TEST(ConvertedServerDatabase, ADatabaseThatIsNotThereIsAnError) {
    using Server = vantor::testing::CMariaDbServer;
    const Server& server = Server::Instance();
    ASSERT_TRUE(server.Running()) << server.Error();
    support_test::TempDir dir("vantor-convert");
    const vantor::testing::ShellResult r =
        vantor::testing::RunShell(CreateScript(dir, "vantor_not_there") + " --convert");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("there is no database vantor_not_there to convert"), std::string::npos)
        << r.output;
}

}  // namespace
