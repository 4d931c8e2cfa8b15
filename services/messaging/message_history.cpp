/*
 * ReadAllRows drains a query into memory. The two writers log their statement with the values
 * spliced into the text, then run it with bound parameters, so a failing statement still appears
 * in the log with the values it tried.
 */
#include "services/messaging/message_history.h"

#include "support/log_writer.h"

namespace notifex {

std::vector<platform::odbc::Row> ReadAllRows(platform::odbc::Connection& db, const char* sql) {
    std::vector<platform::odbc::Row> rows;
    platform::odbc::ResultSet result = db.Query(sql);
    while (result.Next()) rows.push_back(result.Current());
    return rows;
}

void InsertHistory(platform::odbc::Connection& db, const char* prefix, const CHistoryRow& r) {
    support::LogPrintf('s',
                       "%sINSERT INTO MessageHistory (TankNo, NotificationMethod, Address, SentTime, "
                       "MessageCause, Status) VALUES ('%s', '%s','%s','%s', '%s','%s')",
                       prefix, r.tankNo.c_str(), r.method.c_str(), r.address.c_str(), r.sentTime.c_str(),
                       r.cause.c_str(), r.status.c_str());
    // The values bind in the order of the column list; the logged text is never sent to the
    // database.
    db.Execute(
        "INSERT INTO MessageHistory (TankNo, NotificationMethod, Address, SentTime, MessageCause, "
        "Status) VALUES (?, ?, ?, ?, ?, ?)",
        {r.tankNo, r.method, r.address, r.sentTime, r.cause, r.status});
}

void UpdateMessageFlag(platform::odbc::Connection& db, const char* prefix, const std::string& flag,
                       const std::string& tankNo) {
    support::LogPrintf('s', "%sUPDATE Fluid SET MessageFlag='%s' WHERE TankNo='%s'", prefix, flag.c_str(),
                       tankNo.c_str());
    db.Execute("UPDATE Fluid SET MessageFlag=? WHERE TankNo=?", {flag, tankNo});
}

}  // namespace notifex
