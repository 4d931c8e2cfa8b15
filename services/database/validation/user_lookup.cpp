/*
 * Looks up operators in table User. IsUserValid matches the PIN, turns the Rights letters into a
 * bit mask and packs it with the employee number into one answer. GetUserName and
 * GetEmployeNumberUlx each read one column by employee number on the caller's connection through
 * UserColumn, which swallows data failures and rethrows any other kind.
 */
#include "services/database/validation/user_lookup.h"

#include <cctype>
#include <cstdlib>

#include "platform/odbc/connection.h"
#include "services/database/pin_mask.h"
#include "services/database/validation/validation_sql.h"
#include "support/log_writer.h"

namespace hubro {

namespace {

using platform::odbc::Connection;
using platform::odbc::DbError;

constexpr char kIuv[] = "HubroS-IUV: ";

// One column of the operator row with this employee number ("" when none, or
// when the query fails on its data). A failure of the database itself (a lost
// connection, a lock-wait time-out) is thrown: the record being stored waits
// in the spool rather than being stored without its operator.
std::string UserColumn(Connection& db, long employeeNumber, const char* column, const char* prefix,
                       const char* failure) {
    // The column name is spliced in from the fixed names that the two lookups below pass; only the
    // employee number is bound.
    const std::string sql = std::string("SELECT ") + column + " FROM User WHERE EmployeNumber=?;";
    const platform::odbc::Params params{std::to_string(employeeNumber)};
    LogStatement(prefix, sql, params);
    try {
        if (auto row = db.QueryFirstRow(sql, params)) return row->Get(column);
    } catch (const DbError& e) {
        LogDbError(failure, e);
        // A Data failure answers "" as if no operator existed. Every other kind reaches the
        // caller's storage as DbError.
        if (platform::odbc::ClassifyFailure(e) != platform::odbc::FailureKind::Data) throw;
    }
    return "";
}

}  // namespace

uint32_t RightsMask(std::string_view rights) {
    uint32_t mask = 0;
    for (char c : rights) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper >= 'A' && upper <= 'H') mask |= 1u << (upper - 'A');
    }
    return mask;
}

uint32_t IsUserValid(const CValidationContext& context, const std::string& pin) {
    const std::string masked = MaskPin(pin);
    std::optional<Connection> db =
        ConnectForCheck(context.connectionText, "HubroS-IUV: IsUserValid Connect DB");
    if (!db) return 0;
    try {
        static constexpr char kSql[] = "SELECT Rights,EmployeNumber FROM User WHERE Pin=?;";
        LogStatement(kIuv, kSql, {masked});
        // The real PIN is bound, while only the masked one was logged above.
        auto row = db->QueryFirstRow(kSql, {pin});
        if (!row) {
            support::LogPrintfAsync(
                '.', "HubroS-IUV: Pin[%s] -> Operator does not exist -> source[HUBRO] -> NOTVALID",
                masked.c_str());
            return 0;
        }
        std::string rights = row->Get("Rights");
        // Upper-cased for the log line only; RightsMask ignores case by itself.
        for (char& c : rights) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const uint32_t mask = RightsMask(rights);
        const std::string number = row->Get("EmployeNumber");
        const uint32_t employee =
            static_cast<uint32_t>(std::strtoul(number.c_str(), nullptr, 10) % 65536);
        // A known PIN with none of A to H is refused just like an unknown one.
        if (mask == 0) {
            support::LogPrintfAsync('.',
                                    "HubroS-IUV: Pin[%s] -> UserId[%u] Group[%u] Rights[%s] -> No "
                                    "rights set -> source[HUBRO] -> NOTVALID",
                                    masked.c_str(), employee, mask, rights.c_str());
            return 0;
        }
        support::LogPrintfAsync('v',
                                "HubroS-IUV: Pin[%s] -> UserId[%u] Group[%u] Rights[%s] -> "
                                "source[HUBRO] -> SEND_TO_REEL",
                                masked.c_str(), employee, mask, rights.c_str());
        // Example: employee 4465 with mask 5 gives 4465 | 327680 = 332145. Since mask is nonzero
        // here, the answer is never 0, even for employee number 0 or 65536.
        return employee | (mask << 16);
    } catch (const DbError& e) {
        // Once the connection is open, any DbError from the query or its row refuses the PIN.
        LogDbError("HubroS-IUV: IsUserValid Query DB", e);
    }
    return 0;
}

std::string GetUserName(Connection& db, long employeeNumber) {
    return UserColumn(db, employeeNumber, "Name",
                      "HubroS-GUN: ", "HubroS-GUN: GetUserName Query DB");
}

std::string GetEmployeNumberUlx(Connection& db, long employeeNumber) {
    return UserColumn(db, employeeNumber, "EmployeNumberUlx",
                      "HubroS-GENUlx: ", "HubroS-GENUlx: GetEmployeNumberUlx Query DB");
}

}  // namespace hubro
