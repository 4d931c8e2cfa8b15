#pragma once
// One dealer-system driver library as the emulator drives it: loaded from the
// file the tester chose, its nine driver-layer exports bound by name, the
// five required ones checked and its API level learnt; started, asked and
// stopped by hand, and unloaded at the end.
//
// The rules here are the emulator's own and differ from the database
// service's on purpose: the level is GetAPIVersion's answer whenever the
// driver exports it, and ForwardTransaction2 is used only at level 102.
//
// Everything the driver throws stays here: a throw from a call is shown in
// an "Error" box naming the call, and the program goes on.

#include <memory>
#include <string>

#include "platform/dynlib/dynamic_library.h"
#include "services/database/driverlayer/ulx_api.h"
#include "tools/cachefile/driver_cache.h"

namespace mirrex {

// The entry points, each null when the library does not export it.
struct DriverExports {
    driverlayer::GetAPIVersionFn getAPIVersion = nullptr;
    driverlayer::ExecuteServiceFn executeService = nullptr;
    driverlayer::StopServiceFn stopService = nullptr;
    driverlayer::GetServiceNameFn getServiceName = nullptr;
    driverlayer::SetCallbackFn setCallback = nullptr;
    driverlayer::ForwardTransactionFn forwardTransaction = nullptr;
    driverlayer::ForwardTransaction2Fn forwardTransaction2 = nullptr;
    driverlayer::IsJobnoValidFn isJobnoValid = nullptr;
    driverlayer::PropertiesFn properties = nullptr;
};

// The answer of IsJobnoValid, or what it threw.
struct JobCheck {
    bool threw = false;
    int valid = 0;           // the driver's answer when it did not throw
    std::string thrownText;  // the text of what it threw ("" for an object without one)
};

// The twelve texts of a transaction as the tester typed them.
struct TransactionTexts {
    std::string transNo, jobNo, date, time, userId, userName, reelNo, tankNo, fluidName,
        fluidPartNo, dispVolume, reqVolume;
};

class DriverLoader {
public:
    // Loads the library at path and binds its exports. A library that does
    // not load shows "Could not load the Ulx file", one without a required
    // export "This is not a Ulx File" (both titled "Error") and is unloaded;
    // null then. A driver makes its cache file as the group's where there is
    // none (cachefile::CDriverCache) before GetAPIVersion is asked.
    static std::unique_ptr<DriverLoader> LoadDriverLibrary(const std::string& path);

    // StopService when the driver was started, then the library is unloaded.
    ~DriverLoader();
    DriverLoader(const DriverLoader&) = delete;
    DriverLoader& operator=(const DriverLoader&) = delete;

    // ExecuteService; false (a refusal, 0 or a throw) shows "Ulx Did not load
    // correctly." titled "ERROR" and removes the cache file the load made
    // when it is still empty. Only a started driver is stopped later.
    bool Start();
    // StopService once, if started.
    void Stop();

    int ApiLevel() const { return apiLevel_; }
    const DriverExports& Exports() const { return exports_; }
    const std::string& Path() const { return library_->Path(); }

    // GetServiceName's text, "" for none.
    std::string ServiceName();
    void SetCallback(driverlayer::JobnoValidCallbackFn callback);
    JobCheck IsJobnoValid(const std::string& job);
    // ForwardTransaction2 with the twelve texts at level 102 when exported;
    // otherwise ForwardTransaction with eleven (no part number).
    void SendTransaction(const TransactionTexts& t);
    void Properties();

private:
    explicit DriverLoader(std::unique_ptr<platform::DynamicLibrary> library);
    // Runs a driver call; a throw shows the "Error" box naming it and gives false.
    template <class F>
    bool Guarded(const char* call, F&& f);

    std::unique_ptr<platform::DynamicLibrary> library_;
    cachefile::CDriverCache cache_;
    DriverExports exports_;
    int apiLevel_ = driverlayer::kApiLevelPlain;
    bool started_ = false;
};

// The name the emulator shows: F is the chosen file's name without folder and
// extension, S the driver's service name. The text of S before its first
// "Ulx" (without the blank in front of it) is replaced by F, unless it
// already reads F; a name without "Ulx" is F directly followed by S.
std::string MakeDisplayName(const std::string& chosenPath, const std::string& serviceName);

}  // namespace mirrex
