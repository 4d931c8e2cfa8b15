#pragma once
// The engine's service plug-ins: the list in the system INI file ([Service]
// Service, ';'-separated), loading and refusing, stopping, and the services
// added by the properties dialog. Everything here runs on the engine's main
// thread.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/services/service_record.h"

namespace engine {

class CServiceHost {
public:
    // iniFile: the system INI file; programFolder: where bare service names
    // are found.
    CServiceHost(std::string iniFile, std::string programFolder);
    // Stops what is still loaded, as StopAllServices does.
    ~CServiceHost();
    CServiceHost(const CServiceHost&) = delete;
    CServiceHost& operator=(const CServiceHost&) = delete;

    // Loads every listed service that is not loaded yet (logging 'S'
    // "Starting service %d [%s]", and '*' "Could not start service [%s] -> %s"
    // on failure) and stops and unloads every loaded one no longer listed.
    void StartServicesFromIni();

    // Loads one more service; throws support::MsgError with the system's text
    // ("f[Create Service] t[Service already loaded]" and the load failures).
    void AddService(const std::string& path);
    // Stops and unloads one loaded service now (the properties dialog's Delete).
    void RemoveService(CServiceRecord* record) { StopAndRemove(record, true); }

    // Stops the services in the order they were loaded, at the end of a run.
    // Their libraries stay mapped: code of theirs may still be referenced by
    // handlers that run at process exit.
    void StopAllServices();

    CServiceRecord* FindService(std::string_view path) const;
    const std::vector<std::unique_ptr<CServiceRecord>>& Services() const { return services_; }

    const std::string& IniFile() const { return iniFile_; }

private:
    void StopAndRemove(CServiceRecord* record, bool freeLibrary);
    std::unique_ptr<CServiceRecord> LoadNew(const std::string& path);

    std::string iniFile_;
    std::string programFolder_;
    std::vector<std::unique_ptr<CServiceRecord>> services_;
};

}  // namespace engine
