#pragma once
// The engine program: start-up, the run loop and the stop order.
//
// Start-up runs once: single instance on "MonitoringEngine", the progress
// dialog, the program folder as working folder and in the environment, the
// log, the settings, the texts. Each run then opens the bus port, starts the
// COM server, the discovery responder, the module status engine and the
// service plug-ins, waits in the main window until something ends the run,
// and stops everything in reverse.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/engine_texts.h"
#include "engine/server/com_server.h"
#include "engine/server/module_status_engine.h"
#include "engine/server/module_table.h"
#include "engine/services/service_host.h"
#include "platform/fs/unique_fd.h"

namespace engine {

class CBusPort;
class CEngineApp;
class CWaitDlg;

// Run result codes.
inline constexpr int RUN_STOP = 1;
inline constexpr int RUN_SUSPEND = 118;
inline constexpr int RUN_RECONFIGURE = 119;

// Exit statuses of the program.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitRefused = 1;  // another engine runs, or start-up failed
// The run needed the properties dialog (port name unknown or port not
// opening) and the dialog was not confirmed.
inline constexpr int kExitReconfigure = RUN_RECONFIGURE;

// The parts of a run that other parts of the engine supply. Each hook may
// be empty: that part is then not there.
struct EngineRunHooks {
    // The module status engine, filling the engine's module table
    // (CEngineApp::ModuleTable) from the current port.
    std::function<void(CEngineApp& app)> startModuleStatusEngine;
    std::function<void(CEngineApp& app)> stopModuleStatusEngine;
    // The main window's modal loop; returns the run result. Empty: the run
    // waits for SIGTERM or SIGINT and ends with RUN_STOP.
    std::function<int(bool hidden)> runMainWindow;
    // The properties dialog after RUN_RECONFIGURE; true (OK) runs again.
    // Empty: the reason is logged and the engine exits.
    std::function<bool()> showPropertiesDialog;
    // The module list's Rescan: the status engine forgets every module and
    // finds them again. Empty: the module list clears the table itself.
    std::function<void(CEngineApp& app)> forgetAllModules;
};

class CEngineApp {
public:
    CEngineApp(std::vector<std::string> arguments, EngineRunHooks hooks = {});
    ~CEngineApp();

    // The whole life of the engine; returns the exit status.
    int Run();

    int RunEngine(CWaitDlg* progress);

    const CEngineTexts& Texts() const { return texts_; }
    const std::string& IniFile() const { return iniFile_; }
    CServiceHost* Services() { return services_.get(); }
    // The current bus port (null outside a run).
    CBusPort* CurrentPort() { return port_.get(); }
    CModuleTable& ModuleTable() { return moduleTable_; }
    CComServer& ComServer() { return comServer_; }
    const std::string& Folder() const { return folder_; }
    // The windows plug themselves in before Run.
    EngineRunHooks& Hooks() { return hooks_; }
    // The module status engine (its hooks from UseModuleStatusEngine start
    // and stop it); the module list's rescan calls its ForgetAllModules.
    CModuleStatusEngine& StatusEngine() { return statusEngine_; }

private:
    void OpenLog();
    void LogSettings();
    // Who may reach the engine's class, from [Net] of the system INI file,
    // for the engine and every service in it; one line says whether other
    // PCs may and on which port (the key is never logged).
    void LoadRemoteAccess();
    void LoadLanguageTexts(CWaitDlg* progress, bool useDefaults);
    int WaitForStop();

    std::vector<std::string> arguments_;
    EngineRunHooks hooks_;
    bool hidden_ = false;
    std::string folder_;
    std::string iniFile_;
    CEngineTexts texts_;
    CModuleTable moduleTable_;
    CComServer comServer_{moduleTable_};
    CModuleStatusEngine statusEngine_{moduleTable_};
    std::unique_ptr<CServiceHost> services_;
    std::unique_ptr<CBusPort> port_;
    std::string lastRunFailure_;
    // The exception report's own descriptor of the log file, opened before
    // any thread starts (the report's handler may not open files).
    platform::UniqueFd reportFd_;
};

// Sets the status engine hooks to the application's own status engine, on the
// run's port, with the engine's system INI file.
void UseModuleStatusEngine(EngineRunHooks& hooks);

// Message boxes of a program that nobody can see (offscreen platform) go to
// standard error and take their default button; otherwise a Qt box.
void InstallEngineMessageBoxHook();

}  // namespace engine
