/*
 * Reads the highest TransactionNo and returns the next one.
 */
#include "services/common/transaction_number.h"

#include <cstdlib>

namespace svc {

uint32_t NextTransactionNumber(platform::odbc::Connection& db, std::string_view column,
                               const std::function<void(const std::string&)>& logStatement) {
    const std::string statement =
        "SELECT Max(TransactionNo) AS " + std::string(column) + " FROM FluidTransactions";
    if (logStatement) logStatement(statement);
    const std::string highest = db.QueryRow(statement).Get(column);
    // Base 0 also reads 0x and leading-zero forms. An empty text parses to 0, which gives 1.
    return static_cast<uint32_t>(std::strtoul(highest.c_str(), nullptr, 0)) + 1;
}

}  // namespace svc
