/*
 * Loads a driver library, checks its exports and wraps the calls into it so that an exception does
 * not cross back. Most calls show a message box and return, while IsJobnoValid hands the thrown
 * text to the caller. LoadDriverLibrary comes first and yields no object unless five exports are
 * found. Stop calls the driver only after Start has succeeded, and the destructor stops it.
 * Optional exports decide the API level and which forward call SendTransaction uses.
 */
#include "tools/emulator/driver_loader.h"

#include <cstdio>
#include <exception>

#include "platform/fs/paths.h"
#include "platform/ui/message_box.h"

namespace mirrex {

using namespace driverlayer;

namespace {

void ShowError(const std::string& text, const char* title = "Error") {
    platform::MessageBox(text, title, platform::MB_OK);
}

}  // namespace

DriverLoader::DriverLoader(std::unique_ptr<platform::DynamicLibrary> library)
    : library_(std::move(library)) {}

template <class F>
bool DriverLoader::Guarded(const char* call, F&& f) {
    try {
        f();
        return true;
    } catch (...) {
        // Every throw, of any type, ends here with the call's name in the message, and the caller
        // gets false.
        ShowError(std::string("The Ulx failed in [") + call + "]: it threw an exception");
        return false;
    }
}

std::unique_ptr<DriverLoader> DriverLoader::LoadDriverLibrary(const std::string& path) {
    std::string error;
    std::unique_ptr<platform::DynamicLibrary> library =
        platform::DynamicLibrary::Open(path, &error);
    if (!library) {
        // The loader's own error text goes to stderr, while the box shows only a fixed text.
        std::fprintf(stderr, "%s\n", error.c_str());
        ShowError("Could not load the Ulx file");
        return nullptr;
    }
    std::unique_ptr<DriverLoader> d(new DriverLoader(std::move(library)));
    const platform::DynamicLibrary& m = *d->library_;
    DriverExports& e = d->exports_;
    e.getAPIVersion = m.SymbolAs<GetAPIVersionFn>(kGetAPIVersion);
    e.executeService = m.SymbolAs<ExecuteServiceFn>(kExecuteService);
    e.stopService = m.SymbolAs<StopServiceFn>(kStopService);
    e.getServiceName = m.SymbolAs<GetServiceNameFn>(kGetServiceName);
    e.setCallback = m.SymbolAs<SetCallbackFn>(kSetCallback);
    e.forwardTransaction = m.SymbolAs<ForwardTransactionFn>(kForwardTransaction);
    e.forwardTransaction2 = m.SymbolAs<ForwardTransaction2Fn>(kForwardTransaction2);
    e.isJobnoValid = m.SymbolAs<IsJobnoValidFn>(kIsJobnoValid);
    e.properties = m.SymbolAs<PropertiesFn>(kProperties);
    // These five exports are required; getAPIVersion, setCallback, forwardTransaction2 and
    // properties may be missing.
    if (!e.executeService || !e.stopService || !e.getServiceName || !e.forwardTransaction ||
        !e.isJobnoValid) {
        // The library is released before the message is shown.
        d.reset();
        ShowError("This is not a Ulx File");
        return nullptr;
    }
    // The driver's cache is the group's whoever tries the driver first, whatever the
    // driver's own code would make of it: made before that code runs.
    d->cache_ = cachefile::CDriverCache::MakeFor(m.Path());
    // Without getAPIVersion the level follows setCallback alone, and a getAPIVersion that throws
    // leaves that level in place.
    d->apiLevel_ = e.setCallback ? kApiLevelCallback : kApiLevelPlain;
    if (e.getAPIVersion) {
        int level = d->apiLevel_;
        if (d->Guarded(kGetAPIVersion, [&] { level = e.getAPIVersion(); })) d->apiLevel_ = level;
    }
    return d;
}

DriverLoader::~DriverLoader() {
    // Stop runs before any member is destroyed, so the driver is stopped while its library is
    // still loaded.
    Stop();
}

bool DriverLoader::Start() {
    int answer = 0;
    try {
        answer = exports_.executeService();
    } catch (...) {
        answer = 0;  // a driver that throws has not started
    }
    if (answer == 0) {
        // A refused start also drops the driver's cache.
        cache_.DropAfterRefusal();
        ShowError("Ulx Did not load correctly.", "ERROR");
        return false;
    }
    started_ = true;
    return true;
}

void DriverLoader::Stop() {
    if (!started_) return;
    // started_ is cleared before the call, so a second Stop does nothing even when stopService
    // threw.
    started_ = false;
    Guarded(kStopService, [&] { exports_.stopService(); });
}

std::string DriverLoader::ServiceName() {
    const char* name = nullptr;
    Guarded(kGetServiceName, [&] { name = exports_.getServiceName(); });
    // A null name, or one lost to a throw, gives "".
    return name ? name : "";
}

void DriverLoader::SetCallback(JobnoValidCallbackFn callback) {
    if (exports_.setCallback) Guarded(kSetCallback, [&] { exports_.setCallback(callback); });
}

JobCheck DriverLoader::IsJobnoValid(const std::string& job) {
    JobCheck check;
    try {
        check.valid = exports_.isJobnoValid(job.c_str());
        return check;
    } catch (std::string* text) {
        // The driver's failure report, handed over to be deleted here.
        check.thrownText = text ? *text : "";
        delete text;
    } catch (const char* text) {
        check.thrownText = text ? text : "";
    } catch (const std::exception& e) {
        check.thrownText = e.what();
    } catch (...) {
    }
    // Every catch path reaches this line; only the std::string* case takes ownership of the thrown
    // object.
    check.threw = true;
    return check;
}

void DriverLoader::SendTransaction(const TransactionTexts& t) {
    // forwardTransaction2, which also passes the fluid's part number, is used only at level
    // kApiLevelForward2 and only when it is exported; otherwise the part number is not sent.
    if (apiLevel_ == kApiLevelForward2 && exports_.forwardTransaction2) {
        Guarded(kForwardTransaction2, [&] {
            exports_.forwardTransaction2(t.transNo.c_str(), t.jobNo.c_str(), t.date.c_str(),
                                         t.time.c_str(), t.userId.c_str(), t.userName.c_str(),
                                         t.reelNo.c_str(), t.tankNo.c_str(), t.fluidName.c_str(),
                                         t.fluidPartNo.c_str(), t.dispVolume.c_str(),
                                         t.reqVolume.c_str());
        });
        return;
    }
    Guarded(kForwardTransaction, [&] {
        exports_.forwardTransaction(t.transNo.c_str(), t.jobNo.c_str(), t.date.c_str(),
                                    t.time.c_str(), t.userId.c_str(), t.userName.c_str(),
                                    t.reelNo.c_str(), t.tankNo.c_str(), t.fluidName.c_str(),
                                    t.dispVolume.c_str(), t.reqVolume.c_str());
    });
}

void DriverLoader::Properties() {
    if (exports_.properties) Guarded(kProperties, [&] { exports_.properties(); });
}

std::string MakeDisplayName(const std::string& chosenPath, const std::string& serviceName) {
    std::string file(platform::FileNamePart(chosenPath));
    const size_t dot = file.rfind('.');
    // Only the last extension is dropped: "a.b.ulx" gives "a.b".
    if (dot != std::string::npos) file.erase(dot);
    const size_t found = serviceName.find("Ulx");
    const long p = found == std::string::npos ? -1 : static_cast<long>(found);
    const std::string left =
        p < 2 ? std::string() : serviceName.substr(0, static_cast<size_t>(p - 1));
    const std::string right = p < 1 ? serviceName : serviceName.substr(static_cast<size_t>(p - 1));
    // Example with "Foo Ulx Service": "Ulx" is at 4, left is "Foo" and right is " Ulx Service". A
    // chosen file "Foo.ulx" matches left, so the service name stays; "Bar.ulx" gives "Bar Ulx
    // Service". Without "Ulx", left is empty, and the file name is put in front of the whole
    // service name.
    return left != file ? file + right : serviceName;
}

}  // namespace mirrex
