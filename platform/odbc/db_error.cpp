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

}  // namespace

FailureKind ClassifyFailure(const DbError& error) noexcept {
    if (error.DuringConnect()) return FailureKind::Connection;
    const std::string& state = error.SqlState();
    if (StartsWith(state, "08") || state == "HYT00" || state == "HYT01" || state == "S1T00") {
        return FailureKind::Connection;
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
