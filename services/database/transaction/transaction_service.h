// The service's transaction handling: each record is stored as it arrives;
// a record the database cannot take goes to the spool before the module is
// acknowledged, and a worker stores the spooled records, in order, once the
// database answers again. The worker takes the service lock for one entry at
// a time and lets a record that arrives meanwhile go first, so a long replay
// never holds up the bus.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "services/database/request_handlers.h"
#include "services/database/transaction/transaction_seams.h"
#include "services/database/transaction/transaction_spool.h"
#include "services/database/transaction/transaction_store.h"

namespace hubro {

// [ForwardTransaction] SpoolFolder, or the folder of the service's INI file.
std::string SpoolFolderSetting(const std::string& iniFile);

struct CTransactionServiceOptions {
    std::string spoolFolder;  // empty: SpoolFolderSetting(context.iniFile)
    std::chrono::milliseconds retryInterval{5000};
    // For tests: installed as the store's stageHook before the worker starts.
    std::function<void(StoreStage)> storeStageHook;
    // For tests: false starts no worker, so the spool is replayed only by
    // ReplayNow (on the test's own thread).
    bool replayWorker = true;
};

class CTransactionService {
public:
    CTransactionService(const CServiceContext& context, std::unique_ptr<ITransactionLookups> lookups,
                        std::unique_ptr<ITransactionFollowUp> followUp,
                        CTransactionServiceOptions options = {});
    // Stops the replay worker.
    ~CTransactionService();
    CTransactionService(const CTransactionService&) = delete;
    CTransactionService& operator=(const CTransactionService&) = delete;

    // The handler of one record. Never throws.
    void ProcessForwardTransaction(std::span<const uint8_t> record) noexcept;
    // Ends the replay worker and waits for it; records stay in the spool.
    void Stop();

    // Records waiting for the service lock: the replay lets them in before
    // its next entry.
    int RecordsWaiting() const { return recordsWaiting_.load(); }

    // Tries the spooled records now, on the caller's thread. True when the
    // spool is empty afterwards.
    bool ReplayNow();
    // Wakes the worker for an early try.
    void WakeReplay();

    CTransactionStore& Store() { return store_; }
    CTransactionSpool& Spool() { return spool_; }

private:
    enum class ReplayStep { Empty, Replayed, Blocked };

    // True when the record went to the spool (the worker then has work).
    bool HandleLocked(std::span<const uint8_t> record, time_t received);
    // Appends the record to the spool; its spool id.
    std::string SpoolLocked(std::span<const uint8_t> record, time_t received);
    // One spooled entry, under the service lock.
    ReplayStep ReplayOne(std::stop_token stop);
    void ReplayLoop(std::stop_token stop);

    std::unique_ptr<ITransactionLookups> lookups_;
    std::unique_ptr<ITransactionFollowUp> followUp_;
    CTransactionSpool spool_;
    CTransactionStore store_;
    CTransactionServiceOptions options_;
    // Serialises the sink and the worker over the store and the spool.
    std::mutex mutex_;
    std::atomic<int> recordsWaiting_{0};
    std::condition_variable_any recordsDone_;  // with mutex_: a waiting record got through
    bool spoolHasEntries_ = false;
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
