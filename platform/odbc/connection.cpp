#include "platform/odbc/connection.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/odbc/odbc_handle.h"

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

}  // namespace

Connection::Connection(std::string_view connectionText, const ConnectOptions& options)
    : queryTimeoutSeconds_(std::max(options.queryTimeoutSeconds, 0)) {
    SQLHENV env = detail::Environment();
    SQLHANDLE dbc = SQL_NULL_HANDLE;
    SQLRETURN rc = SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    if (!detail::Ok(rc)) {
        throw detail::MakeError(rc, SQL_HANDLE_ENV, env, true, false,
                                "Could not allocate a connection");
    }
    auto handle = std::make_unique<detail::Handle>(SQL_HANDLE_DBC, dbc);
    if (options.loginTimeoutSeconds > 0) {
        // A driver without login time-outs refuses the attribute: it then waits its own way.
        SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                          AttrValue(static_cast<uintptr_t>(options.loginTimeoutSeconds)),
                          SQL_IS_UINTEGER);
    }

    std::string text(StripOdbcPrefix(connectionText));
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
    dbc_ = std::move(handle);
}

Connection::~Connection() {
    Close();
}

Connection::Connection(Connection&& o) noexcept
    : dbc_(std::move(o.dbc_)),
      dbmsName_(std::move(o.dbmsName_)),
      sqlite_(o.sqlite_),
      queryTimeoutSeconds_(o.queryTimeoutSeconds_),
      inTransaction_(std::exchange(o.inTransaction_, false)),
      driverTransaction_(std::exchange(o.driverTransaction_, false)) {}

Connection& Connection::operator=(Connection&& o) noexcept {
    if (this != &o) {
        Close();
        dbc_ = std::move(o.dbc_);
        dbmsName_ = std::move(o.dbmsName_);
        sqlite_ = o.sqlite_;
        queryTimeoutSeconds_ = o.queryTimeoutSeconds_;
        inTransaction_ = std::exchange(o.inTransaction_, false);
        driverTransaction_ = std::exchange(o.driverTransaction_, false);
    }
    return *this;
}

void Connection::Close() noexcept {
    if (!dbc_) return;
    if (inTransaction_) {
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

std::unique_ptr<detail::Handle> Connection::Run(std::string_view sql, const Params& params) {
    RequireOpen();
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
    SQLLEN count = -1;
    if (!detail::Ok(SQLRowCount(stmt->Get(), &count))) count = -1;
    // Read and drop whatever the statement returns, result after result.
    do {
        SQLSMALLINT columns = 0;
        if (detail::Ok(SQLNumResultCols(stmt->Get(), &columns)) && columns > 0) {
            SQLRETURN rc;
            while (detail::Ok(rc = SQLFetch(stmt->Get()))) {
            }
            if (rc != SQL_NO_DATA) {
                throw detail::MakeError(rc, SQL_HANDLE_STMT, stmt->Get(), false, sqlite_,
                                        "Could not read the statement's result");
            }
        }
    } while (detail::Ok(SQLMoreResults(stmt->Get())));
    return static_cast<long long>(count);
}

ResultSet Connection::Query(std::string_view sql, const Params& params) {
    return ResultSet(Run(sql, params), sqlite_);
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
    if (inTransaction_) throw DbError(SQL_ERROR, "25000", 0, "A transaction is already open");
    if (sqlite_) {
        // The driver's own transactions cannot take the write lock up front.
        Execute(mode == TransactionMode::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
        driverTransaction_ = false;
    } else {
        SQLRETURN rc = SQLSetConnectAttr(dbc_->Get(), SQL_ATTR_AUTOCOMMIT,
                                         AttrValue(SQL_AUTOCOMMIT_OFF), SQL_IS_UINTEGER);
        if (!detail::Ok(rc)) {
            throw detail::MakeError(rc, SQL_HANDLE_DBC, dbc_->Get(), false, sqlite_,
                                    "Could not begin a transaction");
        }
        driverTransaction_ = true;
    }
    inTransaction_ = true;
}

void Connection::EndTransaction(bool commit) {
    RequireOpen();
    if (!inTransaction_) throw DbError(SQL_ERROR, "25000", 0, "No transaction is open");
    if (!driverTransaction_) {
        inTransaction_ = false;
        try {
            Execute(commit ? "COMMIT" : "ROLLBACK");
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
    SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, dbc_->Get(), commit ? SQL_COMMIT : SQL_ROLLBACK);
    if (!detail::Ok(rc)) {
        throw detail::MakeError(rc, SQL_HANDLE_DBC, dbc_->Get(), false, sqlite_,
                                commit ? "Could not commit" : "Could not roll back");
    }
    inTransaction_ = false;
    driverTransaction_ = false;
    SQLSetConnectAttr(dbc_->Get(), SQL_ATTR_AUTOCOMMIT, AttrValue(SQL_AUTOCOMMIT_ON),
                      SQL_IS_UINTEGER);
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
