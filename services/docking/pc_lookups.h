// What the docking service and the download tool read from the system
// database instead of the module when their settings say so: the fluid's
// name and part number by tank, the operator's name by employee number.
// Both bind their values and log the statement ("  Db:   %s"); a look-up
// without a row logs it ('*', after the module's address) and gives nothing,
// so that the caller keeps the module's own value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/odbc/connection.h"
#include "platform/odbc/db_error.h"
#include "support/msg_error.h"

namespace docking {

// The text of a database failure in one step: "e[CDBException while <step>] c[%d] t[%s]".
[[noreturn]] void ThrowDbStep(const char* step, const platform::odbc::DbError& e);

// Runs one step; its database failures are thrown as the step's message.
template <class F>
auto DbStep(const char* step, F&& f) {
    try {
        return f();
    } catch (const platform::odbc::DbError& e) {
        ThrowDbStep(step, e);
    }
}

// The step texts of the two look-ups.
constexpr const char* kFluidLookUpStep = "fetching PC database fluid name and part number";
constexpr const char* kUserLookUpStep = "fetching PC database user name";

// A statement that reads: logged with three blanks after "Db:".
void LogDbLookUp(const std::string& statement);

struct CFluidInfo {
    std::string name;
    std::string partNumber;
};

// Throw platform::odbc::DbError.
std::optional<CFluidInfo> LookUpFluid(platform::odbc::Connection& db, const std::string& tankNo,
                                      uint16_t address);
std::optional<std::string> LookUpUserName(platform::odbc::Connection& db,
                                          const std::string& employeNumber, uint16_t address);

}  // namespace docking
