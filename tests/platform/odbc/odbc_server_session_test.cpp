// The ODBC wrapper's session on either database: what the statements written for
// SQLite need from a MariaDB server, and the write lock of an Immediate transaction.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/odbc/connection_text.h"
#include "platform/odbc/number_text.h"
#include "platform/odbc/odbc.h"
#include "platform/time/clock.h"
#include "tests/fixtures/mariadb_server/mariadb_server.h"
#include "tests/fixtures/mariadb_server/system_database.h"
#include "tests/fixtures/server_data_source.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/stalling_proxy.h"

namespace {

using platform::odbc::Connection;
using platform::odbc::DbError;
using platform::odbc::FailureKind;
using platform::odbc::Transaction;
using platform::odbc::TransactionMode;
using vantor::testing::DbKind;
using vantor::testing::SystemDatabase;
using vantor::testing::TempDatabaseOptions;

class ServerSessionTest : public ::testing::TestWithParam<DbKind> {
protected:
    ServerSessionTest() {
        Connection c = db_.Connect();
        // The columns as each database's schema declares numbers and text.
        c.Execute(db_.IsMariaDb()
                      ? "CREATE TABLE t (id INTEGER PRIMARY KEY, [Max] VARCHAR(50), "
                        "amount DOUBLE, price DECIMAL(10,2), [Req Volume] DOUBLE) ENGINE=InnoDB"
                      : "CREATE TABLE t (id INTEGER PRIMARY KEY, [Max] TEXT COLLATE NOCASE, "
                        "amount NUMERIC, price NUMERIC, [Req Volume] NUMERIC)");
    }
    SystemDatabase db_{GetParam(), TempDatabaseOptions{.schema = false}};
};

TEST_P(ServerSessionTest, BracketedAndDoubleQuotedNamesAreNames) {
    Connection c = db_.Connect();
    EXPECT_EQ(c.Execute("INSERT INTO t (id, [Max], [Req Volume]) VALUES (1, 'tank', 5)"), 1);
    EXPECT_EQ(c.QueryValue("SELECT [Max] FROM t WHERE [Req Volume] = 5"), "tank");
    // A double-quoted name read as a string would give the text "Max" on every row.
    EXPECT_EQ(c.QueryValue("SELECT \"Max\" FROM t"), "tank");
    EXPECT_EQ(c.QueryValue("SELECT \"Req Volume\" FROM t"), "5");
}

TEST_P(ServerSessionTest, AnInlinedBackslashIsAPlainCharacter) {
    Connection c = db_.Connect();
    // Values that the templates inline with only their quotes doubled.
    c.Execute("INSERT INTO t (id, [Max]) VALUES (1, 'C:\\temp\\')");
    c.Execute("INSERT INTO t (id, [Max]) VALUES (2, '\\'' OR ''1''=''1')");
    EXPECT_EQ(c.QueryValue("SELECT [Max] FROM t WHERE id = 1"), "C:\\temp\\");
    EXPECT_EQ(c.QueryValue("SELECT [Max] FROM t WHERE id = 2"), "\\' OR '1'='1");
    EXPECT_EQ(c.QueryValue("SELECT Count(*) FROM t WHERE [Max] = '\\'' OR ''1''=''1'"), "1");
}

TEST_P(ServerSessionTest, NumbersReadBackAsSqliteGivesThem) {
    Connection c = db_.Connect();
    c.Execute("INSERT INTO t (id, amount, price) VALUES (1, 100, 100)");
    c.Execute("INSERT INTO t (id, amount, price) VALUES (2, ?, 12.5)", {999.7});
    c.Execute("INSERT INTO t (id, amount, price) VALUES (3, 0.1, -0.5)");
    const char* expected[][2] = {{"100", "100"}, {"999.7", "12.5"}, {"0.1", "-0.5"}};
    for (int id = 1; id <= 3; ++id) {
        auto row = c.QueryRow("SELECT amount, price FROM t WHERE id = ?", {id});
        EXPECT_EQ(row.Get("amount"), expected[id - 1][0]) << id;
        EXPECT_EQ(row.Get("price"), expected[id - 1][1]) << id;
    }
    // Arithmetic on the server: 999.7 - 0.1 is 999.6000000000000 in a double.
    EXPECT_EQ(c.QueryValue("SELECT amount - 0.1 FROM t WHERE id = 2"), "999.6");
    EXPECT_EQ(c.QueryValue("SELECT Sum(amount) FROM t WHERE id <> 2"), "100.1");
    EXPECT_EQ(c.QueryValue("SELECT Max(id) + 1 FROM t"), "4");
}

TEST_P(ServerSessionTest, AnUpdateCountsTheRowsItMatchedEvenWhenNothingChanges) {
    Connection c = db_.Connect();
    c.Execute("INSERT INTO t (id, [Max], amount) VALUES (1, 'a', 5)");
    c.Execute("INSERT INTO t (id, [Max], amount) VALUES (2, 'b', 5)");
    EXPECT_EQ(c.Execute("UPDATE t SET amount = 5 WHERE id = 1"), 1);
    EXPECT_EQ(c.Execute("UPDATE t SET amount = 5"), 2);
    EXPECT_EQ(c.Execute("UPDATE t SET amount = 5 WHERE id = 9"), 0);
}

TEST_P(ServerSessionTest, AnImmediateTransactionHoldsTheNextImmediateWriterOff) {
    Connection writer = db_.Connect();
    Transaction tx(writer, TransactionMode::Immediate);
    writer.Execute("INSERT INTO t (id, [Max]) VALUES (1, 'first')");

    // A second Immediate writer with a short lock time-out gives up as a busy database.
    Connection other(db_.ConnectionText() + ";Timeout=100");
    try {
        other.BeginTransaction(TransactionMode::Immediate);
        FAIL() << "the write lock must be held";
    } catch (const DbError& e) {
        EXPECT_EQ(ClassifyFailure(e), FailureKind::Connection) << e.Text();
    }
    EXPECT_FALSE(other.InTransaction());
    tx.Commit();
    // Committed: the lock is free again, and a rollback frees it as well.
    {
        Transaction second(other, TransactionMode::Immediate);
        other.Execute("INSERT INTO t (id, [Max]) VALUES (2, 'second')");
        second.Rollback();
    }
    Transaction third(writer, TransactionMode::Immediate);
    writer.Execute("INSERT INTO t (id, [Max]) VALUES (3, 'third')");
    third.Commit();
    EXPECT_EQ(other.QueryValue("SELECT Count(*) FROM t"), "2");
}

TEST_P(ServerSessionTest, ADroppedConnectionFreesItsWriteLock) {
    {
        Connection writer = db_.Connect();
        writer.BeginTransaction(TransactionMode::Immediate);
        writer.Execute("INSERT INTO t (id, [Max]) VALUES (1, 'lost')");
    }  // closed inside the transaction
    Connection other(db_.ConnectionText() + ";Timeout=100");
    Transaction tx(other, TransactionMode::Immediate);
    other.Execute("INSERT INTO t (id, [Max]) VALUES (2, 'kept')");
    tx.Commit();
    EXPECT_EQ(other.QueryValue("SELECT [Max] FROM t"), "kept");
}

// A trigger's body holds statements of its own, each ended by a semicolon: the whole text is
// one statement, the connection goes on after it, and two statements in one text are refused
// on both databases.
TEST_P(ServerSessionTest, ACompoundBodyIsOneStatementAndTwoStatementsAreRefused) {
    Connection c = db_.Connect();
    c.Execute(db_.IsMariaDb()
                  ? "CREATE TRIGGER NoNegative BEFORE INSERT ON t FOR EACH ROW BEGIN IF "
                    "NEW.amount < 0 THEN SET NEW.amount = 0; END IF; END"
                  : "CREATE TRIGGER NoNegative AFTER INSERT ON t BEGIN UPDATE t SET amount = 0 "
                    "WHERE id = NEW.id AND amount < 0; END");
    EXPECT_EQ(c.Execute("INSERT INTO t (id, amount) VALUES (1, -5)"), 1);
    EXPECT_EQ(c.QueryValue("SELECT amount FROM t WHERE id = 1"), "0");
    EXPECT_THROW(c.Execute("UPDATE t SET amount = 1; UPDATE t SET amount = 2"), DbError);
    EXPECT_THROW(c.QueryValue("SELECT 1; SELECT 2"), DbError);
    EXPECT_EQ(c.QueryValue("SELECT amount FROM t"), "0");
}

// A connection opened for a module's request: its lock waits come out of what remains of
// the request's time, and once that has passed nothing more is asked of the database.
TEST_P(ServerSessionTest, ABoundedConnectionsWaitsComeOutOfWhatRemains) {
    const int64_t deadline = platform::NowMs() + 1900;
    Connection c(db_.ConnectionText() + ";Timeout=30000",
                 platform::odbc::ConnectOptions{.deadlineMs = deadline});
    if (db_.IsMariaDb()) {
        EXPECT_EQ(c.QueryValue("SELECT @@SESSION.innodb_lock_wait_timeout"), "1");
        EXPECT_EQ(c.QueryValue("SELECT @@SESSION.lock_wait_timeout"), "1");
    } else {
        const long ms = std::stol(c.QueryValue("PRAGMA busy_timeout"));
        EXPECT_GT(ms, 0);
        EXPECT_LE(ms, 1900);
    }
    c.BeginTransaction();
    c.Execute("INSERT INTO t (id) VALUES (1)");
    std::this_thread::sleep_until(std::chrono::steady_clock::now() +
                                  std::chrono::milliseconds(deadline - platform::NowMs() + 50));
    for (const char* step : {"statement", "commit"}) {
        try {
            if (std::string(step) == "commit") {
                c.Commit();
            } else {
                c.QueryValue("SELECT 1");
            }
            ADD_FAILURE() << step << ": the time has passed";
        } catch (const DbError& e) {
            EXPECT_EQ(e.SqlState(), "HYT00") << step;
            EXPECT_EQ(ClassifyFailure(e), FailureKind::Connection) << step;
        }
    }
    c.Close();
    EXPECT_EQ(db_.Connect().QueryValue("SELECT COUNT(*) FROM t"), "0");
}

INSTANTIATE_TEST_SUITE_P(BothDatabases, ServerSessionTest, vantor::testing::kBothDatabases,
                         vantor::testing::DbKindName());

// What only a server has.

TEST(ServerSession, TheLockTimeOutAndMatchedRowsComeWithAnyConnectionText) {
    SystemDatabase db(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    db.Connect().Execute("CREATE TABLE one (v INTEGER)");
    db.Connect().Execute("INSERT INTO one VALUES (1)");
    struct Case {
        const char* suffix;
        const char* seconds;
    } cases[] = {{"", "2"},
                 {";Timeout=1000", "1"},
                 {";Timeout=1500", "2"},
                 {";Timeout=0", "0"},
                 // Options of its own: the matched-row flag is added to them.
                 {";OPTION=1;", "2"},
                 {";OPTION=0;Timeout=3000", "3"}};
    for (const Case& k : cases) {
        Connection c(db.ConnectionText() + k.suffix);
        EXPECT_TRUE(c.IsMariaDb());
        EXPECT_EQ(c.QueryValue("SELECT @@SESSION.innodb_lock_wait_timeout"), k.seconds) << k.suffix;
        // Table and metadata locks (a dump's LOCK TABLES, an ALTER) wait as long as rows.
        EXPECT_EQ(c.QueryValue("SELECT @@SESSION.lock_wait_timeout"), k.seconds) << k.suffix;
        EXPECT_EQ(c.Execute("UPDATE one SET v = 1"), 1) << k.suffix;
    }
}

// A procedure's result sets and an anonymous block's are read to their end, so the next
// statement on the connection runs.
TEST(ServerSession, EveryResultOfACallIsReadBeforeTheNextStatement) {
    SystemDatabase db(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    Connection c = db.Connect();
    c.Execute("CREATE PROCEDURE TwoSets() BEGIN SELECT 1; SELECT 2; END");
    EXPECT_NO_THROW(c.Execute("CALL TwoSets()"));
    EXPECT_EQ(c.QueryValue("SELECT 3"), "3");
    EXPECT_EQ(c.QueryValue("CALL TwoSets()"), "1");
    EXPECT_EQ(c.QueryValue("SELECT 4"), "4");
    EXPECT_NO_THROW(c.Execute("BEGIN NOT ATOMIC SELECT 5; SELECT 6; END"));
    EXPECT_EQ(c.QueryValue("SELECT 7"), "7");
}

// A later statement of a block or a procedure that fails after a result is the whole
// statement's failure (a maintenance line must not read as done); the connection goes on.
TEST(ServerSession, AnErrorAfterAResultIsTheStatementsFailure) {
    SystemDatabase db(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    Connection c = db.Connect();
    c.Execute("CREATE TABLE kept (v INTEGER)");
    c.Execute("CREATE PROCEDURE ThenFails() BEGIN SELECT 1; INSERT INTO NoSuchTable VALUES (1); END");
    const char* failing[] = {
        "BEGIN NOT ATOMIC SELECT 1; INSERT INTO NoSuchTable VALUES (1); END",
        "BEGIN NOT ATOMIC INSERT INTO kept VALUES (1); SELECT 1; SELECT * FROM NoSuchTable; END",
        "CALL ThenFails()",
    };
    for (const char* sql : failing) {
        try {
            c.Execute(sql);
            ADD_FAILURE() << "no error: " << sql;
        } catch (const DbError& e) {
            EXPECT_EQ(e.NativeError(), 1146) << sql << ": " << e.Text();
            EXPECT_EQ(ClassifyFailure(e), FailureKind::Data) << sql;
        }
        EXPECT_EQ(c.QueryValue("SELECT 7"), "7") << sql;
    }
}

// A value the server cannot keep in its column fails the statement as a data failure with
// the server's text, bound or written into the statement, and nothing is written. (Bound
// into a DOUBLE, '12,5' came back as a warning and a count of 0.)
TEST(ServerSession, AValueTheServerRefusesIsADataFailure) {
    SystemDatabase db(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    Connection c = db.Connect();
    c.Execute("CREATE TABLE f (TankNo VARCHAR(5), Stock DOUBLE, Qty INTEGER)");
    c.Execute("INSERT INTO f VALUES ('1', 10, 1)");
    struct Case {
        const char* sql;
        platform::odbc::Params params;
        long number;
        const char* column;
    } cases[] = {
        {"INSERT INTO f (TankNo, Stock) VALUES (?, ?)", {"40", "12,5"}, 1265, "Stock"},
        {"INSERT INTO f (TankNo, Stock) VALUES (?, ?)", {"40", "12.5kg"}, 1265, "Stock"},
        {"INSERT INTO f (TankNo, Stock) VALUES ('40', '12,5')", {}, 1265, "Stock"},
        {"UPDATE f SET Stock = ? WHERE TankNo = '1'", {"7,5"}, 1265, "Stock"},
        {"  update f SET Stock = ? WHERE TankNo = '1'", {"7.5 kg"}, 1265, "Stock"},
        {"UPDATE f SET Stock = '7,5' WHERE TankNo = '1'", {}, 1265, "Stock"},
        {"INSERT INTO f (TankNo, Stock) VALUES (?, ?)", {"toolong", "1"}, 1406, "TankNo"},
        {"INSERT INTO f (TankNo, Qty) VALUES (?, ?)", {"41", "99999999999"}, 1264, "Qty"},
        {"INSERT INTO f (TankNo, Qty) VALUES ('41', 'many')", {}, 1366, "Qty"},
        // Inside a compound block, and after a result of one.
        {"BEGIN NOT ATOMIC INSERT INTO f (TankNo, Stock) VALUES ('42', '12,5'); END", {}, 1265,
         "Stock"},
        {"BEGIN NOT ATOMIC SELECT 1; UPDATE f SET Stock = '7,5' WHERE TankNo = '1'; END", {},
         1265, "Stock"},
    };
    for (const Case& k : cases) {
        try {
            const long long n = c.Execute(k.sql, k.params);
            ADD_FAILURE() << "no error, " << n << " rows: " << k.sql;
        } catch (const DbError& e) {
            EXPECT_EQ(e.NativeError(), k.number) << k.sql << ": " << e.Text();
            EXPECT_EQ(ClassifyFailure(e), FailureKind::Data) << k.sql << ": " << e.Text();
            EXPECT_NE(e.Text().find(k.column), std::string::npos) << k.sql << ": " << e.Text();
        }
    }
    EXPECT_EQ(c.QueryValue("SELECT CONCAT(COUNT(*), ' ', MAX(Stock), ' ', MAX(Qty)) FROM f"),
              "1 10 1");
    // A fraction into an integer column is rounded without a word from the server: it
    // stays a success, as the docs say.
    EXPECT_EQ(c.Execute("UPDATE f SET Qty = ? WHERE TankNo = '1'", {"2.5"}), 1);
    EXPECT_EQ(c.QueryValue("SELECT Qty FROM f"), "3");
}

// A statement whose rows the server's driver does not expect (it knows rows by the first
// word it sees) leaves the connection in doubt: the driver would crash on its next
// statement, so none reaches it; closing it is safe. Rows that come as the driver expects
// them, and statements that return none (a comment, an IF block, a SELECT INTO behind SET
// STATEMENT, which look like the others), leave it usable.
TEST(ServerSession, RowsTheDriverDoesNotExpectLeaveTheConnectionInDoubt) {
    SystemDatabase db(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    const struct {
        const char* sql;
        bool inDoubt;
        const char* before = nullptr;  // run first on the same connection
    } cases[] = {
        {"VALUES (1)", true},
        {"  (VALUES (1), (2))", true},
        {"HELP 'x'", true},
        {"XA RECOVER", true},
        {"OPTIMIZE TABLE t", true},
        {"HANDLER t READ FIRST", true, "HANDLER t OPEN"},
        {"SET STATEMENT max_statement_time=60 FOR SELECT n FROM t", true},
        {"SET STATEMENT max_statement_time=60 FOR SHOW TABLES", true},
        {"/*!40101 SELECT n FROM t */", true},
        {"SELECT 1 INTO @v", false},
        {"SET STATEMENT max_statement_time=60 FOR SELECT COUNT(*) INTO @v FROM t", false},
        {"/* c */ SELECT 1", false},
        {"(SELECT 1)", false},
        {"WITH x AS (SELECT 1 AS a) SELECT a FROM x", false},
        {"CREATE TEMPORARY TABLE tmp (n INTEGER)", false},
        {"SET @v = 2", false},
        // Lines without a verb or with one the driver does not know, that return no rows.
        {"-- a comment line", false},
        {"/* only a comment */", false},
        {"/*!40101 SET @v = 3 */", false},
        {"IF 1 = 1 THEN DO 0; END IF", false},
        {"HANDLER t OPEN", false},
        {"XA START 'x'", false},
    };
    db.Connect().Execute("CREATE TABLE t (n INTEGER)");
    for (const auto& k : cases) {
        Connection c = db.Connect();
        if (k.before) c.Execute(k.before);
        EXPECT_NO_THROW(c.Execute(k.sql)) << k.sql;
        EXPECT_EQ(c.InDoubt(), k.inDoubt) << k.sql;
        if (k.inDoubt) {
            try {
                c.Execute("SELECT 1");
                ADD_FAILURE() << "ran on a connection in doubt after " << k.sql;
            } catch (const DbError& e) {
                EXPECT_TRUE(platform::odbc::IsConnectionFailure(e)) << e.Text();
            }
            EXPECT_THROW(c.BeginTransaction(), DbError) << k.sql;
        } else {
            EXPECT_EQ(c.QueryValue("SELECT 7"), "7") << k.sql;
        }
        c.Close();
    }
    // In a transaction: rolling back ends it (the server does, when the connection goes),
    // a COMMIT fails.
    Connection c = db.Connect();
    c.Execute("CREATE TABLE g (n INTEGER)");
    {
        Transaction tx(c);
        c.Execute("INSERT INTO g VALUES (1)");
        c.Execute("VALUES (1)");
        EXPECT_THROW(tx.Commit(), DbError);
    }
    EXPECT_FALSE(c.InTransaction());
    c.Close();
    EXPECT_EQ(db.Connect().QueryValue("SELECT COUNT(*) FROM g"), "0");
}

// The messaging service's connect text ends in a blank user id and password: the data
// source's user signs in, not the process's login name.
TEST(ServerSession, ABlankUserIdAndPasswordLeaveTheDataSourcesOwn) {
    SystemDatabase db(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    const std::string dsn = "DSN=" + vantor::testing::RegisterServerDataSource(db.ConnectionText());
    for (const std::string& text : {dsn, dsn + "; UID= ; PWD= ", dsn + ";UID=;PWD={ }"}) {
        Connection c(text);
        EXPECT_EQ(c.QueryValue("SELECT SUBSTRING_INDEX(CURRENT_USER(), '@', 1)"),
                  vantor::testing::CMariaDbServer::kSystemUser)
            << text;
        EXPECT_EQ(c.QueryValue("SELECT DATABASE()"), db.DatabaseName()) << text;
    }
}

TEST(ServerSession, TwoDatabasesOnOneServerDoNotShareTheWriteLock) {
    SystemDatabase first(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    SystemDatabase second(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    Connection a = first.Connect();
    Transaction tx(a, TransactionMode::Immediate);
    Connection b(second.ConnectionText() + ";Timeout=100");
    EXPECT_NO_THROW(b.BeginTransaction(TransactionMode::Immediate));
    b.Rollback();
    // The same database is held off.
    Connection c(first.ConnectionText() + ";Timeout=100");
    EXPECT_THROW(c.BeginTransaction(TransactionMode::Immediate), DbError);
}

TEST(ServerSession, ARowLockWaitAndADeadlockAreConnectionClassFailures) {
    SystemDatabase db(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    Connection setup = db.Connect();
    setup.Execute("CREATE TABLE r (id INTEGER PRIMARY KEY, v INTEGER) ENGINE=InnoDB");
    setup.Execute("INSERT INTO r VALUES (1, 0), (2, 0)");

    // a waits long enough for b to close the circle; b gives up on a row soon.
    Connection a(db.ConnectionText() + ";Timeout=30000");
    Connection b(db.ConnectionText() + ";Timeout=1000");
    a.BeginTransaction();
    a.Execute("UPDATE r SET v = 1 WHERE id = 1");
    b.BeginTransaction();
    try {
        b.Execute("UPDATE r SET v = 2 WHERE id = 1");
        FAIL() << "the row is locked";
    } catch (const DbError& e) {
        EXPECT_EQ(e.NativeError(), 1205) << e.Text();
        EXPECT_EQ(ClassifyFailure(e), FailureKind::Connection);
    }
    // Each holds one row and asks for the other's: one of them is chosen as the victim.
    // Neither may give up on its lock wait first, whatever order a loaded machine runs
    // them in: only the deadlock's detection ends the circle, which the second request
    // closes, whichever it is (no look at the server's lock waits: its table of them
    // is not read afresh while it is read again and again).
    for (Connection* c : {&a, &b}) c->Execute("SET SESSION innodb_lock_wait_timeout = 3600");
    b.Execute("UPDATE r SET v = 2 WHERE id = 2");
    auto blocked = std::async(std::launch::async, [&] {
        try {
            a.Execute("UPDATE r SET v = 1 WHERE id = 2");
            return 0L;
        } catch (const DbError& e) {
            return e.NativeError();
        }
    });
    long victim = 0;
    try {
        b.Execute("UPDATE r SET v = 2 WHERE id = 1");
    } catch (const DbError& e) {
        victim = e.NativeError();
        EXPECT_EQ(ClassifyFailure(e), FailureKind::Connection) << e.Text();
    }
    const long other = blocked.get();
    EXPECT_EQ(victim + other, 1213) << "exactly one deadlock victim";
    a.Rollback();
    b.Rollback();
}

TEST(ServerSession, ConnectingToAServerThatNeverAnswersGivesUp) {
    // The port accepts the connection but no server greets it.
    support_test::LoopbackListener silent;
    vantor::testing::CMariaDbServer::Instance();  // registers the driver
    const std::string text =
        "DRIVER={MariaDB Unicode};SERVER={127.0.0.1};PORT=" + std::to_string(silent.Port()) +
        ";UID={x};PWD={y};DATABASE={z}";
    try {
        Connection c(text, platform::odbc::ConnectOptions{.loginTimeoutSeconds = 1});
        FAIL() << "nobody answered";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.DuringConnect());
        EXPECT_EQ(ClassifyFailure(e), FailureKind::Connection);
    }
}

// A server that stops answering (its process stopped, a network link hung) holds a
// connection opened for a module's request no longer than what remains of the request's
// time, the last whole second rounded up: connecting, a statement, a COMMIT.
TEST(ServerSession, AStalledServerHoldsABoundedConnectionNoLongerThanItsTime) {
    SystemDatabase db(DbKind::MariaDb, TempDatabaseOptions{.schema = false});
    db.Connect().Execute("CREATE TABLE s (v INTEGER) ENGINE=InnoDB");
    support_test::StallingProxy proxy(vantor::testing::CMariaDbServer::Instance().Port());
    const std::string text = platform::odbc::WithoutAttributes(db.ConnectionText(), {"PORT"}) +
                             ";PORT=" + std::to_string(proxy.Port());
    constexpr int64_t kLimitMs = 1500;
    enum class Step { Connect, Statement, Commit };
    for (const Step step : {Step::Connect, Step::Statement, Step::Commit}) {
        SCOPED_TRACE(static_cast<int>(step));
        proxy.Stall(false);
        const auto start = std::chrono::steady_clock::now();
        const int64_t deadline = platform::NowMs() + kLimitMs;
        try {
            if (step == Step::Connect) proxy.Stall(true);
            Connection c(text, platform::odbc::ConnectOptions{.deadlineMs = deadline});
            c.BeginTransaction();
            c.Execute("INSERT INTO s VALUES (1)");
            if (step == Step::Statement) {
                proxy.Stall(true);
                c.Execute("INSERT INTO s VALUES (2)");
            }
            proxy.Stall(true);
            c.Commit();
            ADD_FAILURE() << "the server never answered";
        } catch (const DbError& e) {
            EXPECT_EQ(ClassifyFailure(e), FailureKind::Connection) << e.Text();
        }
        // Closed too, without waiting for the stalled server.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kLimitMs + 1000));
    }
    proxy.Stall(false);
}

// Server texts of numbers, as SQLite's driver gives them.
TEST(SqliteNumberText, RewritesServerNumbers) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"100.00", "100"},
        {"12.50", "12.5"},
        {"999.6999999999999", "999.7"},
        {"0.1", "0.1"},
        {"-0.50", "-0.5"},
        {"0.00", "0"},
        {"-0", "0"},
        {"3.0000", "3"},
        {"12345678901234567890", "12345678901234567890"},
        {"007", "7"},
        {"1e+20", "1.0e+20"},
        {"-1e-7", "-1.0e-07"},
        {"1E17", "100000000000000000"},
        {"9.3e18", "9.3e+18"},
        {"1.5E-7", "1.5e-07"},
        {"123.456789012345678", "123.456789012346"},
        {"", ""},
        {"abc", "abc"},
        {"1.2.3", "1.2.3"},
        {"-", "-"},
        {"inf", "inf"},
        {"nan", "nan"},
        {"+2.50", "2.5"},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(platform::odbc::SqliteNumberText(k.in), k.out) << k.in;
    }
}

TEST(ConnectionTextValue, FindsBracedAndPlainValuesByKeyWithoutRegardToCase) {
    using platform::odbc::ConnectionTextValue;
    const std::string text = "DSN=VantorDB; pwd ={a;b}}c};Option=3;Empty=;Last=x;option=7";
    EXPECT_EQ(ConnectionTextValue(text, "DSN"), "VantorDB");
    EXPECT_EQ(ConnectionTextValue(text, "PWD"), "a;b}c");
    EXPECT_EQ(ConnectionTextValue(text, "OPTION"), "7");  // the last wins
    EXPECT_EQ(ConnectionTextValue(text, "Empty"), "");
    EXPECT_EQ(ConnectionTextValue(text, "Last"), "x");
    EXPECT_EQ(ConnectionTextValue(text, "Missing"), std::nullopt);
    EXPECT_EQ(ConnectionTextValue("PWD={open", "PWD"), "open");
    EXPECT_EQ(ConnectionTextValue(";;=x;A", "A"), std::nullopt);
}

TEST(ConnectionTextValue, BlankUserIdsAndPasswordsAreDroppedAndNothingElse) {
    const struct {
        const char* text;
        const char* kept;
    } cases[] = {
        {"DSN=VantorDB; UID= ; PWD= ", "DSN=VantorDB;"},
        {"DSN=VantorDB;uid=;Pwd={  };Timeout=100", "DSN=VantorDB;Timeout=100"},
        {"DSN=VantorDB;UID=ann;PWD={ a }", "DSN=VantorDB;UID=ann;PWD={ a }"},
        {"PWD= ;DSN=x", "DSN=x"},
        {"DSN=x;UIDS= ;Description= ", "DSN=x;UIDS= ;Description= "},
        {"DSN=x;PWD={;};UID=\t", "DSN=x;PWD={;};UID=\t"},  // only spaces are blank
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::odbc::WithoutBlankAttributes(c.text, {"UID", "PWD"}), c.kept) << c.text;
    }
}

}  // namespace
