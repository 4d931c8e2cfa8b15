// db/create_database.sh: the database file, its modes and the registered data source,
// checked through the ODBC command-line client in a private ODBC folder.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"

namespace {

using vantor::testing::RunShell;
using Result = vantor::testing::ShellResult;
using support_test::ReadFile;
using vantor::testing::TempDatabase;

// Fixture giving each test a fresh temporary directory; the script is always pointed at an ODBC
// folder and a database path inside it, so registrations land in that folder and not in the user's
// own ODBC setup.
class CreateDatabaseScript : public ::testing::Test {
protected:
    // odbc_ and file_ are built from root_, which works only because members initialise in
    // declaration order: dir_, then root_, then these two. Moving root_ below them would hand the
    // constructor an empty path.
    CreateDatabaseScript() : odbc_(root_ + "/odbc"), file_(root_ + "/data/vantor.db") {}

    // The options go in unquoted, so they may hold several flags or be empty. The script path,
    // ODBC folder and database file are single-quoted so each stays one shell word; the database
    // file is always the last argument.
    Result Create(const std::string& options) {
        return RunShell("'" + TempDatabase::SourcePath("db/create_database.sh") + "' " + options +
                        " --odbc-folder '" + odbc_ + "' '" + file_ + "'");
    }
    // Runs one statement through the registered data source, as any ODBC program would.
    Result Sql(const std::string& statement) {
        // ODBCSYSINI and ODBCINI send the driver manager to the private folder. isql runs in batch
        // mode (-b), prints errors (-v) and separates columns with '|', which is why the expected
        // outputs look like "1234|1\n".
        return RunShell("echo \"" + statement + "\" | ODBCSYSINI='" + odbc_ + "' ODBCINI='" +
                        odbc_ + "/odbc.ini' isql VantorDB -b -v -d'|'");
    }

    // Must stay declared before root_, whose default initialiser reads this directory's path.
    support_test::TempDir dir_{"vantor-createdb"};
    const std::string root_ = dir_.Path();
    std::string odbc_, file_;
};

// One run with --demo must yield the file, the folder modes, the data source entry and readable
// demo rows.
TEST_F(CreateDatabaseScript, CreatesAGroupOnlyFileAndRegistersTheDataSource) {
    // The demo rows are read back below as PIN 1234 with employee number 1.
    Result r = Create("--demo");
    ASSERT_EQ(r.status, 0) << r.output;

    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    // 07777 keeps the setuid, setgid and sticky bits as well as the permissions, so 0660 means
    // exactly read/write for owner and group, nothing for others and no special bits.
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    ASSERT_EQ(stat((root_ + "/data").c_str(), &st), 0);
    // 02770 is the setgid bit plus rwx for owner and group, so files made inside take the folder's
    // group.
    EXPECT_EQ(st.st_mode & 07777, 02770u);

    const std::string ini = ReadFile(odbc_ + "/odbc.ini");
    // Each entry must end in a newline in the file, so "Timeout=2000" does not pass on a line such
    // as "Timeout=20000".
    for (const std::string& line :
         std::vector<std::string>{"[VantorDB]", "Driver=SQLite3", "Database=" + file_,
                                  "Timeout=2000", "NoCreat=1", "JournalMode=WAL"}) {
        EXPECT_NE(ini.find(line + "\n"), std::string::npos) << line << " missing in\n" << ini;
    }

    // The query goes through the registered name, not the file path, so it proves the registration
    // itself works.
    Result q = Sql("SELECT Pin, EmployeNumber FROM User");
    EXPECT_EQ(q.status, 0) << q.output;
    EXPECT_EQ(q.output, "1234|1\n");
    // WAL is kept in the database file, so a later connection through the data source still
    // reports it.
    EXPECT_EQ(Sql("PRAGMA journal_mode").output, "wal\n");
}

// A second run without --force keeps the data; --force starts over with only the seeded lookup
// rows.
TEST_F(CreateDatabaseScript, KeepsAnExistingDatabaseUnlessForced) {
    ASSERT_EQ(Create("--demo").status, 0);
    // Adds a second user through the data source, so the count after the rerun below shows whether
    // rows survived.
    ASSERT_EQ(Sql("INSERT INTO User (Name) VALUES ('Second')").status, 0);

    // Run again, as the set-up does: the rows stay, the registration is renewed.
    Result again = Create("--lock-timeout 500");
    ASSERT_EQ(again.status, 0) << again.output;
    // 2 is the demo user plus the row added above.
    EXPECT_EQ(Sql("SELECT Count(*) FROM User").output, "2\n");
    const std::string ini = ReadFile(odbc_ + "/odbc.ini");
    // The new --lock-timeout value replaces the old one rather than being added next to it.
    EXPECT_NE(ini.find("Timeout=500\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("Timeout=2000"), std::string::npos) << ini;
    // The first and last position of the header coincide only when it appears at most once.
    EXPECT_EQ(ini.find("[VantorDB]"), ini.rfind("[VantorDB]")) << "registered twice:\n" << ini;

    // --force without --demo: User ends up empty, while AlertTypes still receives its five seeded
    // rows.
    ASSERT_EQ(Create("--force").status, 0);
    EXPECT_EQ(Sql("SELECT Count(*) FROM User").output, "0\n");
    EXPECT_EQ(Sql("SELECT Count(*) FROM AlertTypes").output, "5\n");
}

// A world-writable data folder must stop the script before it creates anything.
TEST_F(CreateDatabaseScript, RefusesAFolderOpenToOtherUsers) {
    const std::string shared = root_ + "/data";
    // mkdir's mode is cut by the umask, so the chmod that follows is what really makes the folder
    // 0777.
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    Result r = Create("");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("open to other users"), std::string::npos) << r.output;
    struct stat st;
    // stat failing shows that no database file was left behind after the refusal.
    EXPECT_NE(stat(file_.c_str(), &st), 0);
}

// db/create_mariadb_database.sh against the tests' private server, as an installer with
// an account that may create databases and users.
class CreateMariaDbDatabaseScript : public ::testing::Test {
protected:
    using Server = vantor::testing::CMariaDbServer;

    // The temporary ofstream is flushed and closed at the end of the statement, before chmod
    // restricts the admin password file to its owner.
    CreateMariaDbDatabaseScript() {
        std::ofstream(admin_) << Server::kAdminPassword << "\n";
        chmod(admin_.c_str(), 0600);
    }

    Result Create(const std::string& options) {
        const Server& server = Server::Instance();
        return RunShell("'" + TempDatabase::SourcePath("db/create_mariadb_database.sh") +
                        "' --host 127.0.0.1 --port " + std::to_string(server.Port()) +
                        " --admin-user " + Server::kAdminUser + " --admin-password-file '" +
                        admin_ + "' --database " + database_ +
                        " --user vantor_app --user-host 127.0.0.1 --password-file '" + password_ +
                        "' --odbc-folder '" + odbc_ + "' " + options);
    }
    // Same query path as the SQLite fixture, through this fixture's own ODBC folder.
    Result Sql(const std::string& statement) {
        return RunShell("echo \"" + statement + "\" | ODBCSYSINI='" + odbc_ + "' ODBCINI='" +
                        odbc_ + "/odbc.ini' isql VantorDB -b -v -d'|'");
    }

    support_test::TempDir dir_{"vantor-createmariadb"};
    const std::string root_ = dir_.Path();
    // password_ does not exist before the first run; the test below reads it after the script has
    // written it.
    const std::string odbc_ = root_ + "/odbc", admin_ = root_ + "/admin.pw",
                      password_ = root_ + "/vantor.pw";
    // The process id in the name keeps databases from separate test processes apart on the shared
    // server.
    const std::string database_ = "vantor_script_" + std::to_string(::getpid());
};

TEST_F(CreateMariaDbDatabaseScript, CreatesTheDatabaseAndItsUserAndKeepsThePasswordPrivate) {
    // Stops early with the server's start-up error when no server is available.
    ASSERT_TRUE(Server::Instance().Running()) << Server::Instance().Error();
    Result r = Create("--demo");
    ASSERT_EQ(r.status, 0) << r.output;

    struct stat st;
    ASSERT_EQ(stat(password_.c_str(), &st), 0);
    // The generated password file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string password = ReadFile(password_);
    // Strips trailing newlines so the password can be searched for in the output and in the ini
    // file.
    password.erase(password.find_last_not_of('\n') + 1);
    ASSERT_GE(password.size(), 16u);
    EXPECT_EQ(r.output.find(password), std::string::npos) << "the password was shown";
    EXPECT_EQ(r.output.find(Server::kAdminPassword), std::string::npos);

    const std::string ini = ReadFile(odbc_ + "/odbc.ini");
    ASSERT_EQ(stat((odbc_ + "/odbc.ini").c_str(), &st), 0);
    // 0640 keeps others out of the data source file, which holds the password in plain text.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the data source holds the password";
    for (const std::string& line : std::vector<std::string>{
             "[VantorDB]", "Driver=MariaDB Unicode", "SERVER=127.0.0.1", "DATABASE=" + database_,
             "USER=vantor_app", "PASSWORD=" + password, "OPTION=2", "Timeout=2000",
             "CONN_TIMEOUT=5"}) {
        EXPECT_NE(ini.find(line + "\n"), std::string::npos) << line << " missing in\n" << ini;
    }

    // The programs' account reads the demo rows and may not manage the server.
    Result q = Sql("SELECT Pin, EmployeNumber FROM User");
    EXPECT_EQ(q.status, 0) << q.output;
    EXPECT_EQ(q.output, "1234|1\n");
    // The app account must get an access error both for managing users and for reading the
    // server's own account table.
    for (const char* refused : {"CREATE USER intruder", "SELECT Count(*) FROM mysql.user"}) {
        const Result denied = Sql(refused);
        EXPECT_NE(denied.output.find("denied"), std::string::npos)
            << refused << ": " << denied.output;
    }

    // Run again: rows and password stay; the data source is written once.
    ASSERT_EQ(Sql("INSERT INTO User (Name) VALUES ('Second')").status, 0);
    // A rerun with a new timeout, after adding a row, must keep the rows and the password.
    Result again = Create("--lock-timeout 500");
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(Sql("SELECT Count(*) FROM User").output, "2\n");
    const std::string renewed = ReadFile(odbc_ + "/odbc.ini");
    EXPECT_NE(renewed.find("Timeout=500\n"), std::string::npos) << renewed;
    EXPECT_EQ(renewed.find("[VantorDB]"), renewed.rfind("[VantorDB]")) << renewed;
    // The rerun left the password unchanged, so the first run's file still matches the data
    // source.
    EXPECT_NE(renewed.find("PASSWORD=" + password + "\n"), std::string::npos);

    // A further PC registers the data source only, with the password file it was given.
    const std::string secondPc = root_ + "/second-pc";
    const Server& server = Server::Instance();
    // --register-only gets no admin account; it only writes a data source into the new folder
    // using the existing password file.
    Result registered =
        RunShell("'" + TempDatabase::SourcePath("db/create_mariadb_database.sh") +
                 "' --register-only --host 127.0.0.1 --port " + std::to_string(server.Port()) +
                 " --database " + database_ + " --user vantor_app --password-file '" + password_ +
                 "' --odbc-folder '" + secondPc + "'");
    ASSERT_EQ(registered.status, 0) << registered.output;
    Result read = RunShell("echo \"SELECT Count(*) FROM User\" | ODBCSYSINI='" + secondPc +
                           "' ODBCINI='" + secondPc + "/odbc.ini' isql VantorDB -b -v -d'|'");
    // The second folder reaches the same database: it sees the demo user plus the row inserted
    // above.
    EXPECT_EQ(read.output, "2\n");
}

TEST_F(CreateMariaDbDatabaseScript, RefusesAPasswordFileOthersMayRead) {
    // The temporary stream is closed before the chmod below makes the file readable by everyone.
    std::ofstream(password_) << "Visible-to-all-1\n";
    ASSERT_EQ(chmod(password_.c_str(), 0644), 0);
    Result r = Create("");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("open to other users"), std::string::npos) << r.output;
    // The refusal must not echo the file's contents.
    EXPECT_EQ(r.output.find("Visible-to-all-1"), std::string::npos);
}

}  // namespace
