#pragma once
// One loaded service: a plug-in library running inside the engine, or a
// ".svr" program running as a child process.

#include <memory>
#include <string>

#include "engine/services/service_exports.h"
#include "engine/services/service_process.h"
#include "platform/dynlib/dynamic_library.h"

namespace engine {

class CServiceRecord {
public:
    // path: as configured (compared without regard to case); bare names and
    // relative paths resolve against programFolder.
    CServiceRecord(std::string path, std::string programFolder);
    ~CServiceRecord();
    CServiceRecord(const CServiceRecord&) = delete;
    CServiceRecord& operator=(const CServiceRecord&) = delete;

    // Loads and starts the service; throws support::MsgError with the
    // system's "f[Create Service] ..." text when it cannot.
    void Load();

    // Stops the service (StopService, or the stop message followed by "quit"
    // and up to 3000 ms for the program to end), then settles 100 ms. With
    // freeLibrary the plug-in's library is unloaded when the record goes;
    // otherwise it stays mapped for the rest of the process.
    void Stop(bool freeLibrary);

    bool HasProperties() const;
    // Library: the Properties export's result (0 when absent). Program: sends
    // the properties message and returns 0.
    int ShowProperties();
    // The plug-in's GetServiceName, otherwise the configured path.
    std::string GetName() const;
    const std::string& GetPath() const { return path_; }
    // "RUNNING PID[n]" / "STOPED PID[n]" for a program, the library's handle
    // as "%8.8X" for a plug-in.
    std::string GetStatusText();

    bool IsProcessMode() const { return processMode_; }
    // The program's process id (0 for plug-ins).
    int ProcessId() const;

    // Used while synchronising with the INI list.
    bool inIni = false;

private:
    void LoadLibraryExports(const std::string& resolved);
    void CheckProgramExports(const std::string& resolved);
    void ClearExports();

    std::string path_;
    std::string programFolder_;
    bool processMode_ = false;
    std::unique_ptr<platform::DynamicLibrary> library_;
    ExecuteServiceFn execute_ = nullptr;
    StopServiceFn stop_ = nullptr;
    GetServiceNameFn name_ = nullptr;
    PropertiesFn properties_ = nullptr;
    std::unique_ptr<CServiceProcess> process_;
};

// Case-insensitive comparison of configured service paths.
bool SameServicePath(const std::string& a, const std::string& b);

}  // namespace engine
