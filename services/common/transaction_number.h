// The number of a new FluidTransactions row: the highest TransactionNo + 1.
// Every writer runs it inside its own write transaction (BEGIN IMMEDIATE on
// SQLite), which the insert of the row then commits: no other writer can take
// the same number in between.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/odbc/connection.h"

namespace svc {

// "SELECT Max(TransactionNo) AS <column> FROM FluidTransactions", handed to
// `logStatement` before it runs. An empty table gives 1. A database failure
// is thrown as it came (platform::odbc::DbError); each caller logs and
// handles it in its own way.
uint32_t NextTransactionNumber(platform::odbc::Connection& db, std::string_view column,
                               const std::function<void(const std::string&)>& logStatement);

}  // namespace svc
