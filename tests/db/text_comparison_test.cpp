// How the system database compares and sorts text, on SQLite and on a MariaDB server: the
// Parts' statements find, count and order the same rows on both wherever the text is
// ASCII. Outside ASCII the server folds accents and sorts by the alphabet; those rows are
// the differences docs/ARCHITECTURE.md names. A server database made with the earlier
// collation is converted in place by db/create_mariadb_database.sh --convert and then
// answers as a new one.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/odbc/connection_text.h"
#include "platform/odbc/odbc.h"
#include "services/database/collation_check.h"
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

// Every column's and constraint's attributes but its collation: what --convert keeps.
std::string Attributes(Connection& c) {
    return Answer(c,
                  "SELECT TABLE_NAME, COLUMN_NAME, COLUMN_TYPE, IS_NULLABLE, COLUMN_DEFAULT, "
                  "EXTRA, GENERATION_EXPRESSION, COLUMN_COMMENT FROM information_schema.COLUMNS "
                  "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME, ORDINAL_POSITION") +
           "\n" +
           Answer(c,
                  "SELECT TABLE_NAME, CONSTRAINT_NAME, LEVEL, CHECK_CLAUSE FROM "
                  "information_schema.CHECK_CONSTRAINTS WHERE CONSTRAINT_SCHEMA = DATABASE() "
                  "ORDER BY TABLE_NAME, CONSTRAINT_NAME");
}

// The tables whose own collation or a text column's is neither of the schema's two.
std::string StaleTables(Connection& c) {
    return Answer(c,
                  "SELECT TABLE_NAME FROM information_schema.COLUMNS WHERE "
                  "TABLE_SCHEMA = DATABASE() AND COLLATION_NAME NOT IN "
                  "('utf8mb4_general_nopad_ci', 'utf8mb4_nopad_bin') UNION SELECT TABLE_NAME "
                  "FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                  "TABLE_COLLATION NOT IN ('utf8mb4_general_nopad_ci', 'utf8mb4_nopad_bin') "
                  "ORDER BY 1");
}

// Starts `command` in a session of its own, its output to `log`: its process group id.
pid_t StartInBackground(const std::string& command, const std::string& log) {
    const vantor::testing::ShellResult r =
        vantor::testing::RunShell("setsid " + command + " > '" + log + "' 2>&1 & echo $!");
    return static_cast<pid_t>(std::stol(r.output));
}

struct ConvertRun {
    const char* what;
    // The table a reader holds while the first run converts, or none; the first run is
    // killed there, or its ALTER waits out the server's lock wait and the run goes on.
    const char* heldAt;
    bool killed;
};
void PrintTo(const ConvertRun& run, std::ostream* out) {
    *out << run.what;
}

class ConvertedSiteDatabase : public ::testing::TestWithParam<ConvertRun> {};

// A site's own table with generated columns, a DEFAULT holding a quote and backslashes,
// CHECK constraints of a column and of the table, and a generated column a site added to
// a table of the system's: every table is converted and keeps everything but its
// collation, in one run, killed midway and run again, or past a table it could not
// convert and run again. The database service's start-up line counts the tables the
// conversion converts.
TEST_P(ConvertedSiteDatabase, KeepsEveryAttributeButTheCollation) {
    using Server = vantor::testing::CMariaDbServer;
    const Server& server = Server::Instance();
    ASSERT_TRUE(server.Running()) << server.Error();
    SystemDatabase old(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    support_test::TempDir dir("vantor-convert");
    Connection c = LoadEarlierSchema(old, dir);
    c.Execute("CREATE TABLE SiteBays (Bay VARCHAR(20) NOT NULL DEFAULT 'it''s C:\\bays\\' "
              "CHECK (Bay <> ''), Label VARCHAR(60) AS (CONCAT(Bay, ' \\ ''x''')) VIRTUAL, "
              "Code VARCHAR(20) AS (UPPER(Bay)) STORED COMMENT 'c\\d', Tank INT, "
              "Note VARCHAR(10) CHARACTER SET utf8mb4 COLLATE utf8mb4_bin DEFAULT '\\', "
              "CONSTRAINT SmallTank CHECK (Tank < 100)) "
              "CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci");
    c.Execute("ALTER TABLE JobNumber ADD SiteKey VARCHAR(60) AS (CONCAT(JobNo, '/', LineNo)) "
              "STORED, ADD SiteLine VARCHAR(60) AS (LOWER(JobNo)) VIRTUAL");
    c.Execute("INSERT INTO JobNumber (JobNo, LineNo) VALUES ('WO-1', '2')");
    const std::string attributes = Attributes(c);
    const std::string stale = StaleTables(c);
    const auto staleCount = std::count(stale.begin(), stale.end(), ' ') + 1;
    EXPECT_EQ(hubro::StaleCollationLine(old.ConnectionText(), 5000),
              "HubroS: Start -> e[" + std::to_string(staleCount) +
                  " tables of the database still compare text with an earlier collation "
                  "(trailing blanks ignored): convert them with create_mariadb_database.sh "
                  "--convert]");

    const std::string convert = CreateScript(dir, old.DatabaseName()) + " --convert";
    std::string told;
    if (GetParam().heldAt && GetParam().killed) {
        // A reader of the table holds the conversion there until the run is killed.
        Connection reader = old.Connect();
        reader.BeginTransaction(platform::odbc::TransactionMode::Standard);
        reader.QueryValue(std::string("SELECT COUNT(*) FROM ") + GetParam().heldAt);
        const pid_t run = StartInBackground(convert, dir.File("first.log"));
        Connection watch(server.SystemConnectionText(""));
        const std::string waiting =
            std::string("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                        "'ALTER TABLE %") + GetParam().heldAt + "%'";
        for (int i = 0; i < 600 && watch.QueryValue(waiting) == "0"; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(watch.QueryValue(waiting), "1") << support_test::ReadFile(dir.File("first.log"));
        ::kill(-run, SIGKILL);
        reader.Rollback();
        told = support_test::ReadFile(dir.File("first.log"));
        EXPECT_NE(told.find("Converted the table JobNumber"), std::string::npos) << told;
        EXPECT_EQ(told.find("Converted the table SiteBays"), std::string::npos) << told;
    } else if (GetParam().heldAt) {
        // The held table's ALTER gives up after the server's lock wait: it is named, the
        // tables after it are converted, and the run fails.
        Connection admin("DRIVER={MariaDB Unicode};SERVER={127.0.0.1};PORT={" +
                         std::to_string(server.Port()) + "};UID={" + Server::kAdminUser +
                         "};PWD=" + platform::odbc::BracedValue(Server::kAdminPassword));
        const std::string wait = admin.QueryValue("SELECT @@GLOBAL.lock_wait_timeout");
        admin.Execute("SET GLOBAL lock_wait_timeout = 1");
        Connection reader = old.Connect();
        reader.BeginTransaction(platform::odbc::TransactionMode::Standard);
        reader.QueryValue(std::string("SELECT COUNT(*) FROM ") + GetParam().heldAt);
        const vantor::testing::ShellResult first = vantor::testing::RunShell(convert);
        admin.Execute("SET GLOBAL lock_wait_timeout = " + wait);
        reader.Rollback();
        told = first.output;
        EXPECT_NE(first.status, 0) << told;
        EXPECT_NE(told.find(std::string("cannot convert the table ") + GetParam().heldAt +
                            " (it is left as it was)"),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find("Converted the table SiteBays"), std::string::npos) << told;
        EXPECT_NE(told.find("; 1 could not be converted"), std::string::npos) << told;
    }
    const vantor::testing::ShellResult run = vantor::testing::RunShell(convert);
    ASSERT_EQ(run.status, 0) << told << run.output;
    if (!GetParam().heldAt) {
        EXPECT_NE(run.output.find("Converted " + std::to_string(staleCount) + " tables"),
                  std::string::npos)
            << run.output;
    }
    EXPECT_NE((told + run.output).find("Converted the table SiteBays to utf8mb4_general_nopad_ci"),
              std::string::npos)
        << told << run.output;

    Connection after = old.Connect();
    EXPECT_EQ(StaleTables(after), "");
    EXPECT_EQ(Attributes(after), attributes);
    EXPECT_EQ(hubro::StaleCollationLine(old.ConnectionText(), 5000), std::nullopt);
    EXPECT_EQ(Answer(after, "SELECT COLLATION_NAME FROM information_schema.COLUMNS WHERE "
                            "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'SiteBays' AND "
                            "COLLATION_NAME IS NOT NULL ORDER BY ORDINAL_POSITION"),
              "utf8mb4_general_nopad_ci utf8mb4_general_nopad_ci utf8mb4_general_nopad_ci "
              "utf8mb4_nopad_bin");
    // The values come out as they went in, byte for byte, and the checks still refuse.
    after.Execute("INSERT INTO SiteBays (Tank) VALUES (1)");
    EXPECT_EQ(Answer(after, "SELECT Bay, Label, Code, Note FROM SiteBays"),
              "it's C:\\bays\\|it's C:\\bays\\ \\ 'x'|IT'S C:\\BAYS\\|\\");
    EXPECT_EQ(Answer(after, "SELECT SiteKey, SiteLine FROM JobNumber"), "WO-1/2|wo-1");
    EXPECT_THROW(after.Execute("INSERT INTO SiteBays (Bay, Tank) VALUES ('', 1)"),
                 platform::odbc::DbError);
    EXPECT_THROW(after.Execute("INSERT INTO SiteBays (Tank) VALUES (100)"),
                 platform::odbc::DbError);

    const vantor::testing::ShellResult again = vantor::testing::RunShell(convert);
    EXPECT_NE(again.output.find("nothing converted"), std::string::npos) << again.output;
}

INSTANTIATE_TEST_SUITE_P(Runs, ConvertedSiteDatabase,
                         ::testing::Values(ConvertRun{"InOneRun", nullptr, false},
                                           ConvertRun{"KilledMidwayAndRunAgain",
                                                      "MessageHistory", true},
                                           ConvertRun{"ATableItCannotConvertIsNamed",
                                                      "MessageHistory", false}),
                         [](const ::testing::TestParamInfo<ConvertRun>& info) {
                             return std::string(info.param.what);
                         });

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
