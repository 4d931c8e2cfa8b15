// The service's transaction handling: each record gets its id as it arrives
// and is stored then, within the request's time limit; a record the database
// cannot take in that time goes to the spool, under the same id, before the
// module is acknowledged, and a worker stores the spooled records, in order,
// once the database answers again. A record the spool cannot keep either is
// not acknowledged: the module sends it again, and that copy is tried under
// the first one's id. While the spool holds records a new one
// queues behind them without waiting for the worker, so a replay never holds
// up the bus. The module's repeat of a record (CRepeatMemory's rule) is
// answered at once and not handled again; so is, within the module's next try
// after the run's start, its resend of a record a run before it took
// (CEndedRun's rule). A record spooled because its time
// ran out, not because the database could not be reached, still prints its
// receipt when the replay stores it soon after its arrival. The drivers and the
// script server get each stored record after its answer, from the service's
// forwarding thread (forwarding/forwarding_thread.h); it and the replay begin
// once the drivers are loaded (RunStarts).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "services/database/forwarding/forwarding_thread.h"
#include "services/database/request_handlers.h"
#include "services/database/transaction/ended_run.h"
#include "services/database/transaction/repeat_memory.h"
#include "services/database/transaction/transaction_seams.h"
#include "services/database/transaction/transaction_spool.h"
#include "services/database/transaction/transaction_store.h"

namespace hubro {

// [ForwardTransaction] SpoolFolder, or the folder of the service's INI file.
std::string SpoolFolderSetting(const std::string& iniFile);

struct CTransactionServiceOptions {
    std::string spoolFolder;  // empty: SpoolFolderSetting(context.iniFile)
    // How soon the replay tries again (the forwarding after a database failure at most 1 s).
    std::chrono::milliseconds retryInterval{5000};
    // For tests: installed as the store's stageHook before the worker starts.
    std::function<void(StoreStage)> storeStageHook;
    // For tests: false starts no worker at RunStarts, so the spool is replayed
    // only by ReplayNow (on the test's own thread).
    bool replayWorker = true;
    // For tests: the wall clock (ms since the epoch; empty: the system's) and
    // the PC the marks name (empty: this one's host name).
    std::function<int64_t()> wallClockMs;
    std::string host;
};

// How long the ids of stored records are kept (and always while their record
// may still wait in the spool).
constexpr int kStoredIdKeepDays = 30;
// A record spooled because its time ran out and stored within this time of its
// arrival prints its receipt: the operator may still stand at the printer.
constexpr int64_t kLateReceiptMs = 60000;

class CTransactionService {
public:
    CTransactionService(const CServiceContext& context, std::unique_ptr<ITransactionLookups> lookups,
                        std::unique_ptr<ITransactionFollowUp> followUp,
                        CTransactionServiceOptions options = {});
    // Stops the replay worker and the forwarding thread.
    ~CTransactionService();
    CTransactionService(const CTransactionService&) = delete;
    CTransactionService& operator=(const CTransactionService&) = delete;

    // The service's address is about to be registered, its drivers loaded: this
    // run starts now. Before it no copy is taken for a resend of a record a run
    // before it took. Starts the replay worker and the forwarding thread; logs
    // the forwards owed.
    void RunStarts();

    // The handler of one record. Never throws. False when the record could be
    // neither stored nor spooled: it is not acknowledged, and the module's
    // resend of it is tried again under the same id.
    bool ProcessForwardTransaction(std::span<const uint8_t> record) noexcept;
    // Ends the replay worker and the forwarding thread (after the forward in hand)
    // and waits for them; records stay in the spool, forwards owed in their marks.
    void Stop();

    // Records being handled: the replay lets them in before its next entry.
    int RecordsWaiting() const { return recordsWaiting_.load(); }

    // Tries the spooled records now, on the caller's thread. True when the
    // spool is empty afterwards.
    bool ReplayNow();
    // Wakes the worker for an early try.
    void WakeReplay();
    // For tests: waits until the forwarding thread has nothing queued or in hand,
    // at most `bound`. True when so.
    bool WaitForForwards(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        return forwarding_.WaitUntilIdle(bound);
    }

    CTransactionStore& Store() { return store_; }
    CForwardingThread& Forwarding() { return forwarding_; }
    CTransactionSpool& Spool() { return spool_; }

private:
    enum class ReplayStep { Empty, Replayed, Blocked };

    struct CHandled {
        bool spooled = false;  // the worker then has work
        std::string transNo;   // what the record became, for the repeat memory's log lines
    };
    // `resend`: the module's next copy of a record that got no answer.
    CHandled Handle(std::span<const uint8_t> record, time_t received, const std::string& id,
                    bool resend, const CCallbackFacts& callback);
    // When the copy whose callback began then is the module's resend of a
    // record the run before this one took: what that record became (logged).
    std::optional<std::string> RepeatOfTheRunBefore(std::span<const uint8_t> record, int64_t beginMs,
                                                    int64_t beginWallMs);
    bool SpoolHasEntries();
    enum class SpoolReason {
        NotTaken,  // the database could not be reached or failed in itself
        TimedOut,  // a wait ran out: its receipt is printed when it is stored soon
        Behind,    // older records wait: as the last record a try spooled
    };
    // Appends the record to the spool under its id. Throws CKeptNowhere when
    // the spool cannot keep it.
    void Spool(std::span<const uint8_t> record, time_t received, const std::string& id,
               SpoolReason reason, const CCallbackFacts& callback);
    // One spooled entry, under the store lock.
    ReplayStep ReplayOne(std::stop_token stop);
    void ReplayLoop(std::stop_token stop);
    // Forgets the ids of records neither in the spool nor younger than the keep time.
    void TrimStoredIds();

    std::unique_ptr<ITransactionLookups> lookups_;
    std::unique_ptr<ITransactionFollowUp> followUp_;
    CTransactionSpool spool_;
    CTransactionStore store_;
    CTransactionServiceOptions options_;
    CForwardingThread forwarding_;
    const int timeLimitMs_;
    const int64_t moduleWaitMs_;
    const std::function<int64_t()> wallClockMs_;
    CRepeatMemory repeats_;
    CEndedRun endedRun_;
    // Serialises the sink and the worker over the store.
    std::timed_mutex storeMutex_;
    std::atomic<int> recordsWaiting_{0};
    std::condition_variable_any recordsDone_;  // with storeMutex_: a waiting record got through
    // Serialises the sink and the worker over the spool file; held for one file step only.
    std::mutex spoolMutex_;
    bool spoolHasEntries_ = false;
    // The spooled records that still print their receipt: id -> arrival (platform clock).
    std::map<std::string, int64_t> printWhenStored_;
    // The callbacks that spooled records, for their marks when the replay
    // stores them: id -> the callback and when it spooled (platform clock).
    struct CSpoolingCallback {
        CCallbackFacts facts;
        int64_t spooledMs;
    };
    std::map<std::string, CSpoolingCallback> spoolingCallbacks_;
    bool lastSpoolTimedOut_ = false;  // the reason of the last record a try spooled
    int64_t lastTrimMs_ = 0;  // platform clock
    std::mutex wakeMutex_;
    std::condition_variable_any wake_;
    bool wakeRequested_ = false;
    std::jthread worker_;
};

// The handlers the service runs with: `checks` answers the validations;
// transaction records go to a CTransactionService whose work-order check is
// `checks`' IsJobValid. Stop() ends the replay worker.
std::unique_ptr<IRequestHandlers> MakeTransactionHandlers(
    const CServiceContext& context, std::unique_ptr<IRequestHandlers> checks,
    std::unique_ptr<ITransactionFollowUp> followUp = nullptr);

}  // namespace hubro
