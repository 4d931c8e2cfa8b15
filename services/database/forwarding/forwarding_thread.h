// The forward of a stored record to the dealer-system drivers and the script
// server, after the module's answer, on one thread of the service: the module
// waits for the store only, and an outside system that is slow to take a
// forward never holds the bus.
//
// What is owed is kept in the record's mark (ForwardState, stored_ids.h),
// written 'owed' in the record's own transaction. The thread forwards in the
// order the records were stored (their TransNo as a number), each once:
// - it claims the mark before the first driver call by one UPDATE that
//   changes one row ('owed' -> 'begun'), so two threads or two PCs never
//   forward one record both; no database transaction stays open across a call;
// - after the script server returned it marks it 'done'; a done mark that
//   cannot be written is kept in memory and written when the database answers;
// - at its start, and again when the database answers after an outage, it
//   reads this PC's marks whose forward is not done and forwards them before
//   newer ones: a mark found 'begun' (a crash cut its forward, or the stop came
//   before its done mark) is forwarded once more ('again'); found 'again', its
//   forward was cut twice: logged '*' and marked done, so that a driver that
//   crashes on one transaction cannot crash every start.
// A record stored in this run is forwarded with the values its callback
// formatted; a mark found owed is looked up then.
//
// Lock order: the thread holds no store or spool lock; while it is inside a
// driver it holds only that driver's lock.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/odbc/connection.h"
#include "platform/odbc/db_error.h"
#include "services/database/request_handlers.h"
#include "services/database/transaction/stored_ids.h"
#include "services/database/transaction/transaction_seams.h"
#include "support/ext_format.h"

namespace hubro {

// A forward the thread owes.
struct COwedForward {
    std::string id;       // the mark's SpoolId
    std::string transNo;  // its ForwardTransNo
    // As the record's callback formatted them; none: looked up from the mark.
    std::optional<support::CExtFormat> values;
};

class CForwardingThread {
public:
    // The values of a mark found owed, looked up on `db`. Throws DbError, and
    // support::MsgError when the mark's record cannot be read.
    using LookUp = std::function<support::CExtFormat(platform::odbc::Connection& db, const COwedMark& mark)>;

    // `retryInterval`: how soon the database is tried again after it failed.
    CForwardingThread(const CServiceContext& context, ITransactionFollowUp& followUp, LookUp lookUp,
                      std::chrono::milliseconds retryInterval);
    // Stop().
    ~CForwardingThread();
    CForwardingThread(const CForwardingThread&) = delete;
    CForwardingThread& operator=(const CForwardingThread&) = delete;

    // Begins forwarding: first the marks of `host` owed from before, then what is queued.
    // Once only.
    void Start(std::string host);
    // A record stored in this run, or a mark the replay found owed.
    void Queue(COwedForward forward);
    // Ends the thread after the forward in hand (every driver, the script server and
    // its done mark); the rest stays owed. Logs how many forwards are owed, and which.
    void Stop();

    // For tests: waits until nothing is queued, in hand or to be read from the
    // database, at most `bound`. True when so.
    bool WaitUntilIdle(std::chrono::milliseconds bound);
    // For tests: the stop has been asked for (the forward in hand still ends).
    bool StopRequested() const { return thread_.get_stop_token().stop_requested(); }

private:
    enum class Step { Forwarded, Idle, DatabaseOut };
    struct CDoneMark {
        std::string id;
        const char* from;  // begun or again
    };

    void Loop(std::stop_token stop);
    Step Next();
    // Done marks left from an outage, then this PC's owed marks when they are to be read.
    bool CatchUp();
    // Claims and forwards `forward`; false when the database failed before the claim.
    bool Forward(const COwedForward& forward);
    void WriteDone(const CDoneMark& done);
    // The line of the stop: what is still owed.
    void LogOwed();
    // The database failed in `what`: logged when an outage begins; the owed marks are read
    // again once it answers.
    void Failed(const char* what, const platform::odbc::DbError& e);
    // The database answered: an outage ends.
    void Answered();
    bool IdleLocked() const;

    const CServiceContext& context_;
    ITransactionFollowUp& followUp_;
    const LookUp lookUp_;
    const std::chrono::milliseconds retryInterval_;
    std::string host_;

    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable idle_;
    // By TransNo as a number, then in the order queued.
    std::map<std::pair<uint64_t, uint64_t>, COwedForward> queue_;
    std::set<std::string> queuedIds_;
    // The marks this run claimed and has not yet marked done in the database: a read of
    // the owed marks leaves them to it.
    std::set<std::string> claimed_;
    std::vector<CDoneMark> undone_;  // done marks the database did not take
    uint64_t sequence_ = 0;
    bool readOwed_ = true;  // this PC's owed marks are to be read (the start, an outage)
    bool moreOwed_ = false;  // the last read was a full batch: read on before newer forwards
    uint64_t owedUpTo_ = 0;  // the highest TransNo of the last read
    bool inHand_ = false;
    bool started_ = false;
    bool outage_ = false;  // the database failed, and has not answered since
    std::jthread thread_;
};

}  // namespace hubro
