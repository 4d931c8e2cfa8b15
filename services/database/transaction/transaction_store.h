// Stores one transaction record: numbering, stock update, fluid lookup,
// work-order update, the row with its verification, sphere number and trim,
// all in one database transaction; then the total, the receipts and the
// forwarding. A record the database cannot take now is reported back so that
// the caller keeps it; one whose dispensed volume no module can measure goes
// to the set-aside file before anything is booked.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>

#include "platform/odbc/connection.h"
#include "services/database/request_handlers.h"
#include "services/database/transaction/transaction_seams.h"
#include "services/database/transaction/transaction_spool.h"

namespace hubro {

enum class StoreResult {
    Done,              // handled to the end (also when a step failed on its data)
    AlreadyStored,     // a spooled record whose spool id the database already holds
    ConnectionFailed,  // nothing kept: the database could not be reached; try again later
    NotTaken,          // nothing kept: the database failed in itself (full, read-only,
                       // corrupt, out of memory); try again later
    Refused,           // nothing kept: refused as data, or not a record; a retry will not mend it
    KeptAside,         // impossible dispensed volume: in the set-aside file, nothing booked
};

// A record with this result stays in the spool for a later try.
inline bool KeepForRetry(StoreResult result) {
    return result == StoreResult::ConnectionFailed || result == StoreResult::NotTaken;
}

// Where a record stands in its storage (see CTransactionStore::stageHook).
enum class StoreStage {
    Begin,     // before the write transaction begins
    Numbered,  // after the numbering query
    Insert,    // inside the insert step, before the row's statement
    Commit,    // before the commit
};

// The table that remembers which spooled records are stored.
constexpr const char* kSpoolTable = "SpooledTransactions";

class CTransactionStore {
public:
    // `setAside` takes the records that are never booked (impossible volumes)
    // and the records whose row alone failed.
    CTransactionStore(const CServiceContext& context, ITransactionLookups& lookups,
                      ITransactionFollowUp& followUp, CTransactionSpool& setAside);

    // `received`: when the record arrived (its date and time). `spoolId` empty
    // for a record handled as it arrives; otherwise the record comes from the
    // spool: its id is stored with it and it prints no receipt. Never throws.
    StoreResult Store(std::span<const uint8_t> record, time_t received,
                      const std::string& spoolId = {});

    // For tests: runs as the record reaches each stage; a DbError it throws
    // is handled as the database's own failure at that point.
    std::function<void(StoreStage)> stageHook;

private:
    StoreResult Run(std::span<const uint8_t> record, time_t received, const std::string& spoolId);
    StoreResult KeepAside(std::span<const uint8_t> record, time_t received,
                          const std::string& spoolId, const std::string& volume);
    void SetAsideRow(std::span<const uint8_t> record, time_t received, const std::string& spoolId,
                     uint32_t t);
    void Stage(StoreStage stage) const {
        if (stageHook) stageHook(stage);
    }

    const CServiceContext& context_;
    ITransactionLookups& lookups_;
    ITransactionFollowUp& followUp_;
    CTransactionSpool& setAside_;
};

}  // namespace hubro
