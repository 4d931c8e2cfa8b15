#pragma once
// One loaded dealer-system driver: the library, its checked entry points and
// its API level, from a successful start (its ExecuteService said yes) to its
// stop (its StopService has run and the library is released).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "platform/dynlib/dynamic_library.h"
#include "services/database/driverlayer/ulx_api.h"

namespace driverlayer {

// The twelve texts of one transaction, in the order of the driver arguments.
struct UlxTransaction {
    std::string transactionNo;
    std::string job;   // as keyed: work order and line together
    std::string date;  // YYMMDD
    std::string time;  // HHMMSS
    std::string userId;
    std::string userName;
    std::string reel;
    std::string tank;
    std::string fluidName;
    std::string partNo;
    std::string dispensed;
    std::string requested;
};

// Calls into a driver may come from several threads (the sink's validations,
// the service's forwarding thread, the settings dialog). Two locks keep them apart:
// - calls_ lets one validation or forwarding into this driver run at a time,
//   as drivers expect to be called; a forward lets a waiting work-order question
//   go first (the lock itself is not fair), so a question waits at most for the
//   call in hand;
// - life_ is held shared by every call in flight and taken exclusively by
//   Stop(), so the library is never released under a running call.
// The owner keeps the object in a shared_ptr; a fan-out holds its own
// reference, so a driver stopped behind its back stays a valid object that
// simply answers nothing.
// Bounds the calling thread's waits for a driver's lock (calls_) while it lives: a
// work-order question inside a transaction record that a module waits for. The
// driver's own call is not cut. Not nested.
class CLockWaitBound {
public:
    explicit CLockWaitBound(int64_t waitMs);
    ~CLockWaitBound();
    CLockWaitBound(const CLockWaitBound&) = delete;
    CLockWaitBound& operator=(const CLockWaitBound&) = delete;
    // Whether a wait of the calling thread ran out under the bound that lives now.
    static bool RanOut();
};

class CUlxDriver {
public:
    // Loads the library named by `file` (a bare or relative name from the
    // site folder when it is there, else from programFolder, never the search
    // path; "X.dll" finds "X.so" beside it), checks the
    // required exports, makes its cache file as the group's where there is
    // none (cachefile::CDriverCache), starts it and learns its API level.
    // Throws support::MsgError with the system's "f[Create ULX] ..." texts; a
    // refused or failed load leaves no library loaded and no cache file made.
    static std::shared_ptr<CUlxDriver> Load(const std::string& file,
                                            const std::string& programFolder);

    ~CUlxDriver();
    CUlxDriver(const CUlxDriver&) = delete;
    CUlxDriver& operator=(const CUlxDriver&) = delete;

    bool IsStopped() const;

    // The file text as it was given to Load.
    const std::string& GetFile() const { return file_; }
    int GetApiLevel() const { return apiLevel_; }
    bool HasProperties() const { return properties_ != nullptr; }
    // GetServiceName's text, copied ("" once stopped or when the driver gives none).
    std::string GetName() const;
    // The library's load address, "%x".
    const std::string& GetInstanceText() const { return instanceText_; }

    // IsJobnoValid's answer as a flag; false once stopped, and when the wait for
    // the call in hand ran out under the thread's CLockWaitBound. On yes, `name`
    // (when given) receives GetServiceName's text, asked in the same call.
    bool IsJobnoValid(const std::string& job, std::string* name = nullptr);
    // ForwardTransaction2 with all twelve texts from level 102 on; below,
    // ForwardTransaction with eleven: the part number as the ninth text when
    // usePartno is set, else the fluid name. Nothing once stopped. Before it takes
    // the driver, a work-order question waiting for it goes first.
    void ForwardTransaction(const UlxTransaction& t, bool usePartno);
    // The result of Properties, 0 when the driver has none or is stopped.
    int ShowProperties();

private:
    friend class CDriverLayer;  // the list owns the start and the stop

    CUlxDriver() = default;
    // Waits for the calls in flight, runs StopService once and releases the
    // library. Later calls answer nothing. Safe to call twice.
    void Stop();

    // The mark ReloadDrivers sets on every driver still listed; only touched
    // under the driver layer's change lock.
    bool listed_ = false;

    std::string NameLocked() const;  // with calls_ and life_ held
    // calls_ for a question: false when the thread's bound ran out first.
    bool LockForQuestion();
    // calls_ for a forward, once no question waits for it.
    void LockForForward();

    std::string file_;
    int apiLevel_ = kApiLevelPlain;
    std::string instanceText_;
    std::unique_ptr<platform::DynamicLibrary> module_;
    ForwardTransactionFn forwardTransaction_ = nullptr;
    ForwardTransaction2Fn forwardTransaction2_ = nullptr;
    ExecuteServiceFn executeService_ = nullptr;
    StopServiceFn stopService_ = nullptr;
    GetServiceNameFn getServiceName_ = nullptr;
    SetCallbackFn setCallback_ = nullptr;
    IsJobnoValidFn isJobnoValid_ = nullptr;
    PropertiesFn properties_ = nullptr;
    GetAPIVersionFn getAPIVersion_ = nullptr;

    mutable std::timed_mutex calls_;
    std::mutex turn_;  // guards questionsWaiting_
    std::condition_variable questionsGone_;
    int questionsWaiting_ = 0;
    mutable std::shared_mutex life_;
    bool stopped_ = true;  // under life_; false from the start to the stop
};

}  // namespace driverlayer
