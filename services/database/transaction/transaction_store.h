// Stores one transaction record: numbering, stock update, fluid lookup,
// work-order update, the row with its verification, sphere number and trim,
// and its mark, all in one database transaction; then the total and the
// receipts. Its forward to the dealer-system drivers and the script server is
// owed by the mark and handed to the forwarding thread, which runs it after the
// module's answer: a record's road is store, answer, forward. A record the
// database cannot take now is reported back so that the caller keeps it; one
// whose dispensed volume no module can measure goes to the set-aside file
// before anything is booked.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "platform/odbc/connection.h"
#include "services/database/forwarding/forwarding_thread.h"
#include "services/database/request_handlers.h"
#include "services/database/transaction/stored_ids.h"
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
    Marks,     // before a new run looks for the marks of the run before it
};

// The try of a record that a module waits for (or, for a replay, the try that
// spooled it): what the record's mark keeps of it for a later run of the service.
struct CCallbackFacts {
    int64_t beganMs = -1;      // platform clock; -1: no module waits for this try (a replay)
    int64_t beganWallMs = -1;  // wall clock, ms since the epoch; -1: the record's arrival
    bool late = false;         // its answer is known to have left after ModuleWait less 250 ms
};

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
    // again but printed (as said), and a forward its mark still owes is left to the
    // forwarding thread. Every connection is bounded by the calling thread's request
    // clock. `callback`: for the record's mark; when a module waits for it (its
    // beganMs set), the second work-order check waits for a dealer-system driver's
    // lock at most what is left of the clock less 250 ms. Never throws.
    StoreResult Store(std::span<const uint8_t> record, time_t received, const std::string& id = {},
                      bool replay = false, bool replayPrints = false,
                      CStoreOutcome* outcome = nullptr, const CCallbackFacts& callback = {});

    // Makes the table of stored ids when the database lacks it; false when
    // the database could not be asked (the next store tries again).
    bool MakeIdTable();
    // Forgets the ids of records that arrived before `cutoff` (seconds since
    // the epoch), but for those whose forward is not done. Never throws.
    void ForgetIdsBefore(time_t cutoff);

    // The PC and the run of the service the marks name: this PC's host name and
    // a run id of this store's own unless set.
    void SetRun(std::string host, std::string runId);
    const std::string& Host() const { return host_; }
    const CServiceContext& Context() const { return context_; }
    const std::string& RunId() const { return runId_; }
    // The newest mark of the record with these bytes left on this PC by another
    // run; on the calling thread's request clock. Throws DbError.
    std::optional<CStoredMark> NewestMarkOfAnotherRun(std::span<const uint8_t> record);

    // Where the forwards the marks owe go (the service's forwarding thread); none set:
    // they stay owed in the marks.
    void SetForwarding(std::function<void(COwedForward)> forward) { forward_ = std::move(forward); }
    // The values a forward of the mark found owed is made with, looked up on `db` as
    // its record's try would have made them. Throws DbError, and support::MsgError when
    // its record cannot be read.
    support::CExtFormat ForwardValues(platform::odbc::Connection& db, const COwedMark& mark);

    // For tests: runs as the record reaches each stage; a DbError it throws
    // is handled as the database's own failure at that point.
    std::function<void(StoreStage)> stageHook;

private:
    StoreResult Run(std::span<const uint8_t> record, time_t received, const std::string& id,
                    bool replay, bool replayPrints, CStoreOutcome& outcome,
                    const CCallbackFacts& callback);
    // The record's mark as it is written now, inside its write transaction.
    // `forward`: the drivers and the script server are owed the record.
    CStoredMark Mark(std::span<const uint8_t> record, time_t received, const std::string& id,
                     const std::string& transNo, const CCallbackFacts& callback, bool forward) const;
    // The ordinals of the record itself and its operator (looked up on `db`).
    void SetOrdinals(platform::odbc::Connection& db, support::CExtFormat& fmt,
                     const CTransactionRecord& decoded, time_t received);
    // The values of a stored record, numbered `transNo`, looked up on `db`.
    support::CExtFormat StoredValues(platform::odbc::Connection& db, const CTransactionRecord& decoded,
                                     time_t received, const std::string& transNo);
    // A replayed record whose id is stored: its receipt when `replayPrints` (its
    // lost try printed none), and its forward to the forwarding thread when the
    // mark still owes it. `seen`: its mark.
    void AlreadyStored(platform::odbc::Connection& db, const CTransactionRecord& decoded, time_t received,
                       const std::string& id, const platform::odbc::Row& seen, bool replayPrints);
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
    std::function<void(COwedForward)> forward_;
    bool idTableMade_ = false;
    std::string host_;
    std::string runId_;
};

}  // namespace hubro
