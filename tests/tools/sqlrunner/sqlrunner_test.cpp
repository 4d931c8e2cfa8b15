// Quarv, the SQL script runner, against a temporary SQLite data source.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/odbc/odbc.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"
#include "tools/sqlrunner/quarv.h"

namespace {

using vantor::testing::TempDatabase;
using vantor::testing::TempDatabaseOptions;

// Printed before any script line, filled from the name and version RunQuarv passes; it ends in
// five '\n', which the refused cases count.
const std::string kBanner =
    "-----------------------------------\n"
    "Acme ODBC query line tool\n"
    "Version 1.23\n"
    "-----------------------------------\n"
    "\n";

// Each test gets a fresh temporary database holding only table t, a temporary folder for scripts,
// and a stream that collects what Run prints.
class SqlRunnerTest : public ::testing::Test {
protected:
    SqlRunnerTest() : db_(TempDatabaseOptions{.schema = false}) {
        db_.Connect().Execute("CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)");
    }

    // Binary mode writes "\r\n" untouched, which the CRLF test relies on.
    std::string WriteScript(const std::string& text, const std::string& name = "script.txt") {
        const std::string path = folder_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    int RunQuarv(const std::vector<std::string>& args) {
        // Cleared first so Output holds only this run's text.
        out_.str("");
        return quarv::Run(args, out_, "Acme", "1.23");
    }
    std::string Output() const { return out_.str(); }
    // Names are joined with ',' in table order; the tests compare the result against the rows the
    // scripts should have inserted.
    std::string Rows() { return db_.Connect().QueryValue("SELECT group_concat(name, ',') FROM t"); }

    TempDatabase db_;
    // Declared before folder_, so folder_ is initialised from a directory that already exists;
    // swapping them would read dir_ before it is constructed.
    support_test::TempDir dir_{"quarv"};
    const std::string folder_ = dir_.Path();
    std::ostringstream out_;
};

TEST_F(SqlRunnerTest, ReportsEachLineByItsNumberInTheFile) {
    // The text before the quoted value is 30 characters and the closing "')" is 2, so 28 x's make
    // exactly 60; 29 y's make 61, one over the limit.
    const std::string sixty = "INSERT INTO t (name) VALUES ('" + std::string(28, 'x') + "')";
    const std::string sixtyOne = "INSERT INTO t (name) VALUES ('" + std::string(29, 'y') + "')";
    ASSERT_EQ(sixty.size(), 60u);
    const std::string script =
        "VantorDB\n"
        "INSERT INTO t (name) VALUES ('a')\n"
        "SELEC nonsense\n"
        "\n" +
        sixty + "\n" + sixtyOne + "\n" + "SELECT * FROM t";  // no last LF
    EXPECT_EQ(RunQuarv({WriteScript(script)}), 0);
    EXPECT_EQ(Output(), kBanner +
                            "Line1...OK [OPENODBC] [VantorDB]\n"
                            "Line2...OK [INSERT INTO t (name) VALUES ('a')]\n"
                            "Line3...ERROR [[SQLite]near \"SELEC\": syntax error (1)]\n"
                            "Line4...ERROR [[unixODBC][Driver Manager]Invalid string or "
                            "buffer length]\n"
                            "Line5...OK [" +
                            sixty +
                            "]\n"
                            "Line6...OK [" +
                            sixtyOne.substr(0, 58) +
                            "  ...>>>]\n"
                            "Line7...OK [SELECT * FROM t]\n");
    // No transaction: what succeeded stays done around the failures.
    EXPECT_EQ(Rows(), "a," + std::string(28, 'x') + "," + std::string(29, 'y'));
}

// The CR is stripped, so neither the report nor the stored value ends in one.
TEST_F(SqlRunnerTest, ReadsScriptsWithCrLfLineEnds) {
    EXPECT_EQ(RunQuarv({WriteScript("VantorDB\r\nINSERT INTO t (name) VALUES ('crlf')\r\n")}), 0);
    EXPECT_EQ(Output(), kBanner +
                            "Line1...OK [OPENODBC] [VantorDB]\n"
                            "Line2...OK [INSERT INTO t (name) VALUES ('crlf')]\n");
    EXPECT_EQ(Rows(), "crlf");
}

// The trigger's message holds two line feeds; the runner drops them so the report stays on one
// line, with the error code in parentheses after the message.
TEST_F(SqlRunnerTest, PrintsAMultiLineErrorMessageAsOneLine) {
    db_.Connect().Execute(
        "CREATE TRIGGER refuse BEFORE INSERT ON t WHEN NEW.name = 'no' "
        "BEGIN SELECT RAISE(ABORT, 'first line\nsecond line\n'); END");
    RunQuarv({WriteScript("VantorDB\nINSERT INTO t (name) VALUES ('no')\n")});
    EXPECT_EQ(Output(), kBanner +
                            "Line1...OK [OPENODBC] [VantorDB]\n"
                            "Line2...ERROR [[SQLite]first linesecond line (19)]\n");
}

// The limit counts UTF-8 characters: 60 two-byte characters (120 bytes) pass unchanged, 61 are cut
// to 58 characters (116 bytes) plus the marker.
TEST(SqlRunnerShorten, CountsCharactersNotBytes) {
    EXPECT_EQ(quarv::ShortenStatement(std::string(60, 'a')), std::string(60, 'a'));
    EXPECT_EQ(quarv::ShortenStatement(std::string(61, 'a')), std::string(58, 'a') + "  ...>>>");
    std::string umlauts;
    for (int i = 0; i < 60; ++i) umlauts += "\xC3\xA4";  // 60 characters, 120 bytes
    EXPECT_EQ(quarv::ShortenStatement(umlauts), umlauts);
    EXPECT_EQ(quarv::ShortenStatement(umlauts + "b"), umlauts.substr(0, 116) + "  ...>>>");
    EXPECT_EQ(quarv::ShortenStatement(""), "");
}

// Leading blanks, letter case and a trailing ';' are ignored. A BEGIN NOT ATOMIC block and
// ROLLBACK TO SAVEPOINT count as writes, not as a transaction's start or end.
TEST(SqlRunnerLineKind, OnlyATransactionsOwnLinesHoldTheLockAcrossLines) {
    using quarv::LineKind;
    const struct {
        const char* line;
        LineKind kind;
    } cases[] = {
        {"SELECT * FROM Fluid", LineKind::Read},
        {"  select 1;", LineKind::Read},
        {"INSERT INTO Fluid (TankNo) VALUES ('1')", LineKind::Write},
        {"BEGIN", LineKind::Begin},
        {"begin;", LineKind::Begin},
        {"BEGIN WORK", LineKind::Begin},
        {"START TRANSACTION", LineKind::Begin},
        {"BEGIN NOT ATOMIC SELECT 1; END", LineKind::Write},
        {"COMMIT", LineKind::End},
        {"ROLLBACK;", LineKind::End},
        {"ROLLBACK TO SAVEPOINT a", LineKind::Write},
    };
    // Streaming the line names the failing case.
    for (const auto& c : cases) EXPECT_EQ(quarv::KindOfLine(c.line), c.kind) << c.line;
}

TEST_F(SqlRunnerTest, AnEmptyScriptPrintsOnlyTheBanner) {
    // With no first line there is no data source and no line report, yet the exit code is still 0.
    EXPECT_EQ(RunQuarv({WriteScript("")}), 0);
    EXPECT_EQ(Output(), kBanner);
}

struct OpenCase {
    const char* name;
    std::vector<std::string> args;  // "<dir>" stands for the test's folder
};

class SqlRunnerOpenTest : public SqlRunnerTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(SqlRunnerOpenTest, FailsToOpenTheScriptWithExitCodeZero) {
    std::vector<std::string> args;
    const std::string script = WriteScript("VantorDB\nINSERT INTO t (name) VALUES ('ran')\n");
    for (const std::string& a : GetParam().args) {
        // "<dir>" becomes the folder itself, "<script>" the written script, and any other entry a
        // file name inside the folder.
        args.push_back(a == "<dir>" ? folder_ : a == "<script>" ? script : folder_ + "/" + a);
    }
    // Every unusable argument list, even two copies of a valid script, prints only the open error
    // and exits with 0; the script never runs, so t stays empty.
    EXPECT_EQ(RunQuarv(args), 0);
    EXPECT_EQ(Output(), kBanner + "Error opening file\n");
    EXPECT_EQ(Rows(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, SqlRunnerOpenTest,
                         ::testing::Values(OpenCase{"Missing", {"missing.txt"}},
                                           OpenCase{"Folder", {"<dir>"}},
                                           OpenCase{"TwoArguments", {"<script>", "<script>"}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
    const char* name;
    const char* firstLine;
    const char* messagePart;
};

// gtest calls this to print the parameter in failure messages, showing just the case name.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

class SqlRunnerRefusedTest : public SqlRunnerTest,
                             public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(SqlRunnerRefusedTest, StopsBeforeAnyStatementWithANonZeroExit) {
    const std::string script =
        std::string(GetParam().firstLine) + "\nINSERT INTO t (name) VALUES ('ran')\n";
    EXPECT_EQ(RunQuarv({WriteScript(script)}), 1);
    const std::string out = Output();
    // rfind from position 0 returning 0 is a prefix test.
    ASSERT_EQ(out.rfind(kBanner + "Line1...ERROR [", 0), 0u) << out;
    EXPECT_NE(out.find(GetParam().messagePart), std::string::npos) << out;
    EXPECT_EQ(out.back(), '\n');
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 6) << out;  // banner + one line
    EXPECT_EQ(Rows(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SqlRunnerRefusedTest,
    ::testing::Values(RefusedCase{"ConnectionAttributes", "VantorDB;Database=/tmp/other.db",
                                  "Not a data source name"},
                      RefusedCase{"DriverText", "DRIVER={SQLite3}", "Not a data source name"},
                      RefusedCase{"EmptyLine", "", "Not a data source name"},
                      RefusedCase{"UnknownSource", "NoSuchSource", "Data source name not found"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
