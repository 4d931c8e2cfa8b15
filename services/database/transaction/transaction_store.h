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
#include "services/database/transaction/transaction_record.h"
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

// What a store tells its caller beside its result.
struct CStoreOutcome {
    uint32_t transNo = 0;   // the transaction number the record got (or had, when
                            // AlreadyStored); 0: none
    bool timedOut = false;  // not taken because a wait ran out (the request's clock, a lock,
                            // a statement), not because the database could not be reached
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
    Committed, // after the commit, before its answer is taken (a failure here is a lost answer)
};

// The table of the records stored: each record's id, written in the record's
// own transaction, so that a record whose COMMIT landed while its answer was
// lost is known when it comes back from the spool.
constexpr const char* kSpoolTable = "SpooledTransactions";

class CTransactionStore {
public:
    // `setAside` takes the records that are never booked (impossible volumes)
    // and the records whose row alone failed.
    CTransactionStore(const CServiceContext& context, ITransactionLookups& lookups,
                      ITransactionFollowUp& followUp, CTransactionSpool& setAside);

    // `received`: when the record arrived (its date and time). `id`: the one
    // the record got when it arrived, and keeps in the spool (empty: a new
    // one); it is stored with the record. `replay`: the record comes from the
    // spool, or is the module's resend of a copy that got no answer: it prints
    // no receipt unless `replayPrints`, and when its id is
    // stored already (its COMMIT landed, the answer was lost) it is not stored
    // again but printed (as said) and forwarded as a stored record is. Every connection is bounded
    // by the calling thread's request clock. Never throws.
    StoreResult Store(std::span<const uint8_t> record, time_t received, const std::string& id = {},
                      bool replay = false, bool replayPrints = false,
                      CStoreOutcome* outcome = nullptr);

    // Makes the table of stored ids when the database lacks it; false when
    // the database could not be asked (the next store tries again).
    bool MakeIdTable();
    // Forgets the ids of records that arrived before `cutoff` (seconds since
    // the epoch). Never throws.
    void ForgetIdsBefore(time_t cutoff);

    // For tests: runs as the record reaches each stage; a DbError it throws
    // is handled as the database's own failure at that point.
    std::function<void(StoreStage)> stageHook;

private:
    StoreResult Run(std::span<const uint8_t> record, time_t received, const std::string& id,
                    bool replay, bool replayPrints, CStoreOutcome& outcome);
    // The ordinals of the record itself and its operator (looked up on `db`).
    void SetOrdinals(platform::odbc::Connection& db, support::CExtFormat& fmt,
                     const CTransactionRecord& decoded, time_t received);
    // A replayed record whose id is stored with the number `transNo`: its
    // receipt (when `replayPrints`), the drivers and the script server, as its
    // lost try would have done.
    void ForwardStored(platform::odbc::Connection& db, const CTransactionRecord& decoded,
                       time_t received, const std::string& id, const std::string& transNo,
                       bool replayPrints);
    // The receipts of a stored record; a replay's only when `replayPrints`.
    void QueueReceipts(platform::odbc::Connection& db, const support::CExtFormat& fmt, bool replay,
                       bool replayPrints);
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
    bool idTableMade_ = false;
};

}  // namespace hubro
