#include "services/database/transaction/transaction_service.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>

#include "platform/ini/ini.h"
#include "platform/time/clock.h"
#include "services/database/hubro_settings.h"
#include "services/database/request_clock.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

namespace {

constexpr int64_t kDayMs = 24LL * 3600 * 1000;
// How soon the forwarding tries the database again after it failed (a lock another
// writer held, an outage): a forward waits no longer than that behind it.
constexpr std::chrono::milliseconds kForwardRetry{1000};

// Of the record as the handler gets it (the frame from its fifth byte).
constexpr size_t kRecordTankOffset = 0x2E - 4;
constexpr size_t kRecordReelOffset = 0x30 - 4;

int RecordByte(std::span<const uint8_t> record, size_t offset) {
    return offset < record.size() ? record[offset] : 0;
}

// The spool could not keep a record the store did not take: it is kept nowhere.
struct CKeptNowhere {
    std::string why;
};

int64_t SystemWallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Local time to the millisecond, for the lines that set two callbacks side by side.
std::string WallTimeText(int64_t wallMs) {
    const time_t seconds = static_cast<time_t>(wallMs / 1000);
    struct tm local {};
    char text[40] = "?";
    if (::localtime_r(&seconds, &local)) {
        const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(wallMs % 1000));
    }
    return text;
}

// The entries the run before this one left in the spool that may still meet
// their module's resend: none that arrived longer before now than a run's
// start may lie after its copy's callback, and none whose module got its answer
// in time.
std::vector<CSpoolEntry> SpooledAtStart(const CTransactionSpool& spool, int64_t wallMs) {
    std::vector<CSpoolEntry> entries;
    try {
        entries = spool.ReadAll();
    } catch (const std::exception& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Read spool [%s] at start -> e[%s]", spool.Path().c_str(), e.what());
    }
    const std::vector<std::string> inTime = spool.AnsweredInTime();
    std::erase_if(entries, [&](const CSpoolEntry& e) {
        return e.received * 1000 < wallMs - kEndedRunMs || std::find(inTime.begin(), inTime.end(), e.id) != inTime.end();
    });
    return entries;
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
      spool_(options.spoolFolder.empty() ? SpoolFolderSetting(context.iniFile)
                                         : options.spoolFolder),
      store_(context, *lookups_, *followUp_, spool_),
      options_(std::move(options)),
      forwarding_(context, *followUp_,
                  [this](platform::odbc::Connection& db, const COwedMark& mark) { return store_.ForwardValues(db, mark); },
                  std::min<std::chrono::milliseconds>(options_.retryInterval, kForwardRetry)),
      timeLimitMs_(context.settings.storeTimeLimitMs),
      moduleWaitMs_(context.settings.moduleWaitMs),
      wallClockMs_(options_.wallClockMs ? options_.wallClockMs : SystemWallMs),
      repeats_(context.settings.moduleWaitMs),
      // Read whether or not the database answers, before the first record: the
      // replay cannot take an entry away before its resend is judged.
      endedRun_(context.settings.moduleWaitMs, SpooledAtStart(spool_, wallClockMs_())) {
    store_.stageHook = options_.storeStageHook;
    store_.SetForwarding([this](COwedForward forward) { forwarding_.Queue(std::move(forward)); });
    if (!options_.host.empty()) store_.SetRun(options_.host, store_.RunId());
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
    {
        // The first record must not wait for this: it is made now.
        const CRequestClock clock(timeLimitMs_);
        if (store_.MakeIdTable()) TrimStoredIds();
    }
}

CTransactionService::~CTransactionService() {
    Stop();
}

void CTransactionService::Stop() {
    if (worker_.joinable()) {
        worker_.request_stop();
        wake_.notify_all();
        worker_.join();
    }
    // After the replay, which may still hand it a forward.
    forwarding_.Stop();
}

void CTransactionService::RunStarts() {
    endedRun_.Starts(platform::NowMs(), wallClockMs_());
    std::string owed;
    {
        const CRequestClock clock(timeLimitMs_);
        try {
            platform::odbc::Connection db(store_.Context().connectionText, RequestConnectOptions());
            owed = "[" + std::to_string(CountOwedMarks(db, store_.Host())) + "]";
        } catch (const platform::odbc::DbError& e) {
            owed = "[not known: e[CDBException] c[" + std::to_string(e.ReturnCode()) + "] t[" + e.Text() + "]]";
        }
    }
    // Tells whoever reads a repeat line after a restart which copies were compared,
    // and whoever rolls back or reads a dealer system's list what is still to come.
    support::LogPrintfAsync('.', "HubroS-FWT: Run [%s] starts on [%s] -> a record's first copy within [%lld] ms "
                            "is compared with the runs before; forwards owed %s",
                            store_.RunId().c_str(), store_.Host().c_str(),
                            static_cast<long long>(moduleWaitMs_ + kRepeatSlackMs), owed.c_str());
    // Both hand records to the drivers, which are loaded by now.
    forwarding_.Start(store_.Host());
    if (options_.replayWorker && !worker_.joinable())
        worker_ = std::jthread([this](std::stop_token stop) { ReplayLoop(stop); });
}

std::optional<std::string> CTransactionService::RepeatOfTheRunBefore(std::span<const uint8_t> record,
                                                                     int64_t beginMs, int64_t beginWallMs) {
    if (!endedRun_.InWindow(beginMs)) return std::nullopt;
    const int reel = RecordByte(record, kRecordReelOffset);
    const int tank = RecordByte(record, kRecordTankOffset);
    if (const CSpoolEntry* spooled = endedRun_.SpooledCopy(record)) {
        support::LogPrintfAsync('*', "HubroS-FWT: Transaction Reel[%d] Tank[%d] sent again after a restart -> repeat of "
                                "spooled transaction [%s] of the run before (it arrived %s, this callback began %s) "
                                "-> not stored again",
                                reel, tank, spooled->id.c_str(), WallTimeText(spooled->received * 1000).c_str(),
                                WallTimeText(beginWallMs).c_str());
        return "spooled as [" + spooled->id + "]";
    }
    std::optional<CStoredMark> mark;
    try {
        mark = store_.NewestMarkOfAnotherRun(record);
    } catch (const platform::odbc::DbError& e) {
        // Taken as a record of its own: the rule of this run decides.
        support::LogPrintfAsync('*', "HubroS-FWT: Transaction Reel[%d] Tank[%d] not compared with the run before "
                                "-> e[CDBException] c[%d] t[%s]",
                                reel, tank, e.ReturnCode(), e.Text().c_str());
        return std::nullopt;
    }
    if (!mark || !endedRun_.Repeats(*mark)) return std::nullopt;
    const std::string earlier =
        mark->transNo.empty() ? "transaction [" + mark->id + "]" : "TransNo[" + mark->transNo + "]";
    support::LogPrintfAsync('*', "HubroS-FWT: Transaction Reel[%d] Tank[%d] sent again after a restart -> repeat of "
                            "%s of the run before (its callback began %s, this one %s) -> not stored again",
                            reel, tank, earlier.c_str(), WallTimeText(mark->callbackWallMs).c_str(),
                            WallTimeText(beginWallMs).c_str());
    return mark->transNo.empty() ? mark->id : mark->transNo;
}

bool CTransactionService::ProcessForwardTransaction(std::span<const uint8_t> record) noexcept {
    const CRequestClock clock(timeLimitMs_);
    const int64_t beginMs = platform::NowMs();
    const int64_t beginWallMs = wallClockMs_();
    const int reel = RecordByte(record, kRecordReelOffset);
    const int tank = RecordByte(record, kRecordTankOffset);
    const CRepeatMemory::CVerdict verdict = repeats_.Judge(record, beginMs);
    if (verdict.kind == CRepeatMemory::CVerdict::Kind::First) {
        // Entered as a repeat: the module's next copy of it is one too.
        if (const std::optional<std::string> earlier = RepeatOfTheRunBefore(record, beginMs, beginWallMs)) {
            repeats_.Answered(record, beginMs, platform::NowMs(), true, *earlier);
            return true;
        }
    }
    if (verdict.kind == CRepeatMemory::CVerdict::Kind::Repeat) {
        support::LogPrintfAsync('i', "HubroS-FWT: Transaction Reel[%d] Tank[%d] repeated by the module -> not stored again",
                                reel, tank);
        repeats_.Answered(record, beginMs, platform::NowMs(), true, verdict.earlier.transNo);
        return true;
    }
    if (verdict.kind == CRepeatMemory::CVerdict::Kind::NewDispense) {
        support::LogPrintfAsync('i', "HubroS-FWT: Transaction Reel[%d] Tank[%d] same bytes as TransNo[%s] "
                                "(callback began %lld ms before this one, ran %lld ms) -> a new dispense",
                                reel, tank, verdict.earlier.transNo.c_str(),
                                static_cast<long long>(beginMs - verdict.earlier.beginMs),
                                static_cast<long long>(verdict.earlier.ranMs));
    }
    const bool resend = verdict.kind == CRepeatMemory::CVerdict::Kind::Resend;
    if (resend) {
        support::LogPrintfAsync('i', "HubroS-FWT: Transaction Reel[%d] Tank[%d] sent again after no acknowledgement "
                                "-> transaction [%s] tried again",
                                reel, tank, verdict.earlier.id.c_str());
    }
    std::string transNo = "not kept";
    std::string id;
    try {
        const time_t received = std::time(nullptr);
        // The id it keeps through every try, and through the module's resends
        // of it, so that it is stored once.
        id = resend ? verdict.earlier.id : CTransactionSpool::NewId();
        const CHandled handled = Handle(record, received, id, resend, {beginMs, beginWallMs, false});
        transNo = handled.transNo;
        if (handled.spooled) WakeReplay();
    } catch (const CKeptNowhere& e) {
        // Acknowledged, it would be gone: unanswered, the module sends it again.
        support::LogPrintfAsync('*', "HubroS-FWT: Spool transaction -> e[CString] %s -> LOST -> not acknowledged",
                                e.why.c_str());
        repeats_.NotAnswered(record, beginMs, platform::NowMs(), id);
        return false;
    } catch (const support::MsgError& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Spool transaction -> e[CString] %s -> LOST", e.c_str());
    } catch (const std::exception& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Spool transaction -> e[%s] -> LOST", e.what());
    }
    repeats_.Answered(record, beginMs, platform::NowMs(), false, transNo);
    return true;
}

bool CTransactionService::SpoolHasEntries() {
    std::lock_guard lock(spoolMutex_);
    return spoolHasEntries_;
}

void CTransactionService::Spool(std::span<const uint8_t> record, time_t received, const std::string& id,
                                SpoolReason reason, const CCallbackFacts& callback) {
    std::lock_guard lock(spoolMutex_);
    try {
        spool_.Append(MakeSpoolEntry(record, received, id));
    } catch (const support::MsgError& e) {
        throw CKeptNowhere{e.Text()};
    }
    spoolHasEntries_ = true;
    const int64_t nowMs = platform::NowMs();
    const bool late = nowMs - callback.beganMs > moduleWaitMs_ - kLateAnswerMarginMs;
    // A later run takes a copy for this entry's resend only when its answer may have been late.
    if (!late) spool_.NoteAnsweredInTime(id);
    // A mark older than that counts for no later run.
    std::erase_if(spoolingCallbacks_, [&](const auto& e) { return nowMs - e.second.spooledMs > kEndedRunMs; });
    spoolingCallbacks_[id] = {{-1, callback.beganWallMs, late}, nowMs};
    if (reason != SpoolReason::Behind) lastSpoolTimedOut_ = reason == SpoolReason::TimedOut;
    if (!lastSpoolTimedOut_) return;
    std::erase_if(printWhenStored_, [&](const auto& e) { return nowMs - e.second > kLateReceiptMs; });
    printWhenStored_[id] = nowMs;
}

CTransactionService::CHandled CTransactionService::Handle(std::span<const uint8_t> record,
                                                         time_t received, const std::string& id,
                                                         bool resend, const CCallbackFacts& callback) {
    recordsWaiting_.fetch_add(1);
    struct CLeave {
        CTransactionService& service;
        ~CLeave() {
            service.recordsWaiting_.fetch_sub(1);
            service.recordsDone_.notify_all();
        }
    } leave{*this};
    const CHandled spooled{true, "spooled as [" + id + "]"};

    // Records arrive in order; while older ones wait in the spool, a new one
    // queues behind them.
    auto queueBehind = [&] {
        Spool(record, received, id, SpoolReason::Behind, callback);
        support::LogPrintfAsync('i', "HubroS-FWT: Transactions wait in the spool -> transaction [%s] SPOOLED", id.c_str());
        return spooled;
    };
    if (SpoolHasEntries()) return queueBehind();
    // The worker holds the store only while the spool has entries, so this is
    // short; the clock bounds it all the same.
    std::unique_lock store(storeMutex_, std::defer_lock);
    const int64_t left = CRequestClock::RemainingMs();
    if (left < 0) {
        store.lock();
    } else if (!store.try_lock_for(std::chrono::milliseconds(left))) {
        Spool(record, received, id, SpoolReason::TimedOut, callback);
        support::LogPrintfAsync('*', "HubroS-FWT: Time limit passed waiting for the spool replay -> transaction [%s] SPOOLED in [%s]",
                                id.c_str(), spool_.Path().c_str());
        return spooled;
    }
    if (SpoolHasEntries()) return queueBehind();

    CStoreOutcome outcome;
    // A resend's unanswered copy may have been stored while its COMMIT's
    // answer was lost: its id is looked up first, as a replay's is. It prints
    // as a record arriving does.
    const StoreResult result = store_.Store(record, received, id, resend, resend, &outcome, callback);
    const std::string number = std::to_string(outcome.transNo);
    switch (result) {
        case StoreResult::Done:
        case StoreResult::AlreadyStored:
            return {false, number};
        case StoreResult::KeptAside:
            return {false, "set aside as [" + id + "]"};
        case StoreResult::Refused: {
            const CSpoolEntry entry = MakeSpoolEntry(record, received, id);
            {
                std::lock_guard lock(spoolMutex_);
                spool_.SetAside(entry);
            }
            support::LogPrintfAsync('*', "HubroS-FWT: Transaction [%s] could not be stored -> SET ASIDE in [%s]",
                                    entry.id.c_str(), spool_.SetAsidePath().c_str());
            return {false, "set aside as [" + id + "]"};
        }
        case StoreResult::ConnectionFailed:
            Spool(record, received, id, outcome.timedOut ? SpoolReason::TimedOut : SpoolReason::NotTaken,
                  callback);
            support::LogPrintfAsync('*', "HubroS-FWT: Database not reachable -> transaction [%s] SPOOLED in [%s]",
                                    id.c_str(), spool_.Path().c_str());
            return spooled;
        case StoreResult::NotTaken:
            Spool(record, received, id, outcome.timedOut ? SpoolReason::TimedOut : SpoolReason::NotTaken,
                  callback);
            support::LogPrintfAsync('*', "HubroS-FWT: Database could not take transaction [%s] -> SPOOLED in [%s]",
                                    id.c_str(), spool_.Path().c_str());
            return spooled;
    }
    return {false, number};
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
    std::unique_lock lock(storeMutex_);
    // A record as it arrives goes before the next spooled one.
    recordsDone_.wait(lock, stop, [&] { return recordsWaiting_.load() == 0; });
    if (stop.stop_requested()) return ReplayStep::Blocked;
    try {
        CSpoolEntry entry;
        bool prints = false;
        CCallbackFacts spooledBy;
        {
            std::lock_guard spoolLock(spoolMutex_);
            if (!spoolHasEntries_) return ReplayStep::Empty;
            std::vector<CSpoolEntry> entries = spool_.ReadAll();
            if (entries.empty()) {
                spoolHasEntries_ = false;
                return ReplayStep::Empty;
            }
            entry = std::move(entries.front());
            const auto late = printWhenStored_.find(entry.id);
            prints = late != printWhenStored_.end() && platform::NowMs() - late->second <= kLateReceiptMs;
            if (const auto by = spoolingCallbacks_.find(entry.id); by != spoolingCallbacks_.end())
                spooledBy = by->second.facts;
        }
        // Each entry within the same limit as a record: the worker ends soon when asked to.
        const CRequestClock clock(timeLimitMs_);
        const StoreResult result = store_.Store(entry.record, static_cast<time_t>(entry.received), entry.id,
                                                true, prints, nullptr, spooledBy);
        if (KeepForRetry(result)) return ReplayStep::Blocked;
        std::lock_guard spoolLock(spoolMutex_);
        printWhenStored_.erase(entry.id);
        spoolingCallbacks_.erase(entry.id);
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

void CTransactionService::TrimStoredIds() {
    lastTrimMs_ = platform::NowMs();
    time_t cutoff = std::time(nullptr) - static_cast<time_t>(kStoredIdKeepDays) * 24 * 3600;
    try {
        std::lock_guard lock(spoolMutex_);
        // The ids of records still in the spool stay, however old they are.
        for (const CSpoolEntry& entry : spool_.ReadAll())
            cutoff = std::min(cutoff, static_cast<time_t>(entry.received));
    } catch (const std::exception& e) {
        support::LogPrintfAsync('*', "HubroS-FWT: Read spool -> e[%s] -> stored ids kept", e.what());
        return;
    }
    store_.ForgetIdsBefore(cutoff);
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
        ReplayStep step = ReplayStep::Replayed;
        while (!stop.stop_requested() && (step = ReplayOne(stop)) == ReplayStep::Replayed) {
        }
        if (step == ReplayStep::Empty && platform::NowMs() - lastTrimMs_ >= kDayMs) {
            const CRequestClock clock(timeLimitMs_);
            TrimStoredIds();
        }
    }
}

namespace {

class CTransactionHandlers final : public IRequestHandlers {
public:
    CTransactionHandlers(const CServiceContext& context, std::unique_ptr<IRequestHandlers> checks,
                         std::unique_ptr<ITransactionFollowUp> followUp)
        : limitMs_(context.settings.storeTimeLimitMs),
          checks_(std::move(checks)),
          transactions_(context,
                        MakeDatabaseLookups([this](const std::string& job) { return checks_->CheckJobInRecord(job); }),
                        std::move(followUp)) {}

    uint32_t IsUserValid(const std::string& pin) override { return checks_->IsUserValid(pin); }
    uint32_t IsJobValid(const std::string& job) override { return checks_->IsJobValid(job); }
    CJobCheck CheckJobInRecord(const std::string& job) override { return checks_->CheckJobInRecord(job); }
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
    bool ProcessForwardTransaction(std::span<const uint8_t> record) override {
        return transactions_.ProcessForwardTransaction(record);
    }
    void RunStarts() override { transactions_.RunStarts(); }
    void Stop() override {
        transactions_.Stop();
        checks_->Stop();
    }
    int RequestTimeLimitMs() const override { return limitMs_; }

private:
    const int limitMs_;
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
