#include "services/database/transaction/transaction_service.h"

#include <ctime>
#include <exception>

#include "platform/ini/ini.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

namespace {

CSpoolEntry SpoolEntryOf(std::span<const uint8_t> record, time_t received) {
    return {CTransactionSpool::NewId(), received, {record.begin(), record.end()}};
}

}  // namespace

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
      store_(context, *lookups_, *followUp_),
      spool_(options.spoolFolder.empty() ? SpoolFolderSetting(context.iniFile) : options.spoolFolder),
      options_(std::move(options)) {
    spoolHasEntries_ = !spool_.Empty();
    wakeRequested_ = spoolHasEntries_;  // left from the last run: try at once
    if (spoolHasEntries_)
        support::LogPrintfAsync('.', "HubroS-FWT: Spool [%s] holds transactions -> they are stored when the database answers",
                                spool_.Path().c_str());
    worker_ = std::jthread([this](std::stop_token stop) { ReplayLoop(stop); });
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
    try {
        std::lock_guard lock(mutex_);
        // Records arrive in order; while older ones wait in the spool, a new
        // one queues behind them.
        if (!spoolHasEntries_) {
            const StoreResult result = store_.Store(record, received);
            if (result == StoreResult::Done) return;
            const CSpoolEntry entry = SpoolEntryOf(record, received);
            if (result == StoreResult::Failed) {
                spool_.SetAside(entry);
                support::LogPrintfAsync('*', "HubroS-FWT: Transaction [%s] could not be stored -> SET ASIDE in [%s]",
                                        entry.id.c_str(), spool_.SetAsidePath().c_str());
                return;
            }
            spool_.Append(entry);
            spoolHasEntries_ = true;
            support::LogPrintfAsync('*', "HubroS-FWT: Database not reachable -> transaction [%s] SPOOLED in [%s]",
                                    entry.id.c_str(), spool_.Path().c_str());
        } else {
            const CSpoolEntry entry = SpoolEntryOf(record, received);
            spool_.Append(entry);
            support::LogPrintfAsync('i', "HubroS-FWT: Transactions wait in the spool -> transaction [%s] SPOOLED",
                                    entry.id.c_str());
        }
    } catch (const support::MsgError& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Spool transaction -> e[CString] %s -> LOST", e.c_str());
        return;
    } catch (const std::exception& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Spool transaction -> e[%s] -> LOST", e.what());
        return;
    }
    WakeReplay();
}

bool CTransactionService::ReplayNow() {
    std::lock_guard lock(mutex_);
    return ReplayLocked();
}

bool CTransactionService::ReplayLocked(std::stop_token stop) {
    try {
        while (!stop.stop_requested()) {
            const std::vector<CSpoolEntry> entries = spool_.ReadAll();
            if (entries.empty()) {
                spoolHasEntries_ = false;
                return true;
            }
            const CSpoolEntry& entry = entries.front();
            const StoreResult result =
                store_.Store(entry.record, static_cast<time_t>(entry.received), entry.id);
            if (result == StoreResult::ConnectionFailed) return false;
            if (result == StoreResult::Failed) {
                spool_.SetAside(entry);
                support::LogPrintfAsync('*', "HubroS-FWT: Spooled transaction [%s] could not be stored -> SET ASIDE in [%s]",
                                        entry.id.c_str(), spool_.SetAsidePath().c_str());
            } else {
                support::LogPrintfAsync('i', "HubroS-FWT: Spooled transaction [%s] -> STORED", entry.id.c_str());
            }
            spool_.RemoveFirst();
        }
    } catch (const support::MsgError& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Replay spool -> e[CString] %s", e.c_str());
    } catch (const std::exception& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Replay spool -> e[%s]", e.what());
    }
    return false;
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
        if (stop.stop_requested()) break;
        std::lock_guard lock(mutex_);
        if (spoolHasEntries_) ReplayLocked(stop);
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
