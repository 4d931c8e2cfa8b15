/*
 * Runs the fluid and user look-ups through one helper that binds the value, logs the statement
 * before the query and logs a missing row. Database errors from the query reach the caller, and
 * ThrowDbStep turns them into a step's message.
 */
#include "services/docking/pc_lookups.h"

#include "services/common/statement.h"
#include "support/ext_format.h"
#include "support/log_writer.h"

namespace docking {

namespace {

// The first row; none is logged.
std::optional<platform::odbc::Row> FirstRow(platform::odbc::Connection& db, const char* statement,
                                            const std::string& value, uint16_t address) {
    // An empty format: the statement has nothing to fill in except the bound value.
    support::CExtFormat none;
    svc::CStatement st;
    st.Template(none, statement).Bind(value);
    // Logged before the query, so a failing statement still shows in the log.
    LogDbLookUp(st.LogText());
    auto row = db.QueryFirstRow(st.Sql(), st.Params());
    if (!row)
        support::LogPrintf('*', "%4.4X:   -> %s -> no row, the module's value is kept", address,
                           st.LogText().c_str());
    return row;
}

}  // namespace

void ThrowDbStep(const char* step, const platform::odbc::DbError& e) {
    // With step "x", return code -1 and text "t", the message is "e[CDBException while x] c[-1]
    // t[t]".
    throw support::MsgError("e[CDBException while " + std::string(step) + "] c[" +
                            std::to_string(e.ReturnCode()) + "] t[" + e.Text() + "]");
}

void LogDbLookUp(const std::string& statement) {
    support::LogPrintf('s', "  Db:   %s", statement.c_str());
}

std::optional<CFluidInfo> LookUpFluid(platform::odbc::Connection& db, const std::string& tankNo,
                                      uint16_t address) {
    const auto row =
        FirstRow(db, "SELECT FluidName, ArtikelNumber FROM Fluid WHERE TankNo=", tankNo, address);
    if (!row) return std::nullopt;
    // The part number comes from column ArtikelNumber.
    return CFluidInfo{row->Get("FluidName"), row->Get("ArtikelNumber")};
}

std::optional<std::string> LookUpUserName(platform::odbc::Connection& db,
                                          const std::string& employeNumber, uint16_t address) {
    const auto row =
        FirstRow(db, "SELECT Name FROM User WHERE EmployeNumber=", employeNumber, address);
    if (!row) return std::nullopt;
    return row->Get("Name");
}

}  // namespace docking
