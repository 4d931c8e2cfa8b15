// Stores one transaction record: numbering, stock update, fluid lookup,
// work-order update, the row with its verification, sphere number and trim,
// all in one database transaction; then the total, the receipts and the
// forwarding. A record whose database cannot be reached is reported back so
// that the caller keeps it.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>

#include "platform/odbc/connection.h"
#include "services/database/request_handlers.h"
#include "services/database/transaction/transaction_seams.h"

namespace hubro {

enum class StoreResult {
    Done,              // handled to the end (also when a step failed on its data)
    AlreadyStored,     // a spooled record whose spool id the database already holds
    ConnectionFailed,  // nothing kept: the database could not be reached; try again later
    Failed,            // nothing kept, for a reason that a retry will not mend
};

// The table that remembers which spooled records are stored.
constexpr const char* kSpoolTable = "SpooledTransactions";

class CTransactionStore {
public:
    CTransactionStore(const CServiceContext& context, ITransactionLookups& lookups,
                      ITransactionFollowUp& followUp);

    // `received`: when the record arrived (its date and time). `spoolId` empty
    // for a record handled as it arrives; otherwise the record comes from the
    // spool: its id is stored with it and it prints no receipt. Never throws.
    StoreResult Store(std::span<const uint8_t> record, time_t received,
                      const std::string& spoolId = {});

    // For tests: runs between the numbering query and the insert.
    std::function<void()> afterNumbering;

private:
    StoreResult Run(std::span<const uint8_t> record, time_t received, const std::string& spoolId);

    const CServiceContext& context_;
    ITransactionLookups& lookups_;
    ITransactionFollowUp& followUp_;
};

}  // namespace hubro
