// Operators: the PIN check that modules ask for before a dispense, and the
// two lookups by employee number that the transaction storage uses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/database/validation/validation_context.h"

namespace platform::odbc {
class Connection;
}

namespace hubro {

// The letters A to H anywhere in the rights text, in any case: A = bit 0 .. H = bit 7.
uint32_t RightsMask(std::string_view rights);

// 0: unknown PIN, no rights, or a database failure; otherwise bits 0..15 the
// employee number (modulo 65536) and bits 16..23 the rights mask. The PIN is
// bound, never written into the statement, and is logged masked only.
uint32_t IsUserValid(const CValidationContext& context, const std::string& pin);

// `Name` of the operator with this employee number, on the caller's open
// connection (inside a transaction record's storage); "" when there is no such
// operator or the query fails on its data (logged). Any other database failure
// is logged and thrown as DbError, so that the record is rolled back and
// spooled instead of stored without its operator.
std::string GetUserName(platform::odbc::Connection& db, long employeeNumber);
// `EmployeNumberUlx` of that operator (the dealer systems' number); "" and
// failures likewise.
std::string GetEmployeNumberUlx(platform::odbc::Connection& db, long employeeNumber);

}  // namespace hubro
