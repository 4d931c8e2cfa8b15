// What the transaction storage asks of the rest of the service: the operator
// and tank lookups and the work-order check (the validation work), and what
// follows a stored transaction (receipts, dealer-system drivers, script
// server). Each has a default so the storage runs on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/odbc/connection.h"
#include "services/database/request_handlers.h"
#include "support/ext_format.h"

namespace hubro {

class ITransactionLookups {
public:
    virtual ~ITransactionLookups() = default;
    // `EmployeNumberUlx` / `Name` of the operator; "" when none or when the
    // query fails on its data. Any other failure throws DbError: the record is
    // spooled rather than stored without its operator.
    virtual std::string GetEmployeNumberUlx(platform::odbc::Connection& db, unsigned userId) = 0;
    virtual std::string GetUserName(platform::odbc::Connection& db, unsigned userId) = 0;
    // The tank's `TankType`, upper-cased; "" when none or when the query fails
    // on its data. Any other failure throws DbError: a waste tank must not be
    // booked as a fresh one because the database failed in itself.
    virtual std::string GetTankType(platform::odbc::Connection& db, unsigned tankNo) = 0;
    // The second work-order check: a module's work-order check, with a
    // failure of the database itself answered as such.
    virtual CJobCheck CheckJob(const std::string& job) = 0;
};

// Bound queries on `User` and `Fluid`; the work-order check is `checkJob`
// (not valid when empty).
std::unique_ptr<ITransactionLookups> MakeDatabaseLookups(
    std::function<CJobCheck(const std::string&)> checkJob);

class ITransactionFollowUp {
public:
    virtual ~ITransactionFollowUp() = default;
    // The receipts `ReceiptTable` lists for the reel and sphere; runs on the
    // transaction's connection after its changes are committed. Not called for
    // a transaction replayed from the spool.
    virtual void QueueReceipts(platform::odbc::Connection& db, const support::CExtFormat& fmt) = 0;
    // The dealer-system drivers, after the module's answer, on the service's
    // forwarding thread.
    virtual void Forward(const support::CExtFormat& fmt) = 0;
    // The outside script server, after the drivers, on the same thread.
    virtual void HandToScriptServer(const support::CExtFormat& fmt) = 0;
};

// Logs each step with the transaction number and does nothing else.
std::unique_ptr<ITransactionFollowUp> MakeLoggingFollowUp();

}  // namespace hubro
