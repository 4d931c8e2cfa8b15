// The ODBC wrapper against the SQLite ODBC driver behind a private data source.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdio>
#include <ostream>
#include <string>

#include "platform/odbc/odbc.h"
#include "tests/fixtures/odbcdb/decimal_comma_locale.h"
#include "tests/fixtures/odbcdb/temp_database.h"

namespace {

using platform::odbc::Connection;
using platform::odbc::DbError;
using platform::odbc::FailureKind;
using platform::odbc::Param;
using platform::odbc::Transaction;
using platform::odbc::TransactionMode;
using vantor::testing::TempDatabase;
using vantor::testing::TempDatabaseOptions;

// Each test gets its own database without the standard schema, and the constructor creates the
// single table t. The name column compares without case (NOCASE), and amount has numeric affinity,
// which is why 100 reads back without decimals.
class OdbcConnectionTest : public ::testing::Test {
protected:
    OdbcConnectionTest() : db_(TempDatabaseOptions{.schema = false}) {
        Connection c = db_.Connect();
        c.Execute(
            "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT COLLATE NOCASE, "
            "amount NUMERIC, flag INTEGER)");
    }
    TempDatabase db_;
};

TEST_F(OdbcConnectionTest, ReadsColumnsByNameAsTextWithNullAsEmpty) {
    Connection c = db_.Connect();
    c.Execute("INSERT INTO t (id, name, amount, flag) VALUES (1, 'Tank', 12.5, -1)");
    c.Execute("INSERT INTO t (id, name, amount, flag) VALUES (2, NULL, 100, NULL)");

    // The flag column is read through its alias Yes, and column lookups ignore case, so "yes"
    // finds it.
    auto rs = c.Query("SELECT id, name, amount, flag AS Yes FROM t ORDER BY id");
    ASSERT_EQ(rs.ColumnNames().size(), 4u);
    ASSERT_TRUE(rs.Next());
    EXPECT_EQ(rs.Get("id"), "1");
    EXPECT_EQ(rs.Get("NAME"), "Tank");  // names ignore case
    EXPECT_EQ(rs.Get("amount"), "12.5");
    EXPECT_EQ(rs.Get("yes"), "-1");
    EXPECT_FALSE(rs.IsNull("name"));
    ASSERT_TRUE(rs.Next());
    EXPECT_EQ(rs.Get("name"), "");
    EXPECT_TRUE(rs.IsNull("name"));
    EXPECT_EQ(rs.Get("amount"), "100");  // whole numbers read without decimals
    // GetAt takes a zero-based position, so 3 is flag. It is NULL in this row and therefore reads
    // as empty.
    EXPECT_EQ(rs.GetAt(3), "");
    EXPECT_FALSE(rs.Next());
    // After the last row, Next keeps returning false without throwing, and AtEnd turns true.
    EXPECT_TRUE(rs.AtEnd());
    EXPECT_FALSE(rs.Next());
}

// Get has no row to read both before the first Next and after Next has returned false. Each case
// throws DbError rather than returning empty text. An unknown column throws with SQLSTATE 42S22,
// and its name appears in the text.
TEST_F(OdbcConnectionTest, ReadingWithoutACurrentRowOrAnUnknownColumnIsADatabaseFailure) {
    Connection c = db_.Connect();
    c.Execute("INSERT INTO t (id, name) VALUES (1, 'a')");
    auto rs = c.Query("SELECT name FROM t");
    // Before the first row.
    EXPECT_THROW(rs.Get("name"), DbError);
    ASSERT_TRUE(rs.Next());
    try {
        rs.Get("nosuch");
        FAIL() << "an unknown column must throw";
    } catch (const DbError& e) {
        EXPECT_EQ(e.SqlState(), "42S22");
        EXPECT_NE(e.Text().find("nosuch"), std::string::npos);
    }
    EXPECT_FALSE(rs.Next());
    // Past the last row.
    try {
        rs.Get("name");
        FAIL() << "reading past the end must throw";
    } catch (const DbError& e) {
        // Reading past the end carries return code 100 with SQLSTATE 24000, the same pair QueryRow
        // reports for an empty result below.
        EXPECT_EQ(e.ReturnCode(), 100);
        EXPECT_EQ(e.SqlState(), "24000");
    }
}

TEST_F(OdbcConnectionTest, AQueryThatMustFindARowFailsOnAnEmptyResult) {
    Connection c = db_.Connect();
    // QueryFirstRow reports a missing row as an empty optional, while QueryRow and QueryValue
    // demand a row and throw when there is none. That failure is classed as Data, not Connection.
    EXPECT_FALSE(c.QueryFirstRow("SELECT name FROM t WHERE id=?", {7}).has_value());
    try {
        c.QueryRow("SELECT name FROM t WHERE id=?", {7});
        FAIL() << "an empty result must throw";
    } catch (const DbError& e) {
        EXPECT_EQ(e.ReturnCode(), DbError::kNoDataReturnCode);
        EXPECT_EQ(e.SqlState(), "24000");
        EXPECT_FALSE(e.Text().empty());
        EXPECT_EQ(ClassifyFailure(e), FailureKind::Data);
    }
    EXPECT_THROW(c.QueryValue("SELECT name FROM t"), DbError);

    // An aggregate always has its row; NULL reads "".
    EXPECT_EQ(c.QueryValue("SELECT Max(id) AS m FROM t"), "");
    c.Execute("INSERT INTO t (id, name) VALUES (3, 'x')");
    EXPECT_EQ(c.QueryValue("SELECT Max(id) AS m FROM t"), "3");
    EXPECT_EQ(c.QueryRow("SELECT id, name FROM t").Get("name"), "x");
}

// One failing statement: sql runs through Execute, and textPart must occur in the driver's
// message.
struct BadStatement {
    const char* name;
    const char* sql;
    const char* textPart;
};

// Gives each parameter its short name in gtest output instead of a byte dump.
void PrintTo(const BadStatement& b, std::ostream* os) {
    *os << b.name;
}

class OdbcBadStatementTest : public OdbcConnectionTest,
                             public ::testing::WithParamInterface<BadStatement> {};

TEST_P(OdbcBadStatementTest, CarriesReturnCodeNativeCodeSqlStateAndDriverText) {
    Connection c = db_.Connect();
    try {
        c.Execute(GetParam().sql);
        FAIL() << "the statement must fail";
    } catch (const DbError& e) {
        EXPECT_EQ(e.ReturnCode(), -1);  // SQL_ERROR, what the "c[%d]" of the log lines shows
        EXPECT_EQ(e.SqlState().size(), 5u);
        EXPECT_EQ(e.NativeError(), 1);  // SQLite's SQLITE_ERROR
        EXPECT_NE(e.Text().find(GetParam().textPart), std::string::npos) << e.Text();
        // what() returns the same driver text, so a handler for plain std::exception logs the
        // driver message.
        EXPECT_STREQ(e.what(), e.Text().c_str());
        // The connection was already open, so the failure is not flagged as a connect failure. The
        // missing-file test below shows the opposite case.
        EXPECT_FALSE(e.DuringConnect());
        EXPECT_EQ(ClassifyFailure(e), FailureKind::Data);
    }
}

// The PastedQuote entry shows why values go through ? parameters: text spliced into the SQL breaks
// on a quote, while BoundValuesAreStoredIntact shows that the same value bound as a parameter is
// stored unchanged.
INSTANTIATE_TEST_SUITE_P(
    Statements, OdbcBadStatementTest,
    ::testing::Values(BadStatement{"Syntax", "SELEC name FROM t", "syntax error"},
                      BadStatement{"MissingTable", "SELECT name FROM nosuch", "no such table"},
                      BadStatement{"MissingColumn", "SELECT nosuch FROM t", "no such column"},
                      // A quote pasted into the statement's text breaks it.
                      BadStatement{"PastedQuote", "SELECT name FROM t WHERE name='O'Brien'",
                                   "syntax error"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each value is bound as a parameter and read back both by id and by an equality search on name.
// Quotes, SQL-like text, empty text, non-ASCII text and a 5000-character value all come back
// unchanged, and each search finds exactly one row.
TEST_F(OdbcConnectionTest, BoundValuesAreStoredIntact) {
    Connection c = db_.Connect();
    const std::string tricky[] = {"O'Brien", "x'); DROP TABLE t; --", "", "ÄÖÜ ß €",
                                  std::string(5000, 'L')};
    int id = 0;
    for (const std::string& value : tricky) {
        ++id;
        EXPECT_EQ(c.Execute("INSERT INTO t (id, name) VALUES (?, ?)", {id, value}), 1);
        EXPECT_EQ(c.QueryValue("SELECT name FROM t WHERE id=?", {id}), value);
        EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM t WHERE name=?", {value}), "1");
    }
    // The empty text stays a text, distinct from NULL.
    EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM t WHERE name IS NULL"), "0");

    // The parameter list mixes types: nullptr binds NULL, a double binds a real, and int64_t keeps
    // 9000000000, which needs more than 32 bits, intact.
    c.Execute("INSERT INTO t (id, name, amount, flag) VALUES (?, ?, ?, ?)",
              {100, nullptr, 1234.56, int64_t{9000000000}});
    auto row = c.QueryRow("SELECT name, amount, flag, typeof(amount) AS k FROM t WHERE id=100");
    EXPECT_TRUE(row.IsNull("name"));
    EXPECT_EQ(row.Get("amount"), "1234.56");
    EXPECT_EQ(row.Get("flag"), "9000000000");
    EXPECT_EQ(row.Get("k"), "real");
    // Param::Null() is the explicit way to bind the same NULL.
    EXPECT_EQ(c.Execute("INSERT INTO t (id, name) VALUES (?, ?)", {101, Param::Null()}), 1);
    EXPECT_TRUE(c.QueryRow("SELECT name FROM t WHERE id=101").IsNull("name"));
}

// Execute returns the number of changed rows: 2 for the UPDATE over both rows, and 0 for a DELETE
// that matches nothing, which is not an error.
TEST_F(OdbcConnectionTest, ExecuteCountsChangedRowsAndAcceptsStatementsThatChangeNone) {
    Connection c = db_.Connect();
    c.Execute("INSERT INTO t (id, name) VALUES (1, 'a')");
    c.Execute("INSERT INTO t (id, name) VALUES (2, 'b')");
    EXPECT_EQ(c.Execute("UPDATE t SET amount = 1"), 2);
    EXPECT_EQ(c.Execute("DELETE FROM t WHERE id = 99"), 0);
    // Statements that return rows run too; their rows are dropped.
    EXPECT_NO_THROW(c.Execute("SELECT * FROM t"));
    EXPECT_NO_THROW(c.Execute("PRAGMA journal_mode"));
}

// The connection text may start with "ODBC;" and still connects. The database reports WAL journal
// mode, under which the busy test below expects readers to keep seeing committed rows.
TEST_F(OdbcConnectionTest, TheBrandKeyFormWithItsOdbcPrefixConnects) {
    Connection c("ODBC;DSN=" + db_.Dsn());
    EXPECT_TRUE(c.IsSqlite());
    EXPECT_EQ(c.DbmsName(), "SQLite");
    EXPECT_EQ(c.QueryValue("PRAGMA journal_mode"), "wal");
}

TEST(OdbcConnect, AMissingDatabaseFileIsAnErrorAndIsNotCreated) {
    // The database file is removed after setup, so the connect has nothing to open. The failure is
    // flagged DuringConnect and classified as Connection.
    TempDatabase db(TempDatabaseOptions{.schema = false, .dsn = "VantorMissing"});
    ASSERT_EQ(std::remove(db.DatabaseFile().c_str()), 0);
    try {
        Connection c(db.ConnectionText());
        FAIL() << "connecting to a missing file must fail";
    } catch (const DbError& e) {
        EXPECT_EQ(e.ReturnCode(), -1);
        EXPECT_TRUE(e.DuringConnect());
        EXPECT_FALSE(e.Text().empty());
        EXPECT_EQ(ClassifyFailure(e), FailureKind::Connection);
    }
    struct stat st;
    // stat failing afterwards shows that the connect attempt did not create an empty database in
    // place of the missing one.
    EXPECT_NE(stat(db.DatabaseFile().c_str(), &st), 0) << "NoCreat=1 must not create the file";
}

TEST(OdbcConnect, AnUnknownDataSourceIsAConnectionFailure) {
    // The TempDatabase is built only to set up the private data-source folder. The connect then
    // names a data source that is not defined there, which gives SQLSTATE IM002.
    TempDatabase db(TempDatabaseOptions{.schema = false});  // sets up the private folder
    try {
        Connection c("DSN=NoSuchDataSource");
        FAIL() << "an unknown data source must fail";
    } catch (const DbError& e) {
        EXPECT_EQ(e.SqlState(), "IM002");
        EXPECT_TRUE(IsConnectionFailure(e));
    }
}

// Under a locale that writes 12.5 as "12,50", numbers bound as parameters or written into the SQL
// must still be stored and read with a decimal point.
TEST_F(OdbcConnectionTest, ADecimalCommaLocaleChangesNothing) {
    vantor::testing::ScopedDecimalCommaLocale locale;
    if (!locale.Active()) GTEST_SKIP() << locale.Reason();
    char probe[16];
    // The snprintf probe confirms that the C locale really changed. Without it, the test could
    // pass without covering anything.
    std::snprintf(probe, sizeof probe, "%.2f", 12.5);
    ASSERT_STREQ(probe, "12,50") << "the locale is not in effect";

    Connection c = db_.Connect();
    c.Execute("INSERT INTO t (id, amount) VALUES (?, ?)", {1, 12.5});
    c.Execute("INSERT INTO t (id, amount) VALUES (2, 7.25)");
    EXPECT_EQ(c.QueryValue("SELECT amount FROM t WHERE id=1"), "12.5");
    EXPECT_EQ(c.QueryValue("SELECT amount FROM t WHERE id=2"), "7.25");
    EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM t WHERE amount=?", {12.5}), "1");
    // amount * 2 yields a real, which reads back as 25.0, so the driver's own number formatting
    // ignores the locale as well.
    EXPECT_EQ(c.QueryValue("SELECT amount * 2 FROM t WHERE id=1"), "25.0");
    c.Execute("UPDATE t SET amount = amount - ? WHERE id = 2", {0.5});
    EXPECT_EQ(c.QueryValue("SELECT amount FROM t WHERE id=2"), "6.75");
}

// A Transaction that goes out of scope without Commit rolls back. Commit keeps the work, Rollback
// discards it explicitly, and after each the connection reports no open transaction.
TEST_F(OdbcConnectionTest, TransactionsRollBackUnlessCommitted) {
    Connection c = db_.Connect();
    {
        Transaction tx(c);
        c.Execute("INSERT INTO t (id, name) VALUES (1, 'dropped')");
        EXPECT_TRUE(c.InTransaction());
    }  // destroyed without Commit
    EXPECT_FALSE(c.InTransaction());
    EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM t"), "0");

    {
        Transaction tx(c);
        c.Execute("INSERT INTO t (id, name) VALUES (2, 'kept')");
        tx.Commit();
    }
    {
        Transaction tx(c, TransactionMode::Immediate);
        c.Execute("INSERT INTO t (id, name) VALUES (3, 'undone')");
        tx.Rollback();
    }
    EXPECT_EQ(c.QueryValue("SELECT group_concat(name) FROM t"), "kept");

    // A connection closed inside a transaction loses its changes.
    {
        // Closing this connection with its transaction still open discards the insert, so row 4
        // never appears and the count stays 1 (row 2).
        Connection other = db_.Connect();
        other.BeginTransaction();
        other.Execute("INSERT INTO t (id, name) VALUES (4, 'lost')");
    }
    EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM t"), "1");
    // Commit with no open transaction throws rather than being ignored.
    EXPECT_THROW(c.Commit(), DbError);  // none open
}

TEST_F(OdbcConnectionTest, AnImmediateTransactionHoldsOtherWritersOffAsConnectionClassFailures) {
    Connection writer = db_.Connect();
    // The immediate transaction takes the write lock at once. The second connection's write
    // therefore waits only its 50 ms Timeout and then fails as busy.
    Transaction tx(writer, TransactionMode::Immediate);
    writer.Execute("INSERT INTO t (id, name) VALUES (1, 'first')");

    // A second writer with a short lock timeout gives up with a busy failure.
    Connection other(db_.ConnectionText() + ";Timeout=50");
    try {
        other.Execute("INSERT INTO t (id, name) VALUES (2, 'second')");
        FAIL() << "the write lock must be held";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.SqliteNative());
        // An SQLite extended result code keeps its primary code in the low byte, so the mask also
        // accepts busy variants.
        EXPECT_EQ(e.NativeError() & 0xFF, 5) << e.Text();  // SQLITE_BUSY
        EXPECT_EQ(ClassifyFailure(e), FailureKind::Connection);
    }
    // Readers still see the last committed state (WAL).
    EXPECT_EQ(other.QueryValue("SELECT Count(*) FROM t"), "0");
    tx.Commit();
    // After the commit the lock is free, and the same insert succeeds on the connection that
    // failed before.
    EXPECT_EQ(other.Execute("INSERT INTO t (id, name) VALUES (2, 'second')"), 1);
    EXPECT_EQ(other.QueryValue("SELECT Count(*) FROM t"), "2");
}

// One hand-built error: native is the driver's native code, and sqlite says whether that code is
// an SQLite result code. connect marks a failure while connecting.
struct ClassifyCase {
    const char* name;
    const char* state;
    long native;
    bool sqlite;
    bool connect;
    FailureKind expected;
};

void PrintTo(const ClassifyCase& k, std::ostream* os) {
    *os << k.name;
}

class OdbcClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(OdbcClassifyTest, SortsFailuresIntoConnectionAndDataClasses) {
    const ClassifyCase& k = GetParam();
    // The return code is always -1 here, so only the SQLSTATE, the native code and the two flags
    // steer the classification.
    DbError e(-1, k.state, k.native, "text", k.connect, k.sqlite);
    EXPECT_EQ(ClassifyFailure(e), k.expected) << k.state << " " << k.native;
}

// In these cases, SQLSTATEs 08xxx and HYT0x, any connect failure, SQLite busy, locked and I/O
// codes, and the server busy, deadlock and lost-connection numbers map to Connection. SQLSTATEs
// starting 22, 23, 42, 37000 and 24000, and SQLite error and constraint codes, map to Data. A
// number flagged as SQLite is read only as an SQLite code, so 1205 becomes Other, as does native 5
// without the flag. Memory and empty states are also Other.
INSTANTIATE_TEST_SUITE_P(
    Cases, OdbcClassifyTest,
    ::testing::Values(
        ClassifyCase{"Sqlstate08001", "08001", 0, false, false, FailureKind::Connection},
        ClassifyCase{"Sqlstate08S01", "08S01", 0, false, false, FailureKind::Connection},
        ClassifyCase{"TimeoutHYT00", "HYT00", 0, false, false, FailureKind::Connection},
        ClassifyCase{"TimeoutHYT01", "HYT01", 0, false, false, FailureKind::Connection},
        ClassifyCase{"AnyConnect", "HY000", 14, false, true,
                     FailureKind::Connection},  // any connect
        ClassifyCase{"SqliteBusy", "HY000", 5, true, false, FailureKind::Connection},  // busy
        ClassifyCase{"SqliteBusySnapshot", "HY000", 517, true, false,
                     FailureKind::Connection},  // busy snapshot
        ClassifyCase{"SqliteLocked", "HY000", 6, true, false, FailureKind::Connection},  // locked
        ClassifyCase{"SqliteIoRead", "HY000", 266, true, false,
                     FailureKind::Connection},                                    // I/O read
        ClassifyCase{"SqliteError", "HY000", 1, true, false, FailureKind::Data},  // SQL error
        ClassifyCase{"SqliteConstraint", "HY000", 19, true, false,
                     FailureKind::Data},  // constraint
        ClassifyCase{"NativeFiveNotSqlite", "HY000", 5, false, false,
                     FailureKind::Other},  // not an SQLite code
        ClassifyCase{"Sqlstate22", "22003", 0, false, false, FailureKind::Data},
        ClassifyCase{"Sqlstate23", "23000", 0, false, false, FailureKind::Data},
        ClassifyCase{"Sqlstate42000", "42000", 0, false, false, FailureKind::Data},
        ClassifyCase{"Sqlstate42S02", "42S02", 0, false, false, FailureKind::Data},
        ClassifyCase{"Odbc2Syntax37000", "37000", 0, false, false, FailureKind::Data},
        ClassifyCase{"NoRow24000", "24000", 0, false, false, FailureKind::Data},
        ClassifyCase{"MemoryHY001", "HY001", 0, false, false, FailureKind::Other},
        // A MariaDB server busy or out of reach is what a busy or missing SQLite file is.
        ClassifyCase{"ServerDeadlock", "40001", 1213, false, false, FailureKind::Connection},
        ClassifyCase{"ServerLockWait", "HY000", 1205, false, false, FailureKind::Connection},
        ClassifyCase{"ServerGoneAway", "HY000", 2006, false, false, FailureKind::Connection},
        ClassifyCase{"ServerLostDuringQuery", "HY000", 2013, false, false,
                     FailureKind::Connection},
        ClassifyCase{"ServerSocketRefused", "HY000", 2002, false, false,
                     FailureKind::Connection},
        ClassifyCase{"ServerHostRefused", "HY000", 2003, false, false, FailureKind::Connection},
        ClassifyCase{"ServerShuttingDown", "HY000", 1053, false, false,
                     FailureKind::Connection},
        ClassifyCase{"ServerDuplicateKey", "23000", 1062, false, false, FailureKind::Data},
        ClassifyCase{"ServerSyntax", "42000", 1064, false, false, FailureKind::Data},
        // SQLite's result codes are not a server's error numbers.
        ClassifyCase{"SqliteCode1205IsNoLockWait", "HY000", 1205, true, false,
                     FailureKind::Other},
        ClassifyCase{"NoState", "", 0, false, false, FailureKind::Other}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
