#include "platform/odbc/connection.h"

#include <odbcinst.h>
#include <strings.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/odbc/connection_text.h"
#include "platform/odbc/odbc_handle.h"
#include "platform/odbc/unannounced_rows.h"
#include "platform/time/clock.h"

namespace platform::odbc {

namespace {

std::string_view StripOdbcPrefix(std::string_view text) {
    constexpr std::string_view prefix = "ODBC;";
    if (text.size() >= prefix.size() &&
        strncasecmp(text.data(), prefix.data(), prefix.size()) == 0) {
        text.remove_prefix(prefix.size());
    }
    return text;
}

SQLPOINTER AttrValue(uintptr_t value) {
    return reinterpret_cast<SQLPOINTER>(value);
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return false;
    for (size_t i = 0; i + part.size() <= text.size(); ++i) {
        if (strncasecmp(text.data() + i, part.data(), part.size()) == 0) return true;
    }
    return false;
}

// A key of the connection text, else of the data source's entry in odbc.ini.
std::optional<std::string> Setting(std::string_view text, std::string_view key) {
    if (auto value = ConnectionTextValue(text, key)) return value;
    const std::optional<std::string> dsn = ConnectionTextValue(text, "DSN");
    if (!dsn || dsn->empty()) return std::nullopt;
    const std::string name(key);
    char buffer[1024] = {};
    // A sentinel default tells a missing key from an empty one.
    SQLGetPrivateProfileString(dsn->c_str(), name.c_str(), "\x01", buffer, sizeof buffer,
                               "ODBC.INI");
    if (std::string_view(buffer) == "\x01") return std::nullopt;
    return std::string(buffer);
}

long long SettingNumber(std::string_view text, std::string_view key, long long fallback) {
    const std::optional<std::string> value = Setting(text, key);
    if (!value) return fallback;
    long long number = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    return error == std::errc() && end == value->data() + value->size() ? number : fallback;
}

// True when the connection text or its data source names the MariaDB (or MySQL) driver,
// by its name or by the library that odbcinst.ini gives for that name.
bool NamesServerDriver(std::string_view text) {
    const std::optional<std::string> driver = Setting(text, "DRIVER");
    if (!driver) return false;
    auto server = [](std::string_view name) {
        return ContainsNoCase(name, "maria") || ContainsNoCase(name, "mysql") ||
               ContainsNoCase(name, "maodbc");
    };
    if (server(*driver)) return true;
    char library[1024] = {};
    SQLGetPrivateProfileString(driver->c_str(), "Driver", "", library, sizeof library,
                               "ODBCINST.INI");
    return server(library);
}

// The driver's option flag that makes an UPDATE count the rows it matched, not only those
// whose values it changed: the record forms check that their row was found.
constexpr long long kFoundRowsFlag = 2;

// The first diagnostic record of a statement that succeeded with information, when it
// carries a server's error number: the server reports a value it refused this way ('12,5'
// for a DOUBLE, 1265), for a bound parameter and inside a compound block alike, and the
// statement did not store it. A fetch's truncation notice (01004) is no refusal.
std::optional<DbError> RefusedValue(SQLHSTMT stmt) {
    SQLINTEGER native = 0;
    SQLCHAR state[SQL_SQLSTATE_SIZE + 1] = {};
    SQLSMALLINT length = 0;
    if (!detail::Ok(SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, nullptr, 0, &length)) ||
        native == 0 || std::string_view(reinterpret_cast<const char*>(state)) == "01004") {
        return std::nullopt;
    }
    return detail::MakeError(SQL_ERROR, SQL_HANDLE_STMT, stmt, false, false,
                             "The server refused a value");
}


constexpr const char* kTimeLimitText = "The time limit of the operation has passed";

std::string LockTimeoutsSql(int seconds) {
    const std::string n = std::to_string(seconds);
    return "SESSION innodb_lock_wait_timeout=" + n + ", SESSION lock_wait_timeout=" + n;
}

}  // namespace

Connection::Connection(std::string_view connectionText, const ConnectOptions& options)
    : queryTimeoutSeconds_(std::max(options.queryTimeoutSeconds, 0)),
      deadlineMs_(options.deadlineMs < 0 ? -1 : options.deadlineMs) {
    if (Bounded() && RemainingMs() <= 0) throw DbError(SQL_ERROR, "HYT00", 0, kTimeLimitText, true);
    SQLHENV env = detail::Environment();
    SQLHANDLE dbc = SQL_NULL_HANDLE;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!detail::Ok(rc)) {
        throw detail::MakeError(rc, SQL_HANDLE_ENV, env, true, false,
                                "Could not allocate a connection");
    }
    auto handle = std::make_unique<detail::Handle>(SQL_HANDLE_DBC, dbc);
    std::string text(StripOdbcPrefix(connectionText));
    if (NamesServerDriver(text)) {
        // A blank user id or password means none given, so the data source's are used, as
        // the drivers the messaging service's "; UID= ; PWD= " was written for read it;
        // the server's driver would sign in as the process's login name without one.
        text = WithoutBlankAttributes(text, {"UID", "PWD"});
        // Options of the driver go into the connection text, which overrides the data
        // source's entry key by key.
        auto add = [&text](const std::string& attribute) {
            if (!text.empty() && text.back() != ';') text += ';';
            text += attribute;
        };
        const long long flags = SettingNumber(text, "OPTION", 0);
        if ((flags & kFoundRowsFlag) == 0) {
            add("OPTION=" + std::to_string(flags | kFoundRowsFlag));
        }
        if (Bounded()) {
            // A stalled server answers neither a new connection nor a statement on an open
            // one: every read and write of the driver is bounded too.
            const std::string seconds = std::to_string(RemainingSeconds());
            text = WithoutAttributes(text, {"CONN_TIMEOUT", "READ_TIMEOUT", "WRITE_TIMEOUT"});
            add("CONN_TIMEOUT=" + seconds);
            add("READ_TIMEOUT=" + seconds);
            add("WRITE_TIMEOUT=" + seconds);
        } else if (options.loginTimeoutSeconds > 0) {
            add("CONN_TIMEOUT=" + std::to_string(options.loginTimeoutSeconds));
        } else if (!Setting(text, "CONN_TIMEOUT")) {
            add("CONN_TIMEOUT=" + std::to_string(kServerConnectTimeoutSeconds));
        }
        const long long ms = std::clamp<long long>(
            SettingNumber(text, "Timeout", kDefaultLockTimeoutMs), 0, 3600 * 1000LL);
        lockTimeoutSeconds_ = static_cast<int>((ms + 999) / 1000);
    } else if (Bounded()) {
        // SQLite's driver runs a statement that met a busy database once more, waiting its
        // own time-out ("Timeout", read when it connects; the connection text's first one
        // wins over the data source's) besides SQLite's busy wait (set before each
        // statement): each gets half of what remains.
        text = WithoutAttributes(text, {"Timeout"});
        if (!text.empty() && text.back() != ';') text += ';';
        text += "Timeout=" + std::to_string(std::max<int64_t>(RemainingMs() / 2, 1));
    }
    const int loginSeconds = Bounded() ? RemainingSeconds() : options.loginTimeoutSeconds;
    if (loginSeconds > 0) {
        // A driver without login time-outs refuses the attribute: it then waits its own way.
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                          AttrValue(static_cast<uintptr_t>(loginSeconds)), SQL_IS_UINTEGER);
    }

    rc = SQLDriverConnect(dbc, nullptr, reinterpret_cast<SQLCHAR*>(text.data()),
                          static_cast<SQLSMALLINT>(std::min<size_t>(text.size(), INT16_MAX)),
                          nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!detail::Ok(rc)) {
        throw detail::MakeError(rc, SQL_HANDLE_DBC, dbc, true, false,
                                "Could not connect to the data source");
    }

    char name[128] = {};
    SQLSMALLINT length = 0;
    if (detail::Ok(SQLGetInfo(dbc, SQL_DBMS_NAME, name, sizeof name, &length))) {
        dbmsName_ = name;
    }
    sqlite_ = strncasecmp(dbmsName_.c_str(), "SQLite", 6) == 0;
    mariadb_ = strncasecmp(dbmsName_.c_str(), "MariaDB", 7) == 0 ||
               strncasecmp(dbmsName_.c_str(), "MySQL", 5) == 0;
    dbc_ = std::move(handle);
    if (mariadb_) SetUpServerSession();
}

void Connection::SetUpServerSession() {
    // Table and metadata locks (a dump's LOCK TABLES, an ALTER) wait as long as row locks:
    // the server's own default is a day.
    serverLockSeconds_ = lockTimeoutSeconds_;
    if (Bounded() && serverLockSeconds_ > 0) {
        serverLockSeconds_ = std::min(serverLockSeconds_, RemainingSeconds());
    }
    // One statement, so that connecting costs one round trip more, not three.
    Execute("SET SESSION sql_mode='MSSQL,NO_BACKSLASH_ESCAPES,STRICT_TRANS_TABLES', " +
            LockTimeoutsSql(serverLockSeconds_));
}

int64_t Connection::RemainingMs() const {
    return deadlineMs_ - platform::NowMs();
}

int Connection::RemainingSeconds() const {
    const int64_t seconds = RemainingMs() / 1000;
    return static_cast<int>(std::clamp<int64_t>(seconds, 1, 24 * 3600));
}

void Connection::BoundNextWait() {
    const int64_t left = RemainingMs();
    if (left <= 0) {
        broken_ = true;
        throw DbError(SQL_ERROR, "HYT00", 0, kTimeLimitText, false, sqlite_);
    }
    if (sqlite_) {
        ExecuteUnbounded("PRAGMA busy_timeout=" + std::to_string(std::max<int64_t>(left / 2, 1)));
    } else if (mariadb_ && serverLockSeconds_ > 0) {
        const int seconds = RemainingSeconds();
        if (seconds < serverLockSeconds_) {
            ExecuteUnbounded("SET " + LockTimeoutsSql(seconds));
            serverLockSeconds_ = seconds;
        }
    }
}

Connection::~Connection() {
    Close();
}

Connection::Connection(Connection&& o) noexcept
    : dbc_(std::move(o.dbc_)),
      dbmsName_(std::move(o.dbmsName_)),
      sqlite_(o.sqlite_),
      mariadb_(o.mariadb_),
      lockTimeoutSeconds_(o.lockTimeoutSeconds_),
      namedLock_(std::exchange(o.namedLock_, false)),
      queryTimeoutSeconds_(o.queryTimeoutSeconds_),
      deadlineMs_(o.deadlineMs_),
      serverLockSeconds_(o.serverLockSeconds_),
      broken_(o.broken_),
      inDoubt_(o.inDoubt_),
      inTransaction_(std::exchange(o.inTransaction_, false)),
      driverTransaction_(std::exchange(o.driverTransaction_, false)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        Close();
        dbc_ = std::move(o.dbc_);
        dbmsName_ = std::move(o.dbmsName_);
        sqlite_ = o.sqlite_;
        mariadb_ = o.mariadb_;
        lockTimeoutSeconds_ = o.lockTimeoutSeconds_;
        namedLock_ = std::exchange(o.namedLock_, false);
        queryTimeoutSeconds_ = o.queryTimeoutSeconds_;
        deadlineMs_ = o.deadlineMs_;
        serverLockSeconds_ = o.serverLockSeconds_;
        broken_ = o.broken_;
        inDoubt_ = o.inDoubt_;
        inTransaction_ = std::exchange(o.inTransaction_, false);
        driverTransaction_ = std::exchange(o.driverTransaction_, false);
    }
    return *this;
}

void Connection::Close() noexcept {
    if (!dbc_) return;
    // A connection in doubt gets no further statement: the server rolls back and frees
    // its locks when it goes.
    const bool quiet = inDoubt_ || (Bounded() && !sqlite_ && (broken_ || RemainingMs() <= 0));
    if (inTransaction_ && !quiet) {
        try {
            EndTransaction(false);
        } catch (...) {
            // Disconnecting ends the transaction without its changes anyway.
        }
    }
    SQLDisconnect(dbc_->Get());
    dbc_.reset();
}

void Connection::RequireOpen() const {
    if (!dbc_) throw DbError(SQL_ERROR, "08003", 0, "The connection is not open");
}

void Connection::RequireNotInDoubt() const {
    if (inDoubt_) {
        throw DbError(SQL_ERROR, "08S01", 0,
                      "The connection is in doubt after a statement whose result the driver "
                      "did not read: open a new one");
    }
}

long long Connection::ExecuteUnbounded(std::string_view sql) {
    const bool outer = std::exchange(unbounded_, true);
    try {
        const long long count = Execute(sql);
        unbounded_ = outer;
        return count;
    } catch (...) {
        unbounded_ = outer;
        throw;
    }
}

std::unique_ptr<detail::Handle> Connection::Run(std::string_view sql, const Params& params) {
    RequireOpen();
    RequireNotInDoubt();
    if (!Bounded() || unbounded_) return RunStatement(sql, params);
    try {
        BoundNextWait();
        return RunStatement(sql, params);
    } catch (const DbError& e) {
        if (IsConnectionFailure(e)) broken_ = true;
        throw;
    }
}

std::unique_ptr<detail::Handle> Connection::RunStatement(std::string_view sql,
                                                         const Params& params) {
    SQLHANDLE stmt = SQL_NULL_HANDLE;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_STMT, dbc_->Get(), &stmt);
    if (!detail::Ok(rc)) {
        throw detail::MakeError(rc, SQL_HANDLE_DBC, dbc_->Get(), false, sqlite_,
                                "Could not allocate a statement");
    }
    auto handle = std::make_unique<detail::Handle>(SQL_HANDLE_STMT, stmt);
    SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, AttrValue(SQL_CURSOR_FORWARD_ONLY), 0);
    SQLSetStmtAttr(stmt, SQL_ATTR_CONCURRENCY, AttrValue(SQL_CONCUR_READ_ONLY), 0);
    if (queryTimeoutSeconds_ > 0) {
        SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT,
                       AttrValue(static_cast<uintptr_t>(queryTimeoutSeconds_)), 0);
    }

    // Bound buffers must stay put until the statement has run.
    std::vector<SQLLEN> indicators(params.size());
    std::vector<SQLBIGINT> integers(params.size());
    std::vector<SQLDOUBLE> doubles(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        const Param& p = params[i];
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        switch (p.GetKind()) {
            case Param::Kind::Null:
                indicators[i] = SQL_NULL_DATA;
                rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0,
                                      nullptr, 0, &indicators[i]);
                break;
            case Param::Kind::Text: {
                const std::string& text = p.Text();
                indicators[i] = static_cast<SQLLEN>(text.size());
                rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                      std::max<SQLULEN>(text.size(), 1), 0,
                                      const_cast<char*>(text.data()),
                                      static_cast<SQLLEN>(text.size()), &indicators[i]);
                break;
            }
            case Param::Kind::Integer:
                integers[i] = p.Integer();
                rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0,
                                      0, &integers[i], 0, &indicators[i]);
                break;
            case Param::Kind::Double:
                doubles[i] = p.Double();
                rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0,
                                      &doubles[i], 0, &indicators[i]);
                break;
        }
        if (!detail::Ok(rc)) {
            throw detail::MakeError(rc, SQL_HANDLE_STMT, stmt, false, sqlite_,
                                    "Could not bind a statement parameter");
        }
    }

    std::string text(sql);
    rc = SQLExecDirect(stmt, reinterpret_cast<SQLCHAR*>(text.data()),
                       static_cast<SQLINTEGER>(text.size()));
    // SQL_NO_DATA: a searched UPDATE or DELETE that matched no row.
    if (!detail::Ok(rc) && rc != SQL_NO_DATA) {
        throw detail::MakeError(rc, SQL_HANDLE_STMT, stmt, false, sqlite_, "The statement failed");
    }
    return handle;
}

long long Connection::Execute(std::string_view sql, const Params& params) {
    auto stmt = Run(sql, params);
    // Asked before any other call on the statement clears the execution's diagnostics.
    if (mariadb_) {
        if (std::optional<DbError> refused = RefusedValue(stmt->Get())) throw *refused;
    }
    NoteUnreadResult(*stmt, sql);
    SQLLEN count = -1;
    if (!detail::Ok(SQLRowCount(stmt->Get(), &count))) count = -1;
    // Read and drop whatever the statement returns, result after result. A result without
    // columns is the last one (a procedure's status comes after its result sets), and the
    // server's driver must not be asked for more after a compound statement's: it crashes.
    // An error after a result (a compound block's later statement failed) is the
    // statement's failure; only SQL_NO_DATA ends the results.
    for (;;) {
        SQLSMALLINT columns = 0;
        if (!detail::Ok(SQLNumResultCols(stmt->Get(), &columns)) || columns <= 0) break;
        SQLRETURN rc;
        while (detail::Ok(rc = SQLFetch(stmt->Get()))) {
        }
        if (rc != SQL_NO_DATA) {
            throw detail::MakeError(rc, SQL_HANDLE_STMT, stmt->Get(), false, sqlite_,
                                    "Could not read the statement's result");
        }
        rc = SQLMoreResults(stmt->Get());
        if (rc == SQL_NO_DATA) break;
        if (!detail::Ok(rc)) {
            throw detail::MakeError(rc, SQL_HANDLE_STMT, stmt->Get(), false, sqlite_,
                                    "The statement failed after a result");
        }
        // A block's later statement whose value the server refused comes as information.
        if (mariadb_ && rc == SQL_SUCCESS_WITH_INFO) {
            if (std::optional<DbError> refused = RefusedValue(stmt->Get())) throw *refused;
        }
    }
    return static_cast<long long>(count);
}

ResultSet Connection::Query(std::string_view sql, const Params& params) {
    auto stmt = Run(sql, params);
    NoteUnreadResult(*stmt, sql);
    return ResultSet(std::move(stmt), sqlite_, mariadb_);
}

void Connection::NoteUnreadResult(const detail::Handle& stmt, std::string_view sql) {
    if (!mariadb_) return;
    SQLSMALLINT columns = 0;
    if (detail::Ok(SQLNumResultCols(stmt.Get(), &columns)) && columns > 0) return;
    if (ReturnsUnannouncedRows(sql)) inDoubt_ = true;
}

std::optional<Row> Connection::QueryFirstRow(std::string_view sql, const Params& params) {
    ResultSet rs = Query(sql, params);
    if (!rs.Next()) return std::nullopt;
    return rs.Current();
}

Row Connection::QueryRow(std::string_view sql, const Params& params) {
    std::optional<Row> row = QueryFirstRow(sql, params);
    if (!row) {
        throw DbError(DbError::kNoDataReturnCode, DbError::kNoRowState, 0,
                      "No row was found where one was expected", false, sqlite_);
    }
    return std::move(*row);
}

std::string Connection::QueryValue(std::string_view sql, const Params& params) {
    return QueryRow(sql, params).GetAt(0);
}

void Connection::BeginTransaction(TransactionMode mode) {
    RequireOpen();
    RequireNotInDoubt();
    if (inTransaction_) throw DbError(SQL_ERROR, "25000", 0, "A transaction is already open");
    if (sqlite_) {
        // The driver's own transactions cannot take the write lock up front.
        Execute(mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
        driverTransaction_ = false;
    } else {
        if (mode == TransactionMode::Immediate) TakeWriteLock();
        SQLRETURN rc = SQLSetConnectAttr(dbc_->Get(), SQL_ATTR_AUTOCOMMIT,
                                         AttrValue(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
        if (!detail::Ok(rc)) {
            DbError error = detail::MakeError(rc, SQL_HANDLE_DBC, dbc_->Get(), false, sqlite_,
                                              "Could not begin a transaction");
            ReleaseNamedLock();
            throw error;
        }
        driverTransaction_ = true;
    }
    inTransaction_ = true;
}

void Connection::EndTransaction(bool commit) {
    RequireOpen();
    if (!inTransaction_) throw DbError(SQL_ERROR, "25000", 0, "No transaction is open");
    if (inDoubt_) {
        // The server rolls it back when the connection goes.
        inTransaction_ = false;
        driverTransaction_ = false;
        namedLock_ = false;
        if (commit) RequireNotInDoubt();
        return;
    }
    if (!driverTransaction_) {
        inTransaction_ = false;
        try {
            // Only the COMMIT waits for what remains of a bounded connection's time: a
            // ROLLBACK always runs.
            if (commit) {
                Execute("COMMIT");
            } else {
                ExecuteUnbounded("ROLLBACK");
            }
        } catch (const DbError& e) {
            // SQLite already ended a transaction that an error rolled back for it.
            if (!commit && e.Text().find("no transaction is active") != std::string::npos) {
                return;
            }
            // A failed COMMIT (busy) leaves SQLite's transaction open: keep ours open too,
            // so that the caller can retry or roll back.
            inTransaction_ = commit;
            throw;
        }
        return;
    }
    if (commit && Bounded()) BoundNextWait();
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_->Get(), commit ? SQL_COMMIT : SQL_ROLLBACK);
    if (!detail::Ok(rc)) {
        DbError error = detail::MakeError(rc, SQL_HANDLE_DBC, dbc_->Get(), false, sqlite_,
                                          commit ? "Could not commit" : "Could not roll back");
        // The COMMIT may have reached the server: only the server knows now.
        if (Bounded() && IsConnectionFailure(error)) broken_ = true;
        throw error;
    }
    inTransaction_ = false;
    driverTransaction_ = false;
    SQLSetConnectAttr(dbc_->Get(), SQL_ATTR_AUTOCOMMIT, AttrValue(SQL_AUTOCOMMIT_ON),
                      SQL_IS_UINTEGER);
    ReleaseNamedLock();
}

void Connection::TakeWriteLock() {
    RequireOpen();
    if (!mariadb_ || namedLock_) return;
    // The server frees the lock itself when the connection drops.
    const int wait =
        Bounded() ? std::min(lockTimeoutSeconds_, RemainingSeconds()) : lockTimeoutSeconds_;
    const std::string got = QueryValue(std::string("SELECT GET_LOCK(") + kWriteLockNameSql + ", ?)",
                                       {static_cast<long long>(wait)});
    if (got != "1") {
        throw DbError(SQL_ERROR, "HYT00", 0,
                      "Lock wait timeout: another writer holds the database's write lock");
    }
    namedLock_ = true;
}

void Connection::ReleaseNamedLock() noexcept {
    if (!namedLock_) return;
    namedLock_ = false;
    if (inDoubt_) return;  // freed by the server when the connection drops
    try {
        ExecuteUnbounded(std::string("DO RELEASE_LOCK(") + kWriteLockNameSql + ")");
    } catch (...) {
        // A connection that cannot run this has lost the server, which freed the lock.
    }
}

void Connection::Commit() {
    EndTransaction(true);
}
void Connection::Rollback() {
    EndTransaction(false);
}

Transaction::Transaction(Connection& connection, TransactionMode mode) : connection_(connection) {
    connection_.BeginTransaction(mode);
}

Transaction::~Transaction() {
    if (!open_) return;
    try {
        if (connection_.InTransaction()) connection_.Rollback();
    } catch (...) {
        // Closing the connection discards the changes in any case.
    }
}

void Transaction::Commit() {
    connection_.Commit();
    open_ = false;
}

void Transaction::Rollback() {
    open_ = false;
    connection_.Rollback();
}

}  // namespace platform::odbc
