/*
 * Forwards owed transactions one at a time on its own thread, lowest TransNo first, and claims
 * each one in the database before handing it on. Queue and CatchUp fill an ordered queue keyed by
 * TransNo number and arrival sequence. Next takes the lowest entry, and Forward claims it by
 * moving its mark (owed to begun, or begun to again after a cut), runs the follow-up steps, and
 * WriteDone marks it done. The queue, the ids queued or claimed, the done marks not yet written,
 * and the flags that ask for a new read of the owed marks all live under mutex_. Stop joins the
 * thread and logs what is still owed.
 */
#include "services/database/forwarding/forwarding_thread.h"

#include <cstdlib>

#include "platform/odbc/db_error.h"
#include "services/database/hubro_settings.h"
#include "services/database/request_clock.h"
#include "services/database/transaction/transaction_steps.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

namespace {

using platform::odbc::Connection;
using platform::odbc::DbError;

// Marks read from the database at once; more are read when these are done.
constexpr int kOwedBatch = 200;
// TransNos the stop's line names; the count says how many there are.
constexpr int kOwedNamed = 20;

// Reads the leading digits in base 10. A TransNo with no leading digits counts as 0 and sorts
// before every numbered one; a value past the range of uint64_t gives its maximum.
uint64_t Number(const std::string& transNo) {
    return std::strtoull(transNo.c_str(), nullptr, 10);
}

}  // namespace

CForwardingThread::CForwardingThread(const CServiceContext& context, ITransactionFollowUp& followUp, LookUp lookUp,
                                     std::chrono::milliseconds retryInterval)
    : context_(context), followUp_(followUp), lookUp_(std::move(lookUp)), retryInterval_(retryInterval) {}

// Joins the thread before any member it reads is destroyed, and logs what is owed.
CForwardingThread::~CForwardingThread() {
    Stop();
}

void CForwardingThread::Start(std::string host) {
    std::lock_guard lock(mutex_);
    // A second Start does nothing, host included.
    if (started_) return;
    started_ = true;
    host_ = std::move(host);
    // host_ is set before the thread starts, so Loop's later reads of it need no lock.
    thread_ = std::jthread([this](std::stop_token stop) { Loop(stop); });
}

void CForwardingThread::Queue(COwedForward forward) {
    {
        std::lock_guard lock(mutex_);
        // Claimed in this run already (found by a read of the owed marks), or queued.
        if (claimed_.count(forward.id) || !queuedIds_.insert(forward.id).second) return;
        const uint64_t number = Number(forward.transNo);
        // The sequence breaks ties between equal numbers in arrival order. For example, TransNos
        // "12" and "012" both key as 12, and the one queued first goes first.
        queue_.emplace(std::make_pair(number, sequence_++), std::move(forward));
    }
    wake_.notify_all();
}

void CForwardingThread::Stop() {
    bool ran = false;
    {
        std::lock_guard lock(mutex_);
        ran = thread_.joinable();
    }
    // Only a thread that was started is stopped and logged; a second Stop finds it joined and
    // returns.
    if (!ran) return;
    thread_.request_stop();
    // Wakes an Idle wait at once; the stop_token waits also end on request_stop itself.
    wake_.notify_all();
    thread_.join();
    LogOwed();
}

void CForwardingThread::Failed(const char* what, const platform::odbc::DbError& e) {
    std::lock_guard lock(mutex_);
    // Once the database answers again, this PC's owed marks are read anew.
    readOwed_ = true;
    // Told once an outage, not at every try.
    if (outage_) return;
    outage_ = true;
    support::LogPrintfAsync('*', "HubroS-FWT: Forwarding: %s -> e[CDBException] c[%d] t[%s] -> forwards wait for "
                            "the database",
                            what, e.ReturnCode(), e.Text().c_str());
}

void CForwardingThread::Answered() {
    std::lock_guard lock(mutex_);
    if (!outage_) return;
    outage_ = false;
    support::LogPrintfAsync('.', "HubroS-FWT: Forwarding: the database answers again -> owed forwards go on");
}

// Idle only when nothing is queued, nothing is in hand, no read of the owed marks is due and every
// done mark is written.
bool CForwardingThread::IdleLocked() const {
    return queue_.empty() && !inHand_ && !readOwed_ && undone_.empty();
}

bool CForwardingThread::WaitUntilIdle(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // True when idle within the bound. Loop notifies after each step, so a waiter rechecks after
    // every change.
    return idle_.wait_for(lock, bound, [&] { return IdleLocked(); });
}

void CForwardingThread::Loop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        const Step step = Next();
        idle_.notify_all();
        // After a forward, or when a new read is due, the next step runs at once without waiting.
        if (step == Step::Forwarded) continue;
        std::unique_lock lock(mutex_);
        if (step == Step::Idle) {
            // Sleeps until a forward is queued, a read of the owed marks is due, or a stop is
            // requested.
            wake_.wait(lock, stop, [&] { return !queue_.empty() || readOwed_; });
        } else {
            // The database failed: tried again after the interval, owed marks read anew then.
            wake_.wait_for(lock, stop, retryInterval_, [] { return false; });
        }
    }
}

// Writes the done marks that failed before, then, when asked, reads up to kOwedBatch of this
// host's owed marks into the queue. True when the database answered or there was nothing to do;
// false after a DbError.
bool CForwardingThread::CatchUp() {
    std::vector<CDoneMark> undone;
    bool readOwed = false;
    {
        std::lock_guard lock(mutex_);
        // Copies are taken under the lock, so the database calls run without it and Queue is never
        // held up.
        undone = undone_;
        readOwed = readOwed_;
    }
    if (undone.empty() && !readOwed) return true;
    const CRequestClock clock(context_.settings.storeTimeLimitMs);
    try {
        Connection db(context_.connectionText, RequestConnectOptions());
        Answered();
        // Each written mark leaves undone_ and claimed_ at once, so a failure midway leaves only
        // the rest for the next try.
        for (const CDoneMark& done : undone) {
            MoveForward(db, done.id, done.from, kForwardDone);
            std::lock_guard lock(mutex_);
            std::erase_if(undone_, [&](const CDoneMark& d) { return d.id == done.id; });
            claimed_.erase(done.id);
        }
        if (!readOwed) return true;
        const std::vector<COwedMark> marks = OwedMarks(db, host_, kOwedBatch);
        std::lock_guard lock(mutex_);
        for (const COwedMark& mark : marks) {
            // Ids claimed in this run or already queued are skipped, as in Queue.
            if (claimed_.count(mark.id) || !queuedIds_.insert(mark.id).second) continue;
            queue_.emplace(std::make_pair(Number(mark.transNo), sequence_++), COwedForward{mark.id, mark.transNo, {}});
        }
        // A full batch: the rest is read before any newer forward.
        readOwed_ = false;
        // For example, 200 marks read with the last TransNo 5000 set moreOwed_ and make owedUpTo_
        // 5000; 150 marks read clear moreOwed_.
        moreOwed_ = marks.size() == static_cast<size_t>(kOwedBatch);
        owedUpTo_ = marks.empty() ? 0 : Number(marks.back().transNo);
        return true;
    } catch (const DbError& e) {
        Failed(readOwed ? "read the owed forwards" : "mark forwards done", e);
    }
    return false;
}

// One step of the loop. Forwarded asks for the next step at once, Idle for a wait for work, and
// DatabaseOut for a wait of retryInterval_.
CForwardingThread::Step CForwardingThread::Next() {
    if (!CatchUp()) return Step::DatabaseOut;
    COwedForward forward;
    std::pair<uint64_t, uint64_t> key;
    {
        std::lock_guard lock(mutex_);
        // Owed marks past the last batch are older than a newer record queued meanwhile.
        if (moreOwed_ && (queue_.empty() || queue_.begin()->first.first > owedUpTo_)) {
            moreOwed_ = false;
            readOwed_ = true;
            return Step::Forwarded;
        }
        if (queue_.empty()) return Step::Idle;
        auto first = queue_.begin();
        key = first->first;
        forward = std::move(first->second);
        queue_.erase(first);
        // inHand_ keeps WaitUntilIdle from reporting idle while the forward runs without the lock.
        inHand_ = true;
    }
    const bool claimedOrGone = Forward(forward);
    std::lock_guard lock(mutex_);
    inHand_ = false;
    if (claimedOrGone) {
        queuedIds_.erase(forward.id);
        return Step::Forwarded;
    }
    // Not claimed: first again once the database answers, when the owed marks are read anew.
    queue_.emplace(key, std::move(forward));
    // The old key puts it first again. The next CatchUp reads this host's owed marks anew, and the
    // id still held in queuedIds_ keeps that read from queueing it twice.
    readOwed_ = true;
    return Step::DatabaseOut;
}

// Claims one forward in the database and hands it on. True when it is finished here (forwarded,
// done elsewhere, or dropped); false only when the database failed before the claim, in which case
// Next queues it again.
bool CForwardingThread::Forward(const COwedForward& forward) {
    support::CExtFormat values;
    const char* from = nullptr;
    const char* to = nullptr;
    {
        const CRequestClock clock(context_.settings.storeTimeLimitMs);
        try {
            Connection db(context_.connectionText, RequestConnectOptions());
            const std::optional<COwedMark> mark = OwedMark(db, forward.id);
            Answered();
            // Done meanwhile (another PC of the same name, a read that found it twice).
            if (!mark) return true;
            // The state read decides the move of the claim: owed to begun on a first try, begun to
            // again when an earlier try was cut after claiming.
            if (mark->state == kForwardOwed) {
                from = kForwardOwed;
                to = kForwardBegun;
            } else if (mark->state == kForwardBegun) {
                from = kForwardBegun;
                to = kForwardAgain;
            } else {
                // Found 'again': cut a second time.
                if (MoveForward(db, forward.id, kForwardAgain, kForwardDone))
                    support::LogPrintfAsync('*', "HubroS-FWT: TransNo[%s] forwarding cut twice -> not forwarded again",
                                            mark->transNo.c_str());
                return true;
            }
            try {
                // Values queued with the forward are used as given; otherwise they are looked up
                // from the mark's record.
                values = forward.values ? *forward.values : lookUp_(db, *mark);
            } catch (const support::MsgError& e) {
                // A record that cannot be read now never can: it would stop every forward behind it.
                if (MoveForward(db, forward.id, from, kForwardDone))
                    support::LogPrintfAsync('*', "HubroS-FWT: TransNo[%s] transaction [%s] -> e[CString] %s -> NOT "
                                            "FORWARDED",
                                            mark->transNo.c_str(), forward.id.c_str(), e.c_str());
                return true;
            }
            // The claim: whoever changes the row forwards it.
            if (!MoveForward(db, forward.id, from, to)) return true;
        } catch (const DbError& e) {
            // Failed also asks for a new read of the owed marks.
            Failed("claim a forward", e);
            return false;
        }
    }
    {
        std::lock_guard lock(mutex_);
        // Claimed, so a read of the owed marks while the done mark is pending does not queue it
        // again.
        claimed_.insert(forward.id);
    }
    if (to == kForwardAgain)
        support::LogPrintfAsync('*', "HubroS-FWT: TransNo[%s] forwarding was cut (a stop or a crash) -> forwarded "
                                "once more",
                                forward.transNo.c_str());
    // The connection is already closed here, so the follow-up steps run without one, Forward
    // before the script server.
    txn::FollowUpStep("Forward", [&] { followUp_.Forward(values); });
    txn::FollowUpStep("Script server", [&] { followUp_.HandToScriptServer(values); });
    // The move written goes from the claimed state, begun or again, to done.
    WriteDone({forward.id, to});
    return true;
}

// On a DbError the mark goes to undone_ and stays claimed; CatchUp writes it at the next step,
// before anything else is forwarded.
void CForwardingThread::WriteDone(const CDoneMark& done) {
    const CRequestClock clock(context_.settings.storeTimeLimitMs);
    try {
        Connection db(context_.connectionText, RequestConnectOptions());
        MoveForward(db, done.id, done.from, kForwardDone);
        Answered();
        // Done in the database: a read of the owed marks no longer finds it.
        std::lock_guard lock(mutex_);
        claimed_.erase(done.id);
        return;
    } catch (const DbError& e) {
        Failed("mark a forward done", e);
    }
    std::lock_guard lock(mutex_);
    undone_.push_back(done);
}

// Counts this host's owed marks and names the first kOwedNamed of them; owed stays -1 when the
// database failed.
void CForwardingThread::LogOwed() {
    std::vector<std::string> named;
    long long owed = -1;
    {
        const CRequestClock clock(context_.settings.storeTimeLimitMs);
        try {
            Connection db(context_.connectionText, RequestConnectOptions());
            owed = CountOwedMarks(db, host_);
            for (const COwedMark& mark : OwedMarks(db, host_, kOwedNamed)) named.push_back(mark.transNo);
        } catch (const DbError& e) {
            Failed("count the owed forwards", e);
        }
    }
    std::lock_guard lock(mutex_);
    // For example, 3 queued and 2 undone give 5 owed, named from the queue only, so the line ends
    // with " ...".
    if (owed < 0) {
        // The database is out of reach: what this run knows of.
        owed = static_cast<long long>(queue_.size() + undone_.size());
        for (const auto& [key, forward] : queue_)
            if (named.size() < static_cast<size_t>(kOwedNamed)) named.push_back(forward.transNo);
    }
    if (owed == 0) {
        support::LogPrintfAsync('.', "HubroS-FWT: Forwarding stops -> no forward owed");
        return;
    }
    std::string numbers;
    for (const std::string& n : named) numbers += " TransNo[" + n + "]";
    // More owed than named: for example, 25 owed with 20 named ends the line with " ...".
    if (static_cast<long long>(named.size()) < owed) numbers += " ...";
    support::LogPrintfAsync('.', "HubroS-FWT: Forwarding stops -> [%lld] forwards owed, forwarded at the next start:%s",
                            owed, numbers.c_str());
}

}  // namespace hubro
