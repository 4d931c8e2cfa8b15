/*
 * Each statement helper writes the statement's log text at level 's' behind "HubroS-FWT: " and
 * only then hands its SQL and bound values to the connection, so the line is in the log even when
 * the call throws. The error helpers keep that prefix on failure lines, and the text helpers
 * prepare values for templates and read numbers back.
 */
#include "services/database/transaction/transaction_steps.h"

#include <cstdlib>

#include "platform/odbc/db_error.h"
#include "services/database/validation/validation_sql.h"
#include "support/log_writer.h"

namespace hubro::txn {

long long Execute(platform::odbc::Connection& db, const CStatement& st) {
    support::LogPrintfAsync('s', "HubroS-FWT: %s", st.LogText().c_str());
    return db.Execute(st.Sql(), st.Params());
}

platform::odbc::ResultSet Query(platform::odbc::Connection& db, const CStatement& st) {
    support::LogPrintfAsync('s', "HubroS-FWT: %s", st.LogText().c_str());
    return db.Query(st.Sql(), st.Params());
}

platform::odbc::Row QueryRow(platform::odbc::Connection& db, const CStatement& st) {
    support::LogPrintfAsync('s', "HubroS-FWT: %s", st.LogText().c_str());
    return db.QueryRow(st.Sql(), st.Params());
}

std::string QueryValue(platform::odbc::Connection& db, const CStatement& st,
                       std::string_view column) {
    // Goes through QueryRow, so the statement is logged once and a missing first row fails there,
    // before any column is read.
    return QueryRow(db, st).Get(column);
}

void RethrowUnlessDataFailure(const platform::odbc::DbError& error) {
    if (platform::odbc::ClassifyFailure(error) != platform::odbc::FailureKind::Data) throw error;
}

void LogDbError(const std::string& what, const platform::odbc::DbError& error) {
    hubro::LogDbError(("HubroS-FWT: " + what).c_str(), error);
}

void LogFormatError(const std::string& what, const std::string& error) {
    support::LogPrintfAsync('*', "HubroS-FWT: %s -> e[CString] %s", what.c_str(), error.c_str());
}

// Example: "50% off" becomes "50%% off"; the reserve covers the text without the doubled signs,
// and the string grows past it when needed.
std::string EscapePercent(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

double StrtodValue(const std::string& text) {
    // No end pointer is kept, so trailing text is ignored: "12.5 l" gives 12.5, while "" or "abc"
    // give 0.
    return std::strtod(text.c_str(), nullptr);
}

}  // namespace hubro::txn
