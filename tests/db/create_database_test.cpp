// db/create_database.sh: the database file, its modes and the registered data source,
// checked through the ODBC command-line client in a private ODBC folder.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"

namespace {

using vantor::testing::RunShell;
using Result = vantor::testing::ShellResult;
using support_test::ReadFile;
using vantor::testing::TempDatabase;

class CreateDatabaseScript : public ::testing::Test {
protected:
    CreateDatabaseScript() : odbc_(root_ + "/odbc"), file_(root_ + "/data/vantor.db") {}

    Result Create(const std::string& options) {
        return RunShell("'" + TempDatabase::SourcePath("db/create_database.sh") + "' " + options +
                        " --odbc-folder '" + odbc_ + "' '" + file_ + "'");
    }
    // Runs one statement through the registered data source, as any ODBC program would.
    Result Sql(const std::string& statement) {
        return RunShell("echo \"" + statement + "\" | ODBCSYSINI='" + odbc_ + "' ODBCINI='" +
                        odbc_ + "/odbc.ini' isql VantorDB -b -v -d'|'");
    }

    support_test::TempDir dir_{"vantor-createdb"};
    const std::string root_ = dir_.Path();
    std::string odbc_, file_;
};

TEST_F(CreateDatabaseScript, CreatesAGroupOnlyFileAndRegistersTheDataSource) {
    Result r = Create("--demo");
    ASSERT_EQ(r.status, 0) << r.output;

    struct stat st;
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    ASSERT_EQ(stat((root_ + "/data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 02770u);

    const std::string ini = ReadFile(odbc_ + "/odbc.ini");
    for (const std::string& line :
         std::vector<std::string>{"[VantorDB]", "Driver=SQLite3", "Database=" + file_,
                                  "Timeout=2000", "NoCreat=1", "JournalMode=WAL"}) {
        EXPECT_NE(ini.find(line + "\n"), std::string::npos) << line << " missing in\n" << ini;
    }

    Result q = Sql("SELECT Pin, EmployeNumber FROM User");
    EXPECT_EQ(q.status, 0) << q.output;
    EXPECT_EQ(q.output, "1234|1\n");
    EXPECT_EQ(Sql("PRAGMA journal_mode").output, "wal\n");
}

TEST_F(CreateDatabaseScript, KeepsAnExistingDatabaseUnlessForced) {
    ASSERT_EQ(Create("--demo").status, 0);
    ASSERT_EQ(Sql("INSERT INTO User (Name) VALUES ('Second')").status, 0);

    // Run again, as the set-up does: the rows stay, the registration is renewed.
    Result again = Create("--lock-timeout 500");
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_EQ(Sql("SELECT Count(*) FROM User").output, "2\n");
    const std::string ini = ReadFile(odbc_ + "/odbc.ini");
    EXPECT_NE(ini.find("Timeout=500\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("Timeout=2000"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("[VantorDB]"), ini.rfind("[VantorDB]")) << "registered twice:\n" << ini;

    ASSERT_EQ(Create("--force").status, 0);
    EXPECT_EQ(Sql("SELECT Count(*) FROM User").output, "0\n");
    EXPECT_EQ(Sql("SELECT Count(*) FROM AlertTypes").output, "5\n");
}

TEST_F(CreateDatabaseScript, RefusesAFolderOpenToOtherUsers) {
    const std::string shared = root_ + "/data";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    Result r = Create("");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.output.find("open to other users"), std::string::npos) << r.output;
    struct stat st;
    EXPECT_NE(stat(file_.c_str(), &st), 0);
}

}  // namespace
