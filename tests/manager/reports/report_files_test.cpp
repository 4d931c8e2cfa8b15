// The report files: what the loaders refuse (naming the file and the place), and every
// statement of the catalogue, the built-in one and the tests', run on the report
// database.

#include <gtest/gtest.h>

#include <QByteArray>

#include "manager/reports/report_connection.h"
#include "manager/reports/report_file_error.h"
#include "manager/shell/data/data_error.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/test_files.h"
#include "tests/manager/manager_fixture.h"
#include "tests/manager/reports/report_test_support.h"

namespace {

using namespace reports_test;

void ExpectRefused(const std::function<void()>& load, const std::string& file,
                   const std::string& message) {
    try {
        load();
        ADD_FAILURE() << "took " << message;
    } catch (const CReportFileError& error) {
        const std::string what = error.what();
        // rfind with position 0 can only match at the start, so this is a starts-with test:
        // "X.json: unknown key 'statment'" passes, while a message naming another file or none
        // fails.
        EXPECT_EQ(what.rfind(file + ": ", 0), 0u) << what;
        EXPECT_NE(what.find(message), std::string::npos) << what;
    }
}

TEST(ReportFilesTest, BadCommandFilesAreRefused) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Each message is matched as a substring, so a case names only the part that tells its refusal
    // apart. In the second count case the '?' inside quotes is not counted, so the statement has
    // one marker against two parameters.
    const std::vector<Case> cases = {
        {R"({"name": "X", "statement": )", "not a JSON document"},
        {R"({"name": "X", "statment": "SELECT 1"})", "unknown key 'statment'"},
        {R"({"name": "X Y", "statement": "SELECT 1"})", "not a plain name"},
        {R"({"name": "X", "statement": "SELECT a FROM t WHERE a LIKE ?"})",
         "1 '?' markers but 0 parameters"},
        {R"({"name": "X", "statement": "SELECT '?' FROM t WHERE b = ?", "parameters": [{"name": "A"}, {"name": "B"}]})",
         "1 '?' markers but 2 parameters"},
        {R"({"name": "X", "statement": "SELECT \"Disp Volume\" FROM t"})", "quotes a name"},
        {R"({"name": "X", "statement": "SELECT 1; DELETE FROM t"})", "holds a ';'"},
        {R"({"name": "X", "statement": "SELECT (1 FROM t"})", "unclosed"},
        {R"({"name": "X", "statement": "SELECT a FROM t WHERE a = ?", "parameters": [{"name": "A", "type": "date"}]})",
         "type 'date'"},
        {R"({"name": "X", "statement": "SELECT a FROM t WHERE a = ?", "parameters": [{"name": "A", "size": 0}]})",
         "size must be above 0"},
        {R"({"name": "X", "statement": "SELECT a FROM t", "groupBy": ["a"]})",
         "belong to a grouping"},
        {R"({"name": "X", "statement": "SELECT a FROM t ORDER BY a", "child": "C"})",
         "at least one group column"},
        {R"({"name": "X", "statement": "SELECT a FROM t ORDER BY a", "child": "C", "groupBy": ["a"], "aggregates": ["COUNT(C.'a') AS n"]})",
         "SUM(child.'column') AS name"},
        {R"({"name": "X", "statement": "SELECT a FROM t ORDER BY a", "child": "C", "groupBy": ["a"], "aggregates": ["SUM(D.'a') AS n"]})",
         "child 'C'"},
        {R"({"name": "X", "statement": "SELECT a FROM t", "child": "C", "groupBy": ["a"]})",
         "needs lastOrder"},
        {R"({"name": "X", "statement": "SELECT a FROM t", "child": "C", "groupBy": ["a"], "lastOrder": "b ORDER BY c"})",
         "lastOrder 'b ORDER BY c' is not a list of order terms"},
        {R"({"name": "X", "statement": "SELECT a FROM t", "child": "C", "groupBy": ["a"], "lastOrder": "b; DELETE FROM t"})",
         "is not a list of order terms"},
        {R"({"name": "X", "statement": "SELECT a FROM t", "child": "C", "groupBy": ["a"], "lastOrder": "b = ?"})",
         "is not a list of order terms"},
        {R"({"name": "X", "statement": "SELECT a FROM t", "child": "C", "groupBy": ["a"], "lastOrder": "(b"})",
         "is not a list of order terms"},
    };
    // Every case is parsed under the name X.json, which is also the prefix ExpectRefused looks
    // for.
    for (const Case& c : cases) {
        ExpectRefused([&] { ParseCommandFile(QByteArray(c.json), "X.json"); }, "X.json", c.message);
    }
    // The JSON is valid on its own; AddCommand refuses it because the command's name Y does not
    // match the file name it is added under.
    CReportFiles files;
    ExpectRefused(
        [&] {
            files.AddCommand(
                ParseCommandFile(R"({"name": "Y", "statement": "SELECT 1"})", "X.json"), "X.json");
        },
        "X.json", "must be named Y.json");
}

// A small valid layout; each case replaces one piece of it.
const std::string kLayout = R"({
  "report": "L", "command": "TestTransactions", "orientation": "portrait", "width": 10250,
  "margins": {"left": 800, "right": 350, "top": 1000, "bottom": 1000},
  "font": {"name": "Arial", "size": 8.25}, "caption": 1000,
  "fonts": {"detail": {"name": "MS Sans Serif", "size": 9.75}},
  "sections": [
    {"section": "reportHeader", "height": 1000, "controls": [
      {"kind": "label", "name": "Label1", "at": [0, 0, 7000, 400], "text": "Title", "textId": 1000},
      {"kind": "label", "name": "Label2", "at": [0, 500, 2000, 300], "text": "%d"}]},
    {"section": "pageHeader", "height": 300, "controls": [
      {"kind": "line", "name": "Line1", "at": [0, 250, 10150]}]},
    {"section": "detail", "height": 300, "controls": [
      {"kind": "textBox", "name": "txtNo", "at": [0, 0, 1000, 240], "font": "detail", "field": "TransactionNo", "level": "TestTransactions", "format": "0"}]},
    {"section": "pageFooter", "height": 800},
    {"section": "reportFooter", "height": 350}],
  "setup": ["Label1"]
})";

// Replaces only the first occurrence of `from` in kLayout. If `from` is not found, the miss is
// reported and the valid layout comes back unchanged, so the case's expected refusal also fails.
std::string Replaced(const std::string& from, const std::string& to) {
    std::string text = kLayout;
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(ReportFilesTest, BadLayoutFilesAreRefusedNamingTheControl) {
    // The untouched layout must load, so each refusal below comes from its one replaced piece
    // alone.
    EXPECT_NO_THROW(ParseLayoutFile(QByteArray::fromStdString(kLayout), "L.json"));
    struct Case {
        std::string json;
        const char* message;
    };
    // "label1" beside "Label1" is refused as named twice, so control names are compared without
    // case. Label2 carries neither a textId nor a runText, so naming it in setup is refused. A
    // line's 'at' holds three numbers, and a fourth is refused.
    const std::vector<Case> cases = {
        {Replaced(R"("section": "pageHeader")", R"("section": "groupHeader")"),
         "the sections must be"},
        {Replaced(R"("section": "reportFooter")", R"("section": "footer")"),
         "section 'footer' is not"},
        {Replaced(R"("kind": "line")", R"("kind": "shape")"), "control 'Line1': kind 'shape'"},
        {Replaced(
             R"("kind": "line", "name": "Line1", "at": [0, 250, 10150])",
             R"("kind": "textBox", "name": "txtX", "at": [0, 0, 10, 10], "field": "A", "level": "B")"),
         "text box 'txtX' stands in a section without rows"},
        {Replaced(R"("name": "Line1")", R"("name": "label1")"), "control 'label1' is named twice"},
        {Replaced(R"("setup": ["Label1"])", R"("setup": ["Nope"])"), "setup names 'Nope'"},
        {Replaced(R"("setup": ["Label1"])", R"("setup": ["Label2"])"),
         "neither a textId nor a runText"},
        {Replaced(R"("font": "detail")", R"("font": "heading")"),
         "control 'txtNo': no font named 'heading'"},
        {Replaced(R"("format": "0")", R"("format": "0.00")"), "control 'txtNo': format '0.00'"},
        {Replaced(R"("format": "0")", R"("format": {"yes": "Y", "no": "N"})"),
         "control 'txtNo': format: 'empty' is missing"},
        {Replaced("[0, 250, 10150]", "[0, 250, 10150, 10]"), "control 'Line1': 'at' of a line"},
        {Replaced("[0, 0, 1000, 240]", "[0, -1, 1000, 240]"),
         "control 'txtNo': 'at' holds a negative"},
        {Replaced(R"("textId": 1000})", R"("textId": 1000, "runText": "start"})"),
         "control 'Label1': a label takes"},
        {Replaced(R"("text": "%d"})", R"("text": "%d", "textId": 1401})"),
         "control 'Label2': a label with field codes"},
        {Replaced(R"("text": "%d"})", R"("text": "x", "runText": "limit"})"), "runText 'limit'"},
        {Replaced(R"("textId": 1000})", R"("textId": 40000})"), "not a 16-bit number"},
        {Replaced(R"("orientation": "portrait")", R"("orientation": "upright")"),
         "orientation is portrait or landscape"},
        {Replaced(R"("height": 350)", R"("height": 350, "keeptogether": true)"),
         "unknown key 'keeptogether'"},
        {Replaced(R"("size": 9.75)", R"("size": "9.75")"), "'size' must be a number"},
    };
    for (const Case& c : cases) {
        ExpectRefused([&] { ParseLayoutFile(QByteArray::fromStdString(c.json), "L.json"); },
                      "L.json", c.message);
    }
}

// Each table the built-in files must cover is looked up by command name.
TEST(ReportFilesTest, TheBuiltInFilesLoadAndHoldTheDataEnvironmentsTables) {
    const CReportFiles& files = CReportFiles::BuiltIn();
    for (const char* table :
         {"FluidTransactions", "Fluids", "User", "JobNumber", "TankFillingHistory"}) {
        EXPECT_NE(files.FindCommand(table), nullptr) << table;
    }
    // Lookup ignores case: "fluids" gives the very command object that "Fluids" gives, not a copy
    // or nullptr.
    EXPECT_EQ(files.FindCommand("fluids"), files.FindCommand("Fluids"));
}

// Runs every command, built-in and the tests' own, once with AnyValues. A command throws or
// reports no columns when its statement does not run as written.
TEST(ReportFilesTest, EveryCatalogueStatementRunsOnTheReportDatabase) {
    platform::odbc::Connection connection = OpenReportConnection(Database().ConnectionText());
    for (const std::string& name : Files().CommandNames()) {
        const CReportCommand& command = Files().Command(name);
        CRecordingSink sink;
        // Only the column names are needed here, so the sink keeps no row events.
        sink.keepEvents = false;
        EXPECT_NO_THROW(CCommandExecutor(command).Run(
            connection, BindRunValues(command, AnyValues(command)), sink))
            << name;
        // Columns are checked rather than rows, so a statement that runs but finds no rows in the
        // report database still passes.
        EXPECT_FALSE(sink.rowColumns.empty()) << name;
    }
}

// A report command only reads: a statement that writes is refused when its file loads,
// and the executor refuses one made otherwise before it touches the connection.
TEST(ReportFilesTest, OnlyAQueryLoadsAsAReportCommand) {
    struct Case {
        const char* statement;
        bool query;
    };
    const std::vector<Case> cases = {
        {"SELECT * FROM `User`", true},
        {"  /* the users */ select Name FROM `User`", true},
        {"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) SELECT i "
         "FROM n",
         true},
        {"WITH d AS (SELECT Name FROM `User`) SELECT Name FROM d WHERE Name IN (SELECT Name FROM "
         "d)",
         true},
        {"DELETE FROM `User`", false},
        {"UPDATE `User` SET Name = 'x'", false},
        {"INSERT INTO `User` (Name) SELECT Name FROM `User`", false},
        {"WITH d AS (SELECT Name FROM `User`) DELETE FROM `User` WHERE Name IN d", false},
        {"WITH d AS (SELECT 1) INSERT INTO `User` (Name) SELECT 'x' FROM d", false},
        {"REPLACE INTO `User` (Name) VALUES ('x')", false},
        {"VALUES (1)", false},
        {"PRAGMA writable_schema = 1", false},
        {"DROP TABLE `User`", false},
        {"(SELECT 1)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        // The statement goes straight into a JSON string. None of the cases holds a double quote
        // or a backslash, so each one reaches the loader unchanged.
        const std::string json =
            R"({"name": "X", "statement": ")" + std::string(c.statement) + R"("})";
        if (c.query) {
            EXPECT_NO_THROW(ParseCommandFile(QByteArray::fromStdString(json), "X.json"))
                << c.statement;
        } else {
            ExpectRefused([&] { ParseCommandFile(QByteArray::fromStdString(json), "X.json"); },
                          "X.json", "is no query");
        }
    }

    // A command made in code, past the loader.
    vantor::testing::ReportDatabase database({.dsn = "VantorReportsRefused"});
    platform::odbc::Connection connection = OpenReportConnection(database.ConnectionText());
    const std::string users = "SELECT COUNT(*) FROM `User`";
    const std::string before = connection.QueryValue(users);
    // Without rows in User, an unchanged count could not show that the writing statements were
    // held back.
    ASSERT_NE(before, "0");
    for (const char* statement :
         {"DELETE FROM `User` WHERE Name LIKE ?", "WITH d AS (SELECT ? AS v) DELETE FROM `User`"}) {
        CReportCommand command;
        command.name = "X";
        command.statement = statement;
        // One parameter for the one '?' keeps the marker count right, so the executor's refusal
        // comes from the kind of statement alone.
        command.parameters = {CCommandParameter{"A"}};
        CRecordingSink sink;
        // The sink having no columns afterwards shows that the refusal came before any result was
        // streamed.
        EXPECT_THROW(CCommandExecutor(command).Run(connection, {std::string("%")}, sink),
                     manager::CDataError)
            << statement;
        EXPECT_TRUE(sink.rowColumns.empty());
    }
    EXPECT_EQ(connection.QueryValue(users), before);
}

// The road the fuzzer found: a report added with reportrender --files whose command deletes
// is refused before anything runs; the database keeps its rows.
TEST(ReportFilesTest, AReportAddedWithADeletingCommandIsRefusedAndChangesNothing) {
    // Its own DSN gives this test a database of its own, so the deletes it tries cannot touch the
    // data of other tests.
    vantor::testing::ReportDatabase database({.dsn = "VantorReportsDeleting"});
    support_test::TempDir root;
    std::filesystem::create_directories(root.File("commands"));
    std::filesystem::create_directories(root.File("layouts"));
    // The layout is repointed at a command named Deleting. 27 is the length of "level":
    // "TestTransactions" with its quotes (7 + 2 + 18), so the text box's level follows the
    // command.
    std::string layout = Replaced(R"("command": "TestTransactions")", R"("command": "Deleting")");
    layout.replace(layout.find(R"("level": "TestTransactions")"), 27, R"("level": "Deleting")");
    support_test::WriteFile(root.File("layouts/L.json"), layout);
    // The fixture supplies the start folder that reportrender is given.
    const manager_test::CManagerFixture folder;
    platform::odbc::Connection connection = database.Connect();
    const std::string users = "SELECT COUNT(*) FROM `User`";
    const std::string before = connection.QueryValue(users);
    // The refusal must be the same for a plain DELETE, an UPDATE and a DELETE behind a WITH.
    for (const char* statement : {"DELETE FROM `User`", "UPDATE `User` SET Name = ''",
                                  "WITH d AS (SELECT 1) DELETE FROM `User`"}) {
        // Each pass overwrites Deleting.json, so the one layout is tried against each statement in
        // turn.
        support_test::WriteFile(
            root.File("commands/Deleting.json"),
            R"({"name": "Deleting", "statement": ")" + std::string(statement) + R"("})");
        // 2>&1 folds the program's error stream into run.output, where the loader's message is
        // looked for.
        const auto run = vantor::testing::RunShell(
            std::string(VANTOR_REPORTRENDER) + " --report L --out " + Quoted(root.File("L.pdf")) +
            " --files " + Quoted(root.Path()) + " --connection " +
            Quoted(database.ConnectionText()) + " --start-folder " + Quoted(folder.StartFolder()) +
            " 2>&1");
        // Exit status 2 and a message naming Deleting.json show that the program stopped on
        // loading the command file.
        EXPECT_EQ(run.status, 2) << statement << ": " << run.output;
        EXPECT_NE(run.output.find("Deleting.json: the statement is no query"), std::string::npos)
            << run.output;
        // An unchanged user count and no L.pdf on disk show that nothing ran and nothing was
        // rendered.
        EXPECT_EQ(connection.QueryValue(users), before) << statement;
        EXPECT_FALSE(std::filesystem::exists(root.File("L.pdf")));
    }
}

}  // namespace
