#pragma once
// One ODBC connection, opened for one operation and closed when the operation ends.
//
//   platform::odbc::Connection db("DSN=VantorDB");
//   auto rights = db.QueryRow("SELECT Rights,EmployeNumber FROM User WHERE Pin=?", {pin});
//   db.Execute("UPDATE Fluid SET Stock=Stock-? WHERE TankNo=?", {12.5, "7"});
//
// Every failure throws DbError. A connection belongs to one thread at a time; result
// sets must not outlive the connection that made them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/odbc/db_error.h"
#include "platform/odbc/param.h"
#include "platform/odbc/result_set.h"
#include "platform/odbc/row.h"

namespace platform::odbc {

// The server's named lock of an Immediate transaction, as an SQL expression: one per
// database, so that two databases on one server do not wait for each other.
inline constexpr const char* kWriteLockNameSql = "CONCAT('vantor.write.', MD5(IFNULL(DATABASE(), '')))";

namespace detail {
class Handle;
}

// Time-outs a caller may ask of the driver; 0 leaves the driver's own (on a MariaDB
// server: kServerConnectTimeoutSeconds, unless the data source gives CONN_TIMEOUT).
// Drivers that do not support one ignore it.
struct ConnectOptions {
    int loginTimeoutSeconds = 0;  // for opening the connection
    int queryTimeoutSeconds = 0;  // for each statement, until its first row
    // When the caller must have its answer, in ms on the platform clock (platform::NowMs);
    // -1: never. Every wait of the connection is then bounded by what remains until then:
    // SQLite's busy waits (in ms, the driver's and SQLite's own), and on a MariaDB server
    // connecting, the named lock, row, table and metadata locks, and each statement and the
    // COMMIT on the open connection (the driver's READ_TIMEOUT and WRITE_TIMEOUT, fixed
    // when it connects); whole-second waits get what remains rounded down, at least 1 s. A statement or COMMIT asked for after that moment fails
    // at once (SQLSTATE HYT00, a connection-class failure). For a module's request only:
    // reports, copies and the manager keep the driver's waits.
    int64_t deadlineMs = -1;
};

// A dead server must not hold a caller longer than a locked SQLite file does.
inline constexpr int kServerConnectTimeoutSeconds = 5;
// How long a writer waits for a lock when the data source does not say ("Timeout", in
// milliseconds, as on SQLite's data source).
inline constexpr int kDefaultLockTimeoutMs = 2000;

enum class TransactionMode {
    Standard,  // the driver's own transaction (on SQLite a deferred BEGIN)
    // Take the database's write lock now, so that writers run one after the other: on
    // SQLite BEGIN IMMEDIATE; on a MariaDB server a named server lock of the database
    // (GET_LOCK), held until COMMIT or ROLLBACK. Waits at most the lock time-out, then
    // fails as a busy database does (a connection-class failure).
    Immediate,
};

class Connection {
public:
    // Connects with the connection text ("DSN=VantorDB", "DRIVER=SQLite3;Database=...").
    // A leading "ODBC;" (the brand key's form) is dropped. The driver never prompts.
    explicit Connection(std::string_view connectionText, const ConnectOptions& options = {});
    ~Connection();
    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a statement that changes data (or any statement: rows it returns are read and
    // dropped). Returns the number of rows it changed, or -1 when the driver cannot tell.
    long long Execute(std::string_view sql, const Params& params = {});

    ResultSet Query(std::string_view sql, const Params& params = {});
    // The first row; a database failure (DbError, return code 100, SQLSTATE 24000) when
    // the result is empty.
    Row QueryRow(std::string_view sql, const Params& params = {});
    // The first row, or nothing when the result is empty.
    std::optional<Row> QueryFirstRow(std::string_view sql, const Params& params = {});
    // The first column of the first row as text (NULL reads ""); empty result: DbError.
    std::string QueryValue(std::string_view sql, const Params& params = {});

    void BeginTransaction(TransactionMode mode = TransactionMode::Standard);
    void Commit();
    void Rollback();
    bool InTransaction() const noexcept { return inTransaction_; }

    // The database's write lock without a transaction, for statements that run as they
    // come but must not run between another writer's (a script's lines): on a MariaDB
    // server the named lock an Immediate transaction takes, waited for as long and failing
    // as it does; nothing elsewhere (SQLite's own transactions wait for its write lock).
    // Held until ReleaseWriteLock(), the end of an Immediate transaction, or Close().
    void TakeWriteLock();
    void ReleaseWriteLock() noexcept { ReleaseNamedLock(); }

    // The DBMS name the driver reports ("SQLite", "MariaDB", ...).
    const std::string& DbmsName() const noexcept { return dbmsName_; }
    bool IsSqlite() const noexcept { return sqlite_; }
    // A MariaDB (or MySQL) server. Its session is set up right after connecting so that
    // the statements written for SQLite run unchanged: sql_mode MSSQL ([names] and
    // "names"), NO_BACKSLASH_ESCAPES (a '\' in a value is a plain character),
    // STRICT_TRANS_TABLES; innodb_lock_wait_timeout from the data source's "Timeout";
    // updates count the rows they match (FOUND_ROWS); float and decimal columns read as
    // SQLite gives them (SqliteNumberText).
    bool IsMariaDb() const noexcept { return mariadb_; }
    // The lock time-out of the data source, in whole seconds (at least 1 when not 0).
    int LockTimeoutSeconds() const noexcept { return lockTimeoutSeconds_; }

    // Closes the connection, rolling back an open transaction (also done by the destructor).
    // A bounded connection (ConnectOptions::deadlineMs) whose time has passed, or that met a
    // connection-class failure, is dropped without another word to a server: the server
    // rolls back what it did not see committed, and a stalled one holds nobody up.
    void Close() noexcept;
    bool IsOpen() const noexcept { return dbc_ != nullptr; }

    // On a MariaDB server: a statement succeeded without a result set although it is one
    // whose rows the server's driver does not announce (ReturnsUnannouncedRows: VALUES,
    // HELP, XA RECOVER, SET STATEMENT … FOR SELECT, …). The driver has then left what the
    // server sent unread, and its next statement on the connection would crash the
    // process; every further statement fails at once (SQLSTATE 08S01, a connection-class
    // failure) without reaching the driver, and Close() only disconnects. The caller opens
    // a new connection: the session's variables, temporary tables, locks and an open
    // transaction (rolled back by the server) are gone with the old one.
    bool InDoubt() const noexcept { return inDoubt_; }

private:
    std::unique_ptr<detail::Handle> Run(std::string_view sql, const Params& params);
    std::unique_ptr<detail::Handle> RunStatement(std::string_view sql, const Params& params);
    // A statement of the connection's own (a lock time-out, a ROLLBACK) that no bound
    // stops.
    long long ExecuteUnbounded(std::string_view sql);
    // Bounded connections: fails once the deadline has passed, then brings the lock waits
    // down to what remains.
    void BoundNextWait();
    int64_t RemainingMs() const;
    // Whole seconds for a wait of the server: what remains rounded down, at least 1.
    int RemainingSeconds() const;
    bool Bounded() const noexcept { return deadlineMs_ >= 0; }
    void RequireOpen() const;
    void RequireNotInDoubt() const;
    void EndTransaction(bool commit);
    void SetUpServerSession();
    void ReleaseNamedLock() noexcept;
    void NoteUnreadResult(const detail::Handle& stmt, std::string_view sql);

    std::unique_ptr<detail::Handle> dbc_;
    std::string dbmsName_;
    bool sqlite_ = false;
    bool mariadb_ = false;
    int lockTimeoutSeconds_ = kDefaultLockTimeoutMs / 1000;
    bool namedLock_ = false;  // the Immediate transaction's server lock is held
    int queryTimeoutSeconds_ = 0;
    int64_t deadlineMs_ = -1;
    int serverLockSeconds_ = 0;  // the lock time-outs the server session has now
    bool broken_ = false;        // a bounded connection that must not be talked to again
    bool inDoubt_ = false;       // InDoubt()
    bool unbounded_ = false;     // inside ExecuteUnbounded
    bool inTransaction_ = false;
    bool driverTransaction_ = false;  // autocommit switched off (not SQLite)
};

// Rolls back unless committed: the usual way to run several statements as one.
class Transaction {
public:
    explicit Transaction(Connection& connection, TransactionMode mode = TransactionMode::Standard);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();
    void Rollback();

private:
    Connection& connection_;
    bool open_ = true;
};

}  // namespace platform::odbc
