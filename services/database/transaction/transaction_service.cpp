#include "services/database/transaction/transaction_service.h"

#include <ctime>
#include <exception>

#include "platform/ini/ini.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

std::string SpoolFolderSetting(const std::string& iniFile) {
    const size_t slash = iniFile.rfind('/');
    const std::string def = slash == std::string::npos ? "." : iniFile.substr(0, slash);
    std::string folder = platform::Ini::GetString("ForwardTransaction", "SpoolFolder", "", iniFile, 1024);
    return folder.empty() ? def : folder;
}

CTransactionService::CTransactionService(const CServiceContext& context,
                                         std::unique_ptr<ITransactionLookups> lookups,
                                         std::unique_ptr<ITransactionFollowUp> followUp,
                                         CTransactionServiceOptions options)
    : lookups_(std::move(lookups)),
      followUp_(followUp ? std::move(followUp) : MakeLoggingFollowUp()),
      spool_(options.spoolFolder.empty() ? SpoolFolderSetting(context.iniFile)
                                         : options.spoolFolder),
      store_(context, *lookups_, *followUp_, spool_),
      options_(std::move(options)) {
    store_.stageHook = options_.storeStageHook;
    if (const std::string problem = spool_.WriteProblem(); !problem.empty())
        support::LogPrintfAsync('*', "HubroS-FWT: Spool folder [%s] cannot be written (%s) -> transactions that meet "
                                "an unreachable database would be LOST",
                                spool_.Folder().c_str(), problem.c_str());
    // A crash during an append leaves a torn entry: out of the way before the first append.
    spool_.SetAsideDamage();
    spoolHasEntries_ = !spool_.Empty();
    wakeRequested_ = spoolHasEntries_;  // left from the last run: try at once
    if (spoolHasEntries_)
        support::LogPrintfAsync('.', "HubroS-FWT: Spool [%s] holds transactions -> they are stored when the database answers",
                                spool_.Path().c_str());
    if (options_.replayWorker) worker_ = std::jthread([this](std::stop_token stop) { ReplayLoop(stop); });
}

CTransactionService::~CTransactionService() {
    Stop();
}

void CTransactionService::Stop() {
    if (!worker_.joinable()) return;
    worker_.request_stop();
    wake_.notify_all();
    worker_.join();
}

void CTransactionService::ProcessForwardTransaction(std::span<const uint8_t> record) noexcept {
    const time_t received = std::time(nullptr);
    bool spooled = false;
    {
        recordsWaiting_.fetch_add(1);
        std::unique_lock lock(mutex_);
        recordsWaiting_.fetch_sub(1);
        try {
            spooled = HandleLocked(record, received);
        } catch (const support::MsgError& e) {
            support::LogPrintfAsync('*', "HubroS-FWT: Spool transaction -> e[CString] %s -> LOST", e.c_str());
        } catch (const std::exception& e) {
            support::LogPrintfAsync('*', "HubroS-FWT: Spool transaction -> e[%s] -> LOST", e.what());
        }
    }
    recordsDone_.notify_all();
    if (spooled) WakeReplay();
}

bool CTransactionService::HandleLocked(std::span<const uint8_t> record, time_t received) {
    // Records arrive in order; while older ones wait in the spool, a new one
    // queues behind them.
    if (spoolHasEntries_) {
        support::LogPrintfAsync('i', "HubroS-FWT: Transactions wait in the spool -> transaction [%s] SPOOLED",
                                SpoolLocked(record, received).c_str());
        return true;
    }
    switch (store_.Store(record, received)) {
        case StoreResult::Done:
        case StoreResult::AlreadyStored:
        case StoreResult::KeptAside:
            return false;
        case StoreResult::Refused: {
            const CSpoolEntry entry = MakeSpoolEntry(record, received);
            spool_.SetAside(entry);
            support::LogPrintfAsync('*', "HubroS-FWT: Transaction [%s] could not be stored -> SET ASIDE in [%s]",
                                    entry.id.c_str(), spool_.SetAsidePath().c_str());
            return false;
        }
        case StoreResult::ConnectionFailed:
            support::LogPrintfAsync('*', "HubroS-FWT: Database not reachable -> transaction [%s] SPOOLED in [%s]",
                                    SpoolLocked(record, received).c_str(), spool_.Path().c_str());
            return true;
        case StoreResult::NotTaken:
            support::LogPrintfAsync('*', "HubroS-FWT: Database could not take transaction [%s] -> SPOOLED in [%s]",
                                    SpoolLocked(record, received).c_str(), spool_.Path().c_str());
            return true;
    }
    return false;
}

std::string CTransactionService::SpoolLocked(std::span<const uint8_t> record, time_t received) {
    const CSpoolEntry entry = MakeSpoolEntry(record, received);
    spool_.Append(entry);
    spoolHasEntries_ = true;
    return entry.id;
}

bool CTransactionService::ReplayNow() {
    for (;;) {
        switch (ReplayOne({})) {
            case ReplayStep::Empty:
                return true;
            case ReplayStep::Blocked:
                return false;
            case ReplayStep::Replayed:
                break;
        }
    }
}

CTransactionService::ReplayStep CTransactionService::ReplayOne(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // A record as it arrives goes before the next spooled one: the module and
    // the bus wait for one entry at most, however long the spool.
    recordsDone_.wait(lock, stop, [&] { return recordsWaiting_.load() == 0; });
    if (stop.stop_requested()) return ReplayStep::Blocked;
    if (!spoolHasEntries_) return ReplayStep::Empty;
    try {
        const std::vector<CSpoolEntry> entries = spool_.ReadAll();
        if (entries.empty()) {
            spoolHasEntries_ = false;
            return ReplayStep::Empty;
        }
        const CSpoolEntry& entry = entries.front();
        const StoreResult result = store_.Store(entry.record, static_cast<time_t>(entry.received), entry.id);
        if (KeepForRetry(result)) return ReplayStep::Blocked;
        if (result == StoreResult::Refused) {
            spool_.SetAside(entry);
            support::LogPrintfAsync('*', "HubroS-FWT: Spooled transaction [%s] refused by the database -> SET ASIDE in [%s]",
                                    entry.id.c_str(), spool_.SetAsidePath().c_str());
        } else if (result == StoreResult::Done) {
            support::LogPrintfAsync('i', "HubroS-FWT: Spooled transaction [%s] -> STORED", entry.id.c_str());
        }
        spool_.RemoveFirst();
        return ReplayStep::Replayed;
    } catch (const support::MsgError& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Replay spool -> e[CString] %s", e.c_str());
    } catch (const std::exception& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Replay spool -> e[%s]", e.what());
    }
    return ReplayStep::Blocked;
}

void CTransactionService::WakeReplay() {
    {
        std::lock_guard lock(wakeMutex_);
        wakeRequested_ = true;
    }
    wake_.notify_all();
}

void CTransactionService::ReplayLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(wakeMutex_);
            wake_.wait_for(lock, stop, options_.retryInterval, [&] { return wakeRequested_; });
            wakeRequested_ = false;
        }
        while (!stop.stop_requested() && ReplayOne(stop) == ReplayStep::Replayed) {
        }
    }
}

namespace {

class CTransactionHandlers final : public IRequestHandlers {
public:
    CTransactionHandlers(const CServiceContext& context, std::unique_ptr<IRequestHandlers> checks,
                         std::unique_ptr<ITransactionFollowUp> followUp)
        : checks_(std::move(checks)),
          transactions_(context,
                        MakeDatabaseLookups([this](const std::string& job) { return checks_->IsJobValid(job); }),
                        std::move(followUp)) {}

    uint32_t IsUserValid(const std::string& pin) override { return checks_->IsUserValid(pin); }
    uint32_t IsJobValid(const std::string& job) override { return checks_->IsJobValid(job); }
    uint32_t IsJobValid2(const std::string& tank, const std::string& job) override {
        return checks_->IsJobValid2(tank, job);
    }
    uint32_t IsTankValid(const std::string& tank, const std::string& volume) override {
        return checks_->IsTankValid(tank, volume);
    }
    uint32_t IsTankValid2(const std::string& tank, const std::string& volume,
                          const std::string& job) override {
        return checks_->IsTankValid2(tank, volume, job);
    }
    void ProcessForwardTransaction(std::span<const uint8_t> record) override {
        transactions_.ProcessForwardTransaction(record);
    }
    void Stop() override {
        transactions_.Stop();
        checks_->Stop();
    }

private:
    std::unique_ptr<IRequestHandlers> checks_;
    CTransactionService transactions_;
};

}  // namespace

std::unique_ptr<IRequestHandlers> MakeTransactionHandlers(
    const CServiceContext& context, std::unique_ptr<IRequestHandlers> checks,
    std::unique_ptr<ITransactionFollowUp> followUp) {
    return std::make_unique<CTransactionHandlers>(context, std::move(checks), std::move(followUp));
}

}  // namespace hubro
