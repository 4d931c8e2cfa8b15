#include "services/database/hubro_service.h"

#include "brand/brand.h"

#include "services/database/collation_check.h"
#include "services/database/service_bus_callback.h"
#include "support/log_writer.h"

namespace hubro {

namespace {
// How long the start waits for the database to tell its collations: a server that does
// not answer delays the start no longer, and the first request reports it.
constexpr int kStartCheckWaitMs = 2000;

std::string SystemIni() {
    const char* file = BrandGetINIFileName();
    return file ? file : "";
}
}  // namespace

std::string ConnectionTextOf(std::string_view odbcKey) {
    constexpr std::string_view kPrefix = "ODBC;";
    if (odbcKey.substr(0, kPrefix.size()) == kPrefix) odbcKey.remove_prefix(kPrefix.size());
    return std::string(odbcKey);
}

CHubroService::CHubroService(CServiceParts parts) : parts_(std::move(parts)) {}

CHubroService::~CHubroService() {
    Stop();
}

int CHubroService::Execute() {
    if (running_) return 1;

    support::LogInitFromIni(parts_.iniFile.c_str());
    support::LogLoaded();

    connectionText_ = ConnectionTextOf(parts_.odbcKey);
    support::LogPrintfAsync('.', "Start      : On start configuration parameters -> Read");
    support::LogPrintfAsync('.', "     HubroS: The connection string for the database is [%s].",
                            connectionText_.c_str());

    settings_ = ReadHubroSettings(parts_.iniFile, SystemIni());
    for (const std::string& line : SettingsLogLines(settings_))
        support::LogPrintfAsync('.', "%s", line.c_str());
    for (const std::string& line : settings_.rejected)
        support::LogPrintfAsync('*', "%s", line.c_str());
    if (std::optional<std::string> line = StaleCollationLine(connectionText_, kStartCheckWaitMs))
        support::LogPrintfAsync('*', "%s", line->c_str());

    context_.emplace(CServiceContext{settings_, connectionText_, parts_.iniFile});
    handlers_ =
        parts_.makeHandlers ? parts_.makeHandlers(*context_) : MakeRefusingHandlers(*context_);

    // Dealer-system drivers, then the tank worker: both run before the first
    // frame can arrive.
    bool registered = false;
    try {
        driversLoaded_ = true;
        if (parts_.reloadDrivers) parts_.reloadDrivers();
        if (parts_.startTankWorker) tankWorker_ = parts_.startTankWorker(*context_);
        link_ = parts_.makeLink ? parts_.makeLink() : nullptr;
        // Read before the address is registered: no frame can come before it.
        if (link_) handlers_->RunStarts();
        registered = link_ && link_->Register(&ServiceBusCallback, handlers_.get(), kServiceAddress,
                                              kMapKeepAllocation);
    } catch (...) {
        // The host frees a library that fails to start: nothing may stay behind.
        StopParts();
        throw;
    }
    if (!registered) {
        support::LogPrintf(
            '*', "HubroS: ExecuteService -> e[Could not register the service address %4.4X]",
            static_cast<unsigned>(kServiceAddress));
        StopParts();
        support::LogFlushAsync();
        return 0;
    }
    if (!link_->StartKeepAlive())
        support::LogPrintf('*', "HubroS: ExecuteService -> e[No keep-alive]");
    running_ = true;
    return 1;
}

void CHubroService::StopParts() {
    if (tankWorker_) {
        tankWorker_->Stop();
        tankWorker_.reset();
    }
    if (link_) {
        link_->Stop();
        link_.reset();
    }
    if (handlers_) handlers_->Stop();
    if (driversLoaded_) {
        if (parts_.unloadAllDrivers) parts_.unloadAllDrivers();
        driversLoaded_ = false;
    }
}

void CHubroService::Stop() {
    if (!running_) return;
    running_ = false;
    StopParts();
    support::LogUnloaded();
}

}  // namespace hubro
