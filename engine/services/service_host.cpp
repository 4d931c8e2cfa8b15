/*
 * The loaded service records are kept in load order and brought in line with the Service list of
 * the INI file. Each listed path that is not loaded yet is loaded and kept. Each loaded service
 * that is no longer listed is stopped, unloaded and dropped. Paths are compared with
 * SameServicePath, so a service matching one already loaded is never loaded again.
 */
#include "engine/services/service_host.h"

#include <algorithm>

#include "support/ini_list_value.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace engine {

CServiceHost::CServiceHost(std::string iniFile, std::string programFolder)
    : iniFile_(std::move(iniFile)), programFolder_(std::move(programFolder)) {}

CServiceHost::~CServiceHost() { StopAllServices(); }

CServiceRecord* CServiceHost::FindService(std::string_view path) const {
    for (const auto& record : services_) {
        if (SameServicePath(record->GetPath(), std::string(path))) return record.get();
    }
    return nullptr;
}

std::unique_ptr<CServiceRecord> CServiceHost::LoadNew(const std::string& path) {
    auto record = std::make_unique<CServiceRecord>(path, programFolder_);
    record->Load();  // throws; the record (and its library) goes with the unwinding
    return record;
}

void CServiceHost::StartServicesFromIni() {
    ReapEndedServiceProcesses();
    // Every record starts unmarked; only those found in the list below are marked again.
    for (auto& record : services_) record->inIni = false;

    support::CIniListValue list("Service", "Service", iniFile_, "");
    list.Read(support::CIniListValue::kListBufferSize);
    const int count = list.GetCount();
    for (int i = 0; i < count; ++i) {
        const std::string item = list.GetItem(i);
        if (CServiceRecord* loaded = FindService(item)) {
            loaded->inIni = true;
            continue;
        }
        support::LogPrintfAsync('S', "Starting service %d [%s]", i, item.c_str());
        // A service that fails to load is logged and skipped, so the rest of the list still
        // starts. It is tried again on the next call.
        try {
            std::unique_ptr<CServiceRecord> record = LoadNew(item);
            record->inIni = true;
            services_.push_back(std::move(record));
        } catch (const support::MsgError& error) {
            support::LogPrintfAsync('*', "Could not start service [%s] -> %s", item.c_str(), error.c_str());
        }
    }

    // Pointers are collected first because StopAndRemove erases from services_, which would break
    // a loop running over it.
    std::vector<CServiceRecord*> removed;
    for (auto& record : services_) {
        if (!record->inIni) removed.push_back(record.get());
    }
    // A service taken off the list is unloaded, so that adding it again
    // starts it with fresh state.
    for (CServiceRecord* record : removed) StopAndRemove(record, true);
}

void CServiceHost::AddService(const std::string& path) {
    if (FindService(path)) throw support::MsgError("f[Create Service] t[Service already loaded]");
    services_.push_back(LoadNew(path));
}

void CServiceHost::StopAndRemove(CServiceRecord* record, bool freeLibrary) {
    record->Stop(freeLibrary);
    std::erase_if(services_, [record](const auto& r) { return r.get() == record; });
}

void CServiceHost::StopAllServices() {
    while (!services_.empty()) StopAndRemove(services_.front().get(), false);
    ReapEndedServiceProcesses();
}

}  // namespace engine
