#include "services/database/driverlayer/ulx_driver.h"

#include <dlfcn.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <type_traits>
#include <utility>

#include "platform/fs/site_folder.h"
#include "platform/time/clock.h"
#include "support/log_writer.h"
#include "support/msg_error.h"
#include "tools/cachefile/driver_cache.h"

namespace driverlayer {
namespace {

// Drivers are called inside the frame callback too: the line is handed over,
// never written while the module waits.
void LogDriverException(const std::string& file, const char* entry) noexcept {
    support::LogPrintfAsync('*', "Ulx: [%s] %s -> exception thrown by the driver", file.c_str(), entry);
}

// A driver is foreign code: whatever it throws stays here, and the call
// answers `fallback` as if the driver had said no.
template <class F, class R = std::invoke_result_t<F>>
R CallDriver(const std::string& file, const char* entry, F&& call, R fallback = R()) noexcept {
    try {
        return call();
    } catch (...) {
        LogDriverException(file, entry);
    }
    return fallback;
}

template <class F>
void CallDriverVoid(const std::string& file, const char* entry, F&& call) noexcept {
    try {
        call();
    } catch (...) {
        LogDriverException(file, entry);
    }
}

std::string LoadAddressText(const void* addressInModule) {
    Dl_info info{};
    uintptr_t base = 0;
    if (addressInModule && dladdr(addressInModule, &info) != 0)
        base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, base);
    return text;
}

// The calling thread's bound on a driver's lock: its deadline on the platform clock
// (-1: none) and whether a wait ran out under it.
thread_local int64_t tLockDeadlineMs = -1;
thread_local bool tLockWaitRanOut = false;

}  // namespace

CLockWaitBound::CLockWaitBound(int64_t waitMs) {
    tLockDeadlineMs = platform::NowMs() + std::max<int64_t>(0, waitMs);
    tLockWaitRanOut = false;
}

CLockWaitBound::~CLockWaitBound() {
    tLockDeadlineMs = -1;
    tLockWaitRanOut = false;
}

bool CLockWaitBound::RanOut() {
    return tLockWaitRanOut;
}

std::shared_ptr<CUlxDriver> CUlxDriver::Load(const std::string& file,
                                             const std::string& programFolder) {
    std::shared_ptr<CUlxDriver> d(new CUlxDriver());
    d->file_ = file;
    // A site's driver (with its INI file beside it) lies in the site folder.
    std::string path = platform::FindSiteFile(file, programFolder);
    if (!path.empty()) d->module_ = platform::DynamicLibrary::Open(path);
    if (!d->module_) throw support::MsgError("f[Create ULX] t[Could not load the file]");

    const platform::DynamicLibrary& m = *d->module_;
    d->forwardTransaction_ = m.SymbolAs<ForwardTransactionFn>(kForwardTransaction);
    d->forwardTransaction2_ = m.SymbolAs<ForwardTransaction2Fn>(kForwardTransaction2);
    d->executeService_ = m.SymbolAs<ExecuteServiceFn>(kExecuteService);
    d->stopService_ = m.SymbolAs<StopServiceFn>(kStopService);
    d->getServiceName_ = m.SymbolAs<GetServiceNameFn>(kGetServiceName);
    d->setCallback_ = m.SymbolAs<SetCallbackFn>(kSetCallback);
    d->isJobnoValid_ = m.SymbolAs<IsJobnoValidFn>(kIsJobnoValid);
    d->properties_ = m.SymbolAs<PropertiesFn>(kProperties);
    d->getAPIVersion_ = m.SymbolAs<GetAPIVersionFn>(kGetAPIVersion);

    bool isDriver = d->executeService_ && d->stopService_ && d->getServiceName_ &&
                    d->forwardTransaction_ && d->isJobnoValid_;
    if (isDriver) {
        // The driver's cache is the group's whoever loads it first, whatever the driver's own
        // code would make of it: made before that code runs.
        cachefile::CDriverCache cache = cachefile::CDriverCache::MakeFor(m.Path());
        isDriver = CallDriver(file, kExecuteService, [&] { return d->executeService_(); }) != 0;
        if (!isDriver) cache.DropAfterRefusal();
    }
    if (!isDriver) {
        // Refused: StopService is not called for a driver that never started.
        d->module_.reset();
        throw support::MsgError("f[Create ULX] t[This is NOT an ULX1 file]");
    }

    d->stopped_ = false;
    if (d->getAPIVersion_ && d->forwardTransaction2_) {
        int fallback = d->setCallback_ ? kApiLevelCallback : kApiLevelPlain;
        d->apiLevel_ = CallDriver(
            file, kGetAPIVersion, [&] { return d->getAPIVersion_(); }, fallback);
    } else {
        d->apiLevel_ = d->setCallback_ ? kApiLevelCallback : kApiLevelPlain;
    }
    d->instanceText_ = LoadAddressText(reinterpret_cast<const void*>(d->executeService_));
    return d;
}

CUlxDriver::~CUlxDriver() {
    Stop();
}

void CUlxDriver::Stop() {
    std::unique_lock alive(life_);  // waits for every call in flight
    if (stopped_) return;
    stopped_ = true;
    CallDriverVoid(file_, kStopService, [&] { stopService_(); });
    module_.reset();
}

bool CUlxDriver::IsStopped() const {
    std::shared_lock alive(life_);
    return stopped_;
}

std::string CUlxDriver::GetName() const {
    std::lock_guard serial(calls_);
    std::shared_lock alive(life_);
    return NameLocked();
}

std::string CUlxDriver::NameLocked() const {
    if (stopped_) return {};
    const char* name = CallDriver(
        file_, kGetServiceName, [&] { return getServiceName_(); },
        static_cast<const char*>(nullptr));
    return name ? name : "";
}

bool CUlxDriver::LockForQuestion() {
    {
        std::lock_guard turn(turn_);
        ++questionsWaiting_;
    }
    bool locked = calls_.try_lock();
    if (!locked) {
        // A forward (or another question) has the driver: told, since the module waits.
        support::LogPrintfAsync('i', "Ulx: [%s] IsJobnoValid waits for the driver's call in hand", file_.c_str());
        if (tLockDeadlineMs < 0) {
            calls_.lock();
            locked = true;
        } else {
            const int64_t leftMs = std::max<int64_t>(0, tLockDeadlineMs - platform::NowMs());
            locked = calls_.try_lock_for(std::chrono::milliseconds(leftMs));
            if (!locked) tLockWaitRanOut = true;
        }
    }
    {
        std::lock_guard turn(turn_);
        --questionsWaiting_;
    }
    questionsGone_.notify_all();
    return locked;
}

void CUlxDriver::LockForForward() {
    {
        std::unique_lock turn(turn_);
        questionsGone_.wait(turn, [&] { return questionsWaiting_ == 0; });
    }
    calls_.lock();
}

bool CUlxDriver::IsJobnoValid(const std::string& job, std::string* name) {
    if (!LockForQuestion()) return false;
    std::lock_guard serial(calls_, std::adopt_lock);
    std::shared_lock alive(life_);
    if (stopped_) return false;
    if (CallDriver(file_, kIsJobnoValid, [&] { return isJobnoValid_(job.c_str()); }) == 0)
        return false;
    if (name) *name = NameLocked();
    return true;
}

void CUlxDriver::ForwardTransaction(const UlxTransaction& t, bool usePartno) {
    LockForForward();
    std::lock_guard serial(calls_, std::adopt_lock);
    std::shared_lock alive(life_);
    if (stopped_) return;
    if (apiLevel_ >= kApiLevelForward2 && forwardTransaction2_) {
        CallDriverVoid(file_, kForwardTransaction2, [&] {
            forwardTransaction2_(t.transactionNo.c_str(), t.job.c_str(), t.date.c_str(),
                                 t.time.c_str(), t.userId.c_str(), t.userName.c_str(),
                                 t.reel.c_str(), t.tank.c_str(), t.fluidName.c_str(),
                                 t.partNo.c_str(), t.dispensed.c_str(), t.requested.c_str());
        });
    } else {
        const std::string& fluid = usePartno ? t.partNo : t.fluidName;
        CallDriverVoid(file_, kForwardTransaction, [&] {
            forwardTransaction_(t.transactionNo.c_str(), t.job.c_str(), t.date.c_str(),
                                t.time.c_str(), t.userId.c_str(), t.userName.c_str(),
                                t.reel.c_str(), t.tank.c_str(), fluid.c_str(), t.dispensed.c_str(),
                                t.requested.c_str());
        });
    }
}

int CUlxDriver::ShowProperties() {
    // A driver's settings window may stay open for long: it keeps the library
    // loaded but does not hold back validations and forwarding.
    std::shared_lock alive(life_);
    if (stopped_ || !properties_) return 0;
    return CallDriver(file_, kProperties, [&] { return properties_(); });
}

}  // namespace driverlayer
