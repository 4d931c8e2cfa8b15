// Helpers shared by the steps of one transaction: statements run with the log
// lines every step writes, and the rule that only a failure about the data
// stays inside its step.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "platform/odbc/connection.h"
#include "platform/odbc/db_error.h"
#include "services/common/statement.h"
#include "support/ext_format.h"
#include "support/msg_error.h"

namespace hubro::txn {

// Statements with bound values are the services' shared ones.
using svc::CStatement;
using svc::SqlText;
using svc::Statement;

// Logs the statement ('s', "HubroS-FWT: ...") and runs it.
long long Execute(platform::odbc::Connection& db, const CStatement& st);
platform::odbc::ResultSet Query(platform::odbc::Connection& db, const CStatement& st);
// The first row; a database failure when there is none.
platform::odbc::Row QueryRow(platform::odbc::Connection& db, const CStatement& st);
// The named column of the first row; a database failure when there is none.
std::string QueryValue(platform::odbc::Connection& db, const CStatement& st,
                       std::string_view column);

// A failure that is not about the statement's data (the database unreachable,
// locked, full, read-only, failing I/O, corrupt, out of memory) leaves the
// step: the whole record is rolled back and kept for later. Returns for a
// data failure, which the step handles itself.
void RethrowUnlessDataFailure(const platform::odbc::DbError& error);

// '*' "HubroS-FWT: %s -> e[CDBException] c[%d] t[%s]".
void LogDbError(const std::string& what, const platform::odbc::DbError& error);
// '*' "HubroS-FWT: %s -> e[CString] %s".
void LogFormatError(const std::string& what, const std::string& error);

// A step after the record is stored (the total, the receipts, the forward): it may
// fail, logged with `what`, but never undoes the record.
template <typename F>
void FollowUpStep(const char* what, F&& step) noexcept {
    try {
        step();
    } catch (const platform::odbc::DbError& e) {
        LogDbError(what, e);
    } catch (const support::MsgError& e) {
        LogFormatError(what, e.Text());
    } catch (const std::exception& e) {
        LogFormatError(what, e.what());
    } catch (...) {
        LogFormatError(what, "unexpected failure");
    }
}

// A text put into a template as it is: each '%' doubled.
std::string EscapePercent(std::string_view text);

// As the C library's strtod reads it; nothing gives 0.
double StrtodValue(const std::string& text);

}  // namespace hubro::txn
