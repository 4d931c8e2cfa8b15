// dbcopy: the system database copied from one data source to another and back, value for
// value; what it refuses before writing, and what a failure part-way leaves behind.

#include "tools/dbcopy/dbcopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/odbc/connection.h"
#include "platform/odbc/language_file.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/odbcdb/run_shell.h"
#include "tests/fixtures/odbcdb/temp_database.h"
#include "tests/fixtures/test_files.h"

namespace {

using platform::odbc::Connection;
using platform::odbc::Param;
using platform::odbc::Params;
using platform::odbc::QuotedIdentifier;

using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;

// A fresh system database of one kind: its schema (its pick lists and version row
// included), and the demo installation when asked.
std::unique_ptr<SystemDatabase> Make(DbKind kind, const std::string& dsn, bool demo = false) {
    return std::make_unique<SystemDatabase>(
        kind, vantor::testing::TempDatabaseOptions{.demo = demo, .dsn = dsn});
}

// Makes the database refuse the row of `table` whose `column` holds `value`.
void InjectInsertFault(const SystemDatabase& db, const std::string& table,
                       const std::string& column, int value) {
    // The condition is written for the SQLite trigger, which sees the new row as NEW; the server
    // branch drops its first four characters, "NEW.", because a CHECK constraint names the column
    // directly. For example, TransactionNo with 1800 gives "NEW.TransactionNo = 1800" for the
    // trigger and "TransactionNo = 1800" for the constraint.
    const std::string condition = "NEW." + column + " = " + std::to_string(value);
    // On the server the fault is a CHECK constraint; on SQLite it is a BEFORE INSERT trigger that
    // aborts. Both are named injected_fault, and the mid-table test looks for "injected" in the
    // error text.
    if (db.IsMariaDb()) {
        db.Connect().Execute("ALTER TABLE " + table +
                             " ADD CONSTRAINT injected_fault CHECK (NOT (" + condition.substr(4) +
                             "))");
    } else {
        db.Connect().Execute("CREATE TRIGGER injected_fault BEFORE INSERT ON " + table + " WHEN " +
                             condition + " BEGIN SELECT RAISE(ABORT, 'injected fault'); END");
    }
}

// Status stays -1 until Run returns; out and err hold what the tool wrote to its two streams.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the tool in this process, with string streams in place of its output and error streams, so
// a test can compare every line it printed.
Outcome Copy(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    Outcome o;
    o.status = dbcopy::Run(args, {out, err, false});
    o.out = out.str();
    o.err = err.str();
    return o;
}

// Builds --from and --to from the two databases' connection texts, then appends options such as
// --replace or --tables.
Outcome Copy(const SystemDatabase& from, const SystemDatabase& to,
             std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"--from", from.ConnectionText(), "--to", to.ConnectionText()};
    args.insert(args.end(), more.begin(), more.end());
    return Copy(args);
}

// Every row of every table, as text with NULL apart, in an order of its own: the same
// rows give the same snapshot whatever order or collation a database reads them in.
using Rows = std::vector<std::vector<std::optional<std::string>>>;
// Column names are lowered and sorted, and the rows are sorted. Two databases that report names in
// another case or order, or read rows in another order, therefore compare equal through the
// defaulted ==.
struct TableImage {
    std::vector<std::string> columns;  // lower case, sorted
    Rows rows;
    bool operator==(const TableImage&) const = default;
};
using Image = std::map<std::string, TableImage>;

// gtest finds this overload by name to print a TableImage in failed expectations. Texts are quoted
// and NULL is bare, so a NULL and the text 'NULL' print differently.
void PrintTo(const TableImage& table, std::ostream* out) {
    for (const std::string& c : table.columns) *out << c << "|";
    for (const auto& row : table.rows) {
        *out << "\n  ";
        for (const auto& v : row) *out << (v ? "'" + *v + "'" : std::string("NULL")) << "|";
    }
}

// Names the tables that differ, each with its rows, instead of the whole image.
::testing::AssertionResult SameImage(const Image& actual, const Image& expected) {
    // Only the tables of expected are checked; a table that exists only in actual is never
    // reported.
    std::ostringstream diff;
    for (const auto& [name, table] : expected) {
        auto it = actual.find(name);
        if (it == actual.end()) {
            diff << name << ": missing\n";
        } else if (!(it->second == table)) {
            diff << name << ":\n got ";
            PrintTo(it->second, &diff);
            diff << "\n expected ";
            PrintTo(table, &diff);
            diff << "\n";
        }
    }
    // An empty diff means that every expected table was found and equal.
    if (diff.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << diff.str();
}

std::string Lower(std::string s) {
    // The cast to unsigned char keeps non-ASCII bytes, which are negative in a signed char, inside
    // the range std::tolower accepts.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

TableImage ReadTable(Connection& db, std::string_view table) {
    TableImage image;
    const std::string from = " FROM " + QuotedIdentifier(table);
    // WHERE 1=0 returns no rows, but it does return the column names, so the list comes from the
    // table as it stands rather than from dbcopy's table specs.
    std::vector<std::string> names = db.Query("SELECT *" + from + " WHERE 1=0").ColumnNames();
    // Sorting on the lowered names makes the column order independent of the order the database
    // keeps.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    std::string list;
    for (const std::string& n : names) {
        list += (list.empty() ? "" : ",") + QuotedIdentifier(n);
        image.columns.push_back(Lower(n));
    }
    // The SELECT lists the columns in that sorted order, so value i of each row lines up with
    // image.columns[i].
    auto rs = db.Query("SELECT " + list + from);
    while (rs.Next()) {
        std::vector<std::optional<std::string>> row;
        for (size_t i = 0; i < names.size(); ++i) {
            // NULL is kept apart from text, so an empty string and a NULL stay distinct; the Fluid
            // rows hold both, as "" and nullptr.
            if (rs.Current().IsNullAt(i)) {
                row.emplace_back(std::nullopt);
            } else {
                row.emplace_back(rs.GetAt(i));
            }
        }
        image.rows.push_back(std::move(row));
    }
    // Rows are compared whole, value by value, and std::optional sorts nullopt before any text.
    // The order the database returned them in therefore has no effect.
    std::sort(image.rows.begin(), image.rows.end());
    return image;
}

// Reads every table that dbcopy::SystemTables() lists, all through one connection.
Image ReadAll(const SystemDatabase& db) {
    Connection c = db.Connect();
    Image image;
    for (const dbcopy::TableSpec& t : dbcopy::SystemTables()) {
        image[std::string(t.name)] = ReadTable(c, t.name);
    }
    return image;
}

// Adds up the rows of every table; the trip and program tests build the expected "Copied 15
// tables, N rows" line from it.
size_t RowCount(const Image& image) {
    size_t n = 0;
    for (const auto& [name, table] : image) n += table.rows.size();
    return n;
}

// Deletes every row of each system table, including the pick lists and version row a fresh schema
// holds. A copy into it is then not refused for rows already there.
void Empty(const SystemDatabase& db) {
    Connection c = db.Connect();
    for (const dbcopy::TableSpec& t : dbcopy::SystemTables()) {
        c.Execute("DELETE FROM " + QuotedIdentifier(t.name));
    }
}

// Each column name is quoted, which names such as "Req Volume", "User" and "Date" need, and there
// is one ? per column. The values go through Params rather than into the SQL text, so quotes and
// backslashes arrive as data.
void Insert(Connection& db, std::string_view table, const std::vector<std::string>& columns,
            const Params& values) {
    std::string names;
    std::string marks;
    for (const std::string& c : columns) {
        names += (names.empty() ? "" : ",") + QuotedIdentifier(c);
        marks += marks.empty() ? "?" : ",?";
    }
    db.Execute("INSERT INTO " + QuotedIdentifier(table) + " (" + names + ") VALUES (" + marks + ")",
               values);
}

constexpr int kTransactions = 1200;  // more than one page of the counter and many batches

// The first numbers without gaps, then every third: what trimming and failed inserts leave.
int TransactionNo(int i) {
    // i = 0, 1, 2 give 1, 2, 3; then i = 3 gives 9 and i = 4 gives 12. The 1200 rows therefore end
    // at 3 * 1199 = 3597, with gaps from 4 onward.
    return i < 3 ? i + 1 : 3 * i;
}

// Values that a copy by hand loses or changes: quotes, backslashes, a text of 255
// characters, non-ASCII, NULL beside empty texts, fractions and negative numbers, dates
// at midnight, yes/no values and counters with gaps.
void FillAwkward(const SystemDatabase& db) {
    Connection c = db.Connect();
    const std::string long255(255, 'x');
    const std::string nonAscii = "Öl 10W-40 «Spezial» — 油 🛢";
    // Every row goes into one transaction, and none is visible until the Commit at the end.
    c.BeginTransaction();
    const std::vector<std::string> fluid = {
        "TankNo",      "FluidName",  "ArtikelNumber", "Stock",      "Min",         "Reorder",
        "Max",         "TankType",   "NumericUpdate", "VTRAddress", "VTRPort",     "SolenoidDelay",
        "MessageFlag", "SupplierID", "TankUnit",      "TankScale",  "DispenseUnit"};
    Insert(c, "Fluid", fluid,
           {"1", nonAscii, "O'Brien's", 205, 20, 50.5, 1000, "DIS", -1, "0A", "1", 2.5, "", nullptr,
            "l", 1, "l"});
    Insert(c, "Fluid", fluid,
           {"2", "C:\\oil\\", "back\\slash\\", -12.5, 0.1, 0.25, 999.7, "WST", 0, "", nullptr, 0,
            nullptr, "", "gal", 3.785411784, "qt"});
    Insert(c, "Fluid", fluid,
           {"3", long255, "\\' OR 1=1 --", -0.001, -0.0001, 1234567.875, 1e15, "ANA", 0, "FF", "4",
            255, "\"quoted\"", "S1", "", -2, ""});

    const std::vector<std::string> tx = {"TransactionNo",
                                         "Date",
                                         "UserID",
                                         "UserName",
                                         "JobNo",
                                         "LineNo",
                                         "ReelNo",
                                         "SphereNo",
                                         "FluidNo",
                                         "FluidName",
                                         "FluidArtikelNumber",
                                         "Req Volume",
                                         "Disp Volume",
                                         "StopCode",
                                         "Preselect",
                                         "Afterrun",
                                         "Extra"};
    // Each row varies by its index. Even indexes get the midnight date. Multiples of 5 get the
    // second user name. Multiples of 3 get the null pointer in StopCode and the others an empty
    // text. Multiples of 4 get an empty Preselect, and only i == 7 gets the 255-character Extra.
    // For example, i = 0 gives TransactionNo 1, midnight, the second name, and an empty Preselect.
    for (int i = 0; i < kTransactions; ++i) {
        const bool midnight = i % 2 == 0;
        Insert(c, "FluidTransactions", tx,
               {TransactionNo(i), midnight ? "2024-06-01 00:00:00" : "2024-12-31 23:59:59",
                std::to_string(i % 7), i % 5 ? "Anne O'Neil" : "Jürgen \\ Straße",
                "WO-" + std::to_string(i / 10), std::to_string(i % 10), "R1", "S2",
                std::to_string(i % 3 + 1), nonAscii, "PART-" + std::to_string(i % 3), i * 0.1,
                -i / 4.0, Param(i % 3 ? "" : static_cast<const char*>(nullptr)), i % 4 ? "1" : "",
                "0", i == 7 ? long255 : "extra"});
    }
    Insert(c, "JobNumber", {"JobNo", "LineNo", "PartNo", "AllocVol", "DispVol", "Status"},
           {"WO-1", "1", "PART-1", 12.5, -0.5, nullptr});
    Insert(c, "JobNumber", {"JobNo", "LineNo", "PartNo", "AllocVol", "DispVol", "Status"},
           {"WO-1", "2", "PART-2", 0, 100, -1});
    // This JobNumber row differs from the first one only in the case of its JobNo.
    Insert(c, "JobNumber", {"JobNo", "LineNo", "PartNo", "AllocVol", "DispVol", "Status"},
           {"wo-1", "", "", nullptr, 0.75, 0});
    Insert(c, "User", {"Name", "Pin", "EmployeNumber", "Rights", "EmployeNumberUlx"},
           {"D'Artagnan", "0007", "00042", "", nullptr});
    Insert(c, "User", {"Name", "Pin", "EmployeNumber", "Rights", "EmployeNumberUlx"},
           {"Zoë \\ Ñandú", "1234", "7", "ADMIN", "U7"});
    Insert(c, "ReceiptTable", {"PrintID", "Reel", "SphereNo", "Receipt", "QAAddress", "WinPrint"},
           {3, "R1", "S1", "", "0A", -1});
    Insert(c, "ReceiptTable", {"PrintID", "Reel", "SphereNo", "Receipt", "QAAddress", "WinPrint"},
           {7, "R2", nullptr, "/opt/receipts/it's.txt", "LPT1", 0});
    Insert(c, "TankFillingHistory",
           {"TankNo", "Date", "VolumeAdded", "VolumeRemoved", "StockAfterUpdate"},
           {"1", "2024-01-01 00:00:00", 500.25, 0, -3.5});
    Insert(c, "FluidContacts",
           {"ContactNo", "TankNo", "RecipientName", "NotificationAddress", "Message", "Reminder"},
           {10, "1", "Ünal", "a'b@example.com", "Line 1\nLine 2\\n", 1});
    Insert(c, "FluidContacts", {"ContactNo", "TankNo", "RecipientName", "Message"},
           {20, "2", "", nullptr});
    // The gaps in MessageNo leave a counter with holes. The check test makes the target silently
    // drop number 6.
    for (int n : {5, 6, 100}) {
        Insert(c, "MessageHistory", {"MessageNo", "TankNo", "SentTime", "Status"},
               {n, "1", "2024-06-01 00:00:00", n == 6 ? "FAILED: 'x'" : "SENT"});
    }
    Insert(c, "Suppliers", {"SupplierID", "SupplierName", "SupplierAddress", "SupplierMail"},
           {"S1", "Müller & Söhne", "Straße 1\\2", nullptr});
    Insert(c, "PresetsPerCode", {"PresetCode", "ReelNo", "TankNo", "Volume", "Function", "Info"},
           {"P1", "R1", "1", 0.5, 1, "'"});
    // Harbex holds one row; one target test drops this table to get the missing-table message.
    Insert(c, "Harbex", {"TransactionNo", "Original TransactionNo", "Address"}, {1, 77, "00A1"});
    Insert(c, "SpooledTransactions", {"SpoolId", "Stored"}, {"a'b\\c-1", "2024-06-01 00:00:00"});
    c.Commit();
}

TEST(DbCopyTables, AreTheSchemasTablesInItsOrder) {
    const std::string schema =
        support_test::ReadFile(vantor::testing::TempDatabase::SourcePath("db/schema.sql"));
    // Only "CREATE TABLE IF NOT EXISTS" statements with unquoted names match. SystemTables must
    // list exactly those tables, in the order schema.sql creates them.
    const std::regex create(R"(CREATE TABLE IF NOT EXISTS (\w+))");
    std::vector<std::string> inSchema;
    for (auto it = std::sregex_iterator(schema.begin(), schema.end(), create);
         it != std::sregex_iterator(); ++it) {
        inSchema.push_back((*it)[1]);
    }
    std::vector<std::string> copied;
    for (const dbcopy::TableSpec& t : dbcopy::SystemTables()) copied.emplace_back(t.name);
    EXPECT_EQ(copied, inSchema);
}

// A copy there and back again, through each kind of database.
struct TripCase {
    // Also used as the test's name suffix by the lambda in the instantiation.
    const char* name;
    bool demo;  // the demo installation; else the awkward values
    DbKind middle;
};

class DbCopyTrip : public ::testing::TestWithParam<TripCase> {};

TEST_P(DbCopyTrip, ReadsBackEveryValueEqual) {
    const TripCase& t = GetParam();
    // The source and the final copy are always SQLite; only the middle stop changes kind. The
    // middle and the back are emptied so that the copies, which run without --replace, are not
    // refused.
    auto source = Make(DbKind::Sqlite, "DbCopySource", t.demo);
    if (!t.demo) FillAwkward(*source);
    auto middle = Make(t.middle, "DbCopyMiddle");
    auto back = Make(DbKind::Sqlite, "DbCopyBack");
    Empty(*middle);
    Empty(*back);
    // The image is read before any copy, and both legs are compared with it.
    const Image before = ReadAll(*source);
    const size_t rows = RowCount(before);
    const std::string last = "Copied 15 tables, " + std::to_string(rows) + " rows\n";

    const Outcome there = Copy(*source, *middle);
    ASSERT_EQ(there.status, 0) << there.err;
    EXPECT_EQ(there.err, "");
    // The total is checked with ends_with because a line per table precedes it.
    EXPECT_TRUE(there.out.ends_with(last)) << there.out;
    EXPECT_NE(
        there.out.find(
            "FluidTransactions: " + std::to_string(before.at("FluidTransactions").rows.size()) +
            " of " + std::to_string(before.at("FluidTransactions").rows.size()) + " rows copied\n"),
        std::string::npos)
        << there.out;
    EXPECT_TRUE(SameImage(ReadAll(*middle), before));

    // The second leg reads from the middle database. When that is the server, every value must
    // come back through the server's column types unchanged.
    const Outcome again = Copy(*middle, *back);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(again.out.ends_with(last)) << again.out;
    EXPECT_TRUE(SameImage(ReadAll(*back), before));

    // The counters go on from the highest number copied.
    Connection c = middle->Connect();
    const std::string highest =
        c.QueryValue("SELECT COALESCE(MAX(TransactionNo), 0) FROM FluidTransactions");
    // The insert gives no TransactionNo, so the counter supplies one. With the awkward values the
    // highest is 3597, so the new row must get 3598; COALESCE turns an empty table's NULL into 0,
    // which makes the expected number 1.
    c.Execute("INSERT INTO FluidTransactions (JobNo) VALUES ('next')");
    EXPECT_EQ(c.QueryValue("SELECT TransactionNo FROM FluidTransactions WHERE JobNo='next'"),
              std::to_string(std::stoll(highest) + 1));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbCopyTrip,
    ::testing::Values(TripCase{"DemoThroughSqlite", true, DbKind::Sqlite},
                      TripCase{"AwkwardValuesThroughSqlite", false, DbKind::Sqlite},
                      TripCase{"DemoThroughMariaDb", true, DbKind::MariaDb},
                      TripCase{"AwkwardValuesThroughMariaDb", false, DbKind::MariaDb}),
    [](const auto& info) { return std::string(info.param.name); });

// What the copy refuses before it writes anything, on each kind of target.
class DbCopyTarget : public ::testing::TestWithParam<DbKind> {
protected:
    // Runs before each test: an SQLite source filled with the awkward values, and an emptied
    // target of the parameter's kind.
    void SetUp() override {
        source_ = Make(DbKind::Sqlite, "DbCopySource");
        FillAwkward(*source_);
        target_ = Make(GetParam(), "DbCopyTarget");
        Empty(*target_);
    }
    std::unique_ptr<SystemDatabase> source_;
    std::unique_ptr<SystemDatabase> target_;
};

TEST_P(DbCopyTarget, RefusesATableHoldingRowsUnlessReplaceIsGiven) {
    {
        Connection c = target_->Connect();
        // One row each in FluidTransactions and Version. Each table that holds rows gets its own
        // refusal line, in table order, before the final "nothing was written".
        c.Execute("INSERT INTO FluidTransactions (TransactionNo, JobNo) VALUES (9999, 'kept')");
        c.Execute("INSERT INTO Version (Version) VALUES ('0.9')");
    }
    const Image before = ReadAll(*target_);

    const Outcome refused = Copy(*source_, *target_);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "dbcopy: FluidTransactions: the target's table already holds 1 row; give "
              "--replace to replace them\n"
              "dbcopy: Version: the target's table already holds 1 row; give --replace to "
              "replace them\n"
              "dbcopy: nothing was written\n");
    EXPECT_TRUE(SameImage(ReadAll(*target_), before));

    const Outcome replaced = Copy(*source_, *target_, {"--replace"});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    // With --replace the rows added above are gone, and every table equals the source.
    EXPECT_TRUE(SameImage(ReadAll(*target_), ReadAll(*source_)));
}

TEST_P(DbCopyTarget, RefusesATargetLackingATableOrAColumnNamingBoth) {
    {
        Connection c = target_->Connect();
        // Both the missing table and the missing column are reported in the same run. The test
        // uses find because the other lines are not fixed, and it requires only that the last line
        // says nothing was written.
        c.Execute("DROP TABLE Harbex");
        c.Execute("ALTER TABLE Fluid DROP COLUMN TankScale");
    }
    const Outcome refused = Copy(*source_, *target_);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("dbcopy: Fluid: the target's table lacks the column TankScale of "
                               "the source\n"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("dbcopy: Harbex: the target has no such table"), std::string::npos)
        << refused.err;
    EXPECT_TRUE(refused.err.ends_with("dbcopy: nothing was written\n")) << refused.err;
    Connection c = target_->Connect();
    EXPECT_EQ(c.QueryValue("SELECT COUNT(*) FROM FluidTransactions"), "0");
    EXPECT_EQ(c.QueryValue("SELECT COUNT(*) FROM Fluid"), "0");
}

// A failure in the middle of a large table: the rows written before it in that table and
// the rows it replaced are as before; the tables committed before it are named.
TEST_P(DbCopyTarget, AFailureMidTableLeavesThatTableAsItWas) {
    // kTransactions / 2 is index 600, which gives TransactionNo 3 * 600 = 1800. The message counts
    // rows from 1, so it names row 601.
    const int failing = TransactionNo(kTransactions / 2);
    {
        Connection c = target_->Connect();
        // Both tables get a 'kept' row before the fault is added. FluidTransactions must keep its
        // row after its failed replacement, and JobNumber, which is never reached, must keep its
        // own.
        c.Execute("INSERT INTO FluidTransactions (TransactionNo, JobNo) VALUES (1, 'kept')");
        c.Execute("INSERT INTO JobNumber (JobNo) VALUES ('kept')");
        InjectInsertFault(*target_, "FluidTransactions", "TransactionNo", failing);
    }
    const Image before = ReadAll(*target_);

    const Outcome failed = Copy(*source_, *target_, {"--replace"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(
        failed.err.find("dbcopy: FluidTransactions: row " + std::to_string(kTransactions / 2 + 1) +
                        " (TransactionNo=" + std::to_string(failing) + ") could not be written: "),
        std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find("injected"), std::string::npos) << failed.err;
    EXPECT_TRUE(
        failed.err.ends_with("dbcopy: FluidTransactions was left as it was before the "
                             "run; tables copied and committed: Fluid\n"))
        << failed.err;
    const Image after = ReadAll(*target_);
    EXPECT_EQ(after.at("FluidTransactions"), before.at("FluidTransactions"));
    EXPECT_EQ(after.at("JobNumber"), before.at("JobNumber"));
    // Fluid was copied and committed before the failing table, so it already equals the source.
    EXPECT_EQ(after.at("Fluid"), ReadAll(*source_).at("Fluid"));
    // A failed run prints no "Copied" total on its output stream.
    EXPECT_EQ(failed.out.find("Copied"), std::string::npos) << failed.out;
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, DbCopyTarget, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// A target that takes a row without keeping it: the row counts differ after the table.
TEST(DbCopyCheck, ATargetKeepingFewerRowsIsRolledBackAndNamed) {
    auto source = Make(DbKind::Sqlite, "DbCopySource");
    FillAwkward(*source);
    auto target = Make(DbKind::Sqlite, "DbCopyTarget");
    Empty(*target);
    // RAISE(IGNORE) makes SQLite skip this one row without an error, so the insert appears to
    // succeed. dbcopy finds the loss by comparing the row counts after the table, rolls
    // MessageHistory back to empty, and lists the tables it committed before.
    target->Connect().Execute(
        "CREATE TRIGGER dropped BEFORE INSERT ON MessageHistory WHEN NEW.MessageNo = 6 "
        "BEGIN SELECT RAISE(IGNORE); END");

    const Outcome failed = Copy(*source, *target);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err,
              "dbcopy: MessageHistory: the source holds 3 rows, 3 were read and the target holds "
              "2 after the copy\n"
              "dbcopy: MessageHistory was left as it was before the run; tables copied and "
              "committed: Fluid, FluidTransactions, JobNumber, User, ReceiptTable, "
              "TankFillingHistory, FluidContacts\n");
    EXPECT_EQ(target->Connect().QueryValue("SELECT COUNT(*) FROM MessageHistory"), "0");
    // FluidTransactions was committed before the failure, so it keeps all of its rows.
    EXPECT_EQ(target->Connect().QueryValue("SELECT COUNT(*) FROM FluidTransactions"),
              std::to_string(kTransactions));
}

// SQLite keeps a number typed with a comma as text; the server refuses it for its DOUBLE
// column. The message names the table, the row's key and the column, and nothing of the
// table is written.
TEST(DbCopyServerTarget, AValueTheServerRefusesIsNamedByTableRowAndColumn) {
    auto source = Make(DbKind::Sqlite, "DbCopySource");
    auto target = Make(DbKind::MariaDb, "DbCopyTarget");
    Empty(*target);
    {
        Connection c = source->Connect();
        c.Execute("DELETE FROM Fluid");
        // The third row carries the text '12,5' in Stock. The message must count it as row 3, name
        // its key TankNo=40 and the column 'Stock', and the count of 0 shows that none of the four
        // rows stays.
        c.Execute(
            "INSERT INTO Fluid (TankNo, Stock) VALUES ('38', 1), ('39', 2), ('40', '12,5'), "
            "('41', 3)");
    }
    const Outcome failed = Copy(*source, *target, {"--tables", "Fluid"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_NE(failed.err.find("dbcopy: Fluid: row 3 (TankNo=40) could not be written: "),
              std::string::npos)
        << failed.err;
    EXPECT_NE(failed.err.find("'Stock'"), std::string::npos) << failed.err;
    EXPECT_EQ(target->Connect().QueryValue("SELECT COUNT(*) FROM Fluid"), "0");
}

TEST(DbCopyTablesOption, CopiesTheNamedTablesOnlyInTheSchemasOrder) {
    auto source = Make(DbKind::Sqlite, "DbCopySource");
    FillAwkward(*source);
    auto target = Make(DbKind::Sqlite, "DbCopyTarget");
    Empty(*target);
    // FluidTransactions is not selected by --tables, so its row in the target is neither refused
    // nor replaced.
    target->Connect().Execute("INSERT INTO FluidTransactions (TransactionNo) VALUES (1)");

    // "user" matches User regardless of case. The output lists Fluid before User, in the schema's
    // order rather than the order given, and the total is 3 + 2 = 5 rows.
    const Outcome o = Copy(*source, *target, {"--tables", "user,Fluid"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "Fluid: 3 of 3 rows copied\nUser: 2 of 2 rows copied\nCopied 2 tables, 5 rows\n");
    const Image after = ReadAll(*target);
    const Image source_image = ReadAll(*source);
    EXPECT_EQ(after.at("Fluid"), source_image.at("Fluid"));
    EXPECT_EQ(after.at("User"), source_image.at("User"));
    EXPECT_EQ(after.at("FluidTransactions").rows.size(), 1u);
    EXPECT_EQ(after.at("Suppliers").rows.size(), 0u);
}

TEST(DbCopyArguments, WrongArgumentsAreUsageErrorsAndConnectFailuresNameTheSide) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string firstLine;
    };
    // Argument errors exit with 2 and connection failures with 1. Only the start of the first
    // error line is compared, and nothing may reach the output stream. --from=VALUE is accepted as
    // well as a separate value.
    const std::vector<Case> cases = {
        {{"--from", "DSN=a"}, 2, "dbcopy: both --from and --to are needed"},
        {{"--from", "DSN=a", "--to"}, 2, "dbcopy: --to needs a value"},
        {{"--from=DSN=a", "--to=DSN=a"}, 2, "dbcopy: --from and --to name the same data source"},
        {{"--from", "DSN=a", "--to", "DSN=b", "--tables", "Fluid,Nope"},
         2,
         "dbcopy: \"Nope\" is not a table of the system database"},
        {{"--from", "DSN=a", "--to", "DSN=b", "--force"},
         2,
         "dbcopy: unknown argument \"--force\""},
        {{"--from", "DSN=DbCopyNoSuchSource", "--to", "DSN=b"},
         1,
         "dbcopy: cannot connect to the source (--from): "},
    };
    for (const Case& c : cases) {
        // Labels a failure with the case's last argument.
        SCOPED_TRACE(c.args.back());
        const Outcome o = Copy(c.args);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.err.substr(0, c.firstLine.size()), c.firstLine) << o.err;
        EXPECT_EQ(o.out, "");
    }
    const Outcome help = Copy({"--help"});
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 returns 0 only when the text starts the output, so it works as a
    // starts-with test.
    EXPECT_EQ(help.out.rfind("usage: dbcopy --from CONNECTION --to CONNECTION", 0), 0u);
}

}  // namespace

// The program as an installer starts it: a line per table, the last line, the exit status.
TEST(DbCopyProgram, PrintsALinePerTableAndExitsZeroOnlyWhenEverythingWasCopied) {
    auto source = Make(DbKind::Sqlite, "DbCopySource", true);
    auto target = Make(DbKind::Sqlite, "DbCopyTarget");
    // Runs the built program through a shell; RunShell returns its exit status and output.
    const std::string command = "exec '" VANTOR_DIST_DIR "/dbcopy' --from '" +
                                source->ConnectionText() + "' --to '" + target->ConnectionText() +
                                "'";

    // A fresh schema holds its own pick lists and version row.
    const auto refused = vantor::testing::RunShell(command);
    // The target is not emptied, so its schema's own pick lists make the run fail without
    // --replace.
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("dbcopy: AlertTypes: the target's table already holds"),
              std::string::npos)
        << refused.output;

    const auto copied = vantor::testing::RunShell(command + " --replace");
    EXPECT_EQ(copied.status, 0) << copied.output;
    const Image image = ReadAll(*source);
    std::string expected;
    // The expected output is every table's line in SystemTables order with a full count, then the
    // total; it must match exactly.
    for (const dbcopy::TableSpec& t : dbcopy::SystemTables()) {
        const std::string n = std::to_string(image.at(std::string(t.name)).rows.size());
        expected += std::string(t.name) + ": " + n + " of " + n + " rows copied\n";
    }
    expected += "Copied 15 tables, " + std::to_string(RowCount(image)) + " rows\n";
    EXPECT_EQ(copied.output, expected);
    EXPECT_TRUE(SameImage(ReadAll(*target), image));
}
