// The two statements that several parts of the service write: a row of
// MessageHistory and a tank's MessageFlag. Values are bound; the log shows
// the statement with its values, after the caller's prefix.
#pragma once

#include <string>
#include <vector>

#include "platform/odbc/connection.h"

namespace notifex {

struct CHistoryRow {
    std::string tankNo, method, address, sentTime, cause, status;
};

// The rows of a query, read to the end before anything is written: a
// connection that still reads cannot write after another one has (SQLite's
// snapshot rule), and the passes write through connections of their own.
std::vector<platform::odbc::Row> ReadAllRows(platform::odbc::Connection& db, const char* sql);

// Logs ('s') and runs the INSERT; throws DbError.
void InsertHistory(platform::odbc::Connection& db, const char* prefix, const CHistoryRow& row);

// Logs ('s') and runs "UPDATE Fluid SET MessageFlag=... WHERE TankNo=..."; throws DbError.
void UpdateMessageFlag(platform::odbc::Connection& db, const char* prefix, const std::string& flag,
                       const std::string& tankNo);

}  // namespace notifex
