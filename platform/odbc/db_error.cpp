#include "platform/odbc/db_error.h"

#include <utility>

namespace platform::odbc {

DbError::DbError(int returnCode, std::string sqlState, long nativeError, std::string text,
                 bool duringConnect, bool sqliteNative)
    : returnCode_(returnCode),
      sqlState_(std::move(sqlState)),
      nativeError_(nativeError),
      text_(std::move(text)),
      duringConnect_(duringConnect),
      sqliteNative_(sqliteNative) {}

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

// SQLite primary result codes (the low byte of an extended code).
enum SqliteCode : long {
    kSqliteError = 1,
    kSqliteBusy = 5,
    kSqliteLocked = 6,
    kSqliteIoErr = 10,
    kSqliteCantOpen = 14,
    kSqliteProtocol = 15,
    kSqliteTooBig = 18,
    kSqliteConstraint = 19,
    kSqliteMismatch = 20,
    kSqliteRange = 25,
};

// A MariaDB server's error numbers that say it is busy or out of reach, as SQLite's
// busy, locked and cannot-open results do: the work is worth doing again from BEGIN.
bool IsServerBusyOrGone(long code) {
    switch (code) {
        case 1040:  // too many connections
        case 1053:  // server shutdown in progress
        case 1205:  // lock wait time-out
        case 1213:  // deadlock: the transaction was rolled back
        case 1927:  // connection killed
        case 2002:  // cannot connect through the socket
        case 2003:  // cannot connect to the host
        case 2005:  // unknown host
        case 2006:  // server has gone away
        case 2013:  // lost connection during a query
        case 2055:  // lost connection (system error)
        case 4031:  // disconnected for inactivity
            return true;
        default:
            return false;
    }
}

// A MariaDB server's error numbers for a value a column cannot hold. Some come with a
// SQLSTATE of no class of their own (1265 "Data truncated" as 01000), so the number
// decides.
bool IsServerRefusedValue(long code) {
    switch (code) {
        case 1264:  // out of range
        case 1265:  // data truncated
        case 1292:  // incorrect value (a date, a number in a comparison)
        case 1366:  // incorrect value for the column
        case 1406:  // too long for the column
            return true;
        default:
            return false;
    }
}

}  // namespace

FailureKind ClassifyFailure(const DbError& error) noexcept {
    if (error.DuringConnect()) return FailureKind::Connection;
    const std::string& state = error.SqlState();
    if (StartsWith(state, "08") || state == "HYT00" || state == "HYT01" || state == "S1T00") {
        return FailureKind::Connection;
    }
    // 40001: serialization failure (a deadlock's victim).
    if (state == "40001") return FailureKind::Connection;
    if (!error.SqliteNative() && IsServerBusyOrGone(error.NativeError())) {
        return FailureKind::Connection;
    }
    if (!error.SqliteNative() && IsServerRefusedValue(error.NativeError())) {
        return FailureKind::Data;
    }
    if (error.SqliteNative() && error.NativeError() > 0) {
        switch (error.NativeError() & 0xFF) {
            case kSqliteBusy:
            case kSqliteLocked:
            case kSqliteIoErr:
            case kSqliteCantOpen:
            case kSqliteProtocol:
                return FailureKind::Connection;
            case kSqliteError:
            case kSqliteTooBig:
            case kSqliteConstraint:
            case kSqliteMismatch:
            case kSqliteRange:
                return FailureKind::Data;
            default:
                break;
        }
    }
    if (StartsWith(state, "22") || StartsWith(state, "23") || StartsWith(state, "42") ||
        StartsWith(state, "37") || StartsWith(state, "S0") || state == DbError::kNoRowState) {
        return FailureKind::Data;
    }
    return FailureKind::Other;
}

}  // namespace platform::odbc
