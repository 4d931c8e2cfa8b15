#pragma once
// The database exception every component catches around its database work.

#include <exception>
#include <string>

namespace platform::odbc {

// What a failure says about the database: worth retrying on a new connection
// (the server or file is unreachable, busy or locked), wrong in the statement or
// its values, or something else.
enum class FailureKind { Connection, Data, Other };

class DbError : public std::exception {
public:
    // SQLSTATE and return code of the error we raise ourselves when a query that must
    // find a row finds none, or a column is read where there is no current row.
    static constexpr int kNoDataReturnCode = 100;  // SQL_NO_DATA
    static constexpr const char* kNoRowState = "24000";

    DbError(int returnCode, std::string sqlState, long nativeError, std::string text,
            bool duringConnect = false, bool sqliteNative = false);

    // The ODBC return code of the failing call (SQL_ERROR is -1): what "c[%d]" shows.
    int ReturnCode() const noexcept { return returnCode_; }
    // The five-character SQLSTATE of the first diagnostic record ("" when none).
    const std::string& SqlState() const noexcept { return sqlState_; }
    // The driver's own error number (for SQLite: its result code).
    long NativeError() const noexcept { return nativeError_; }
    // The driver's message texts, one line per diagnostic record: what "t[%s]" shows.
    const std::string& Text() const noexcept { return text_; }
    // True when the connection itself could not be opened.
    bool DuringConnect() const noexcept { return duringConnect_; }
    // True when NativeError() is an SQLite result code.
    bool SqliteNative() const noexcept { return sqliteNative_; }

    const char* what() const noexcept override { return text_.c_str(); }

private:
    int returnCode_;
    std::string sqlState_;
    long nativeError_;
    std::string text_;
    bool duringConnect_;
    bool sqliteNative_;
};

// Connection-class failures: any failure to connect, SQLSTATE class 08, time-outs
// (HYT00, HYT01), serialization failures (40001), on SQLite busy, locked, I/O and
// cannot-open results, and on a MariaDB server deadlock (1213), lock-wait time-out
// (1205) and the lost or refused connection numbers (2002, 2003, 2006, 2013, ...).
// Data failures: SQLSTATE classes 22, 23, 42 (and the ODBC 2 forms 37xxx, S0xxx),
// a missing row, SQLite's SQL, constraint, mismatch, too-big and range results, and a
// MariaDB server's refused values (1264, 1265, 1292, 1366, 1406), whatever their SQLSTATE.
FailureKind ClassifyFailure(const DbError& error) noexcept;

inline bool IsConnectionFailure(const DbError& error) noexcept {
    return ClassifyFailure(error) == FailureKind::Connection;
}

}  // namespace platform::odbc
