#include "engine/app/engine_app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <clocale>
#include <cstdio>
#include <cstdlib>

#include "brand/brand.h"
#include "engine/app/broadcast_socket.h"
#include "engine/app/engine_environment.h"
#include "engine/app/language_source.h"
#include "engine/app/stop_signal.h"
#include "engine/app/wait_dialog.h"
#include "engine/link/bus_port.h"
#include "platform/com/rpc_file_limit.h"
#include "platform/com/rpc_settings.h"
#include "platform/fs/group_file.h"
#include "platform/ini/ini.h"
#include "platform/sync/exception_report.h"
#include "platform/sync/named_mutex.h"
#include "platform/sync/thread.h"
#include "platform/time/clock.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/qt_message_box.h"
#include "support/file_version.h"
#include "support/log_writer.h"

namespace engine {
namespace {

constexpr int kWaitDialogSteps = 39;
constexpr int64_t kMainWindowDelayMs = 100;

int GetIniNumber(const char* section, const char* key, const char* def, const std::string& ini) {
    return std::atoi(platform::Ini::GetString(section, key, def, ini).c_str());
}

}  // namespace

void UseModuleStatusEngine(EngineRunHooks& hooks) {
    hooks.startModuleStatusEngine = [](CEngineApp& app) {
        if (CBusPort* port = app.CurrentPort()) app.StatusEngine().Start(*port, app.IniFile());
    };
    hooks.stopModuleStatusEngine = [](CEngineApp& app) { app.StatusEngine().Stop(); };
    hooks.forgetAllModules = [](CEngineApp& app) { app.StatusEngine().ForgetAllModules(); };
}

void InstallEngineMessageBoxHook() {
    platform::InstallQtMessageBoxHooks();
}

CEngineApp::CEngineApp(std::vector<std::string> arguments, EngineRunHooks hooks)
    : arguments_(std::move(arguments)), hooks_(std::move(hooks)) {
    hidden_ = CommandLineHasHidden(std::vector<std::string>(arguments_.begin() + (arguments_.empty() ? 0 : 1),
                                                            arguments_.end()));
}

CEngineApp::~CEngineApp() {
    // No report may go to a closed (or reused) descriptor.
    if (reportFd_.Valid()) platform::SetExceptionReportLogFd(-1);
}

void CEngineApp::OpenLog() {
    const std::string fileName = platform::Ini::GetString("Log", "FileName", "engine.log", iniFile_, 256);
    const unsigned maxLines =
        static_cast<unsigned>(std::atoi(platform::Ini::GetString("Log", "MaxLines", "100", iniFile_, 32).c_str()));
    const std::string flags = platform::Ini::GetString("Log", "Flags", "", iniFile_, 256);
    support::SetLogParams(fileName, maxLines, flags);
    support::InstallPlatformLogHook();
    // The log is cut in place, so one append descriptor stays valid for the
    // life of the engine. A fault in any thread reports there and on stderr.
    // Made here, before its first line, it is made as the log writer makes a
    // log: the group (the desktop users reading it) writes it whatever the umask.
    reportFd_.Reset(platform::OpenGroupFile(fileName, O_WRONLY | O_APPEND | O_CLOEXEC));
    platform::InstallExceptionReport(reportFd_.Get());
    support::LogLoaded();
}

void CEngineApp::LogSettings() {
    const std::string language = platform::Ini::GetString("Language", "PreferedLanguage", "English", iniFile_);
    support::LogPrintf('.', "Language is set to [%s]", language.c_str());
    const std::string silent = platform::Ini::GetString("Warning", "SilentTime", "0", iniFile_);
    support::LogPrintf('.', "Auto warning time is set to [%s]", silent.c_str());
    const std::string sound = platform::Ini::GetString("Warning", "Sound", "0", iniFile_);
    support::LogPrintf('.', "Auto warning sound is set to [%s]", sound.c_str());
}

void CEngineApp::LoadRemoteAccess() {
    // The caps are fitted to the open-file limit: a flood of connects must not
    // take the descriptors the engine needs for its log, database and port.
    std::vector<std::string> badValues;
    const platform::RpcSettings loaded = platform::LoadRpcSettings(iniFile_, &badValues);
    for (const std::string& line : badValues) support::LogPrintf('*', "%s", line.c_str());
    const platform::RpcSettings settings = platform::FitRpcToFileLimit(loaded);
    platform::SetRpcSettings(settings);
    support::LogPrintf('.', "Remote access is set to [%s] port[%u]", settings.remoteAccess ? "on" : "off",
                       unsigned{settings.remotePort});
}

void CEngineApp::LoadLanguageTexts(CWaitDlg* progress, bool useDefaults) {
    CLanguageFile file(folder_ + "/lang.lan");
    EngineTextParameters parameters;
    parameters.engineName = BrandGetEngineName();
    parameters.version = support::GetFileVersionString(nullptr);
    const std::string language = platform::Ini::GetString("Language", "PreferedLanguage", "English", iniFile_);
    texts_.Load(file, language, parameters, useDefaults, [progress](EngineText text, const std::string& value) {
        if (!progress) return;
        if (text == EngineText::MainWindowName) progress->setWindowTitle(QString::fromStdString(value + "."));
        progress->Step();
    });
}

int CEngineApp::Run() {
    // The threads the engine starts hold their own; this one is the main thread's.
    platform::ExceptionReportThreadScope reportStack;
    // The report's name only: the kernel's name of the main thread is the
    // process's own.
    platform::SetCurrentThreadReportName("Main Thread");
    platform::NamedMutex instance("MonitoringEngine");
    if (!instance.TryLock()) {
        platform::MessageBox("Engine is already running", "Engine", platform::MB_OK);
        return kExitRefused;
    }
    int exitStatus = kExitNormal;
    {
        CWaitDlg progress(kWaitDialogSteps);
        folder_ = ProgramFolder();
        if (::chdir(folder_.c_str()) != 0) std::perror(folder_.c_str());
        SetEngineEnvironment(folder_);
        iniFile_ = BrandGetINIFileName();
        OpenLog();
        LogSettings();
        // The process keeps the ordinary scheduling class: only the bus and
        // COM server threads raise themselves where the system permits.
        LoadLanguageTexts(&progress, false);
        InstallStopSignalHandlers();
        services_ = std::make_unique<CServiceHost>(iniFile_, folder_);

        for (;;) {
            const int code = RunEngine(&progress);
            if (code == RUN_SUSPEND) {
                support::LogWrite('*', "APM SUSPEND Detected -- suspending Engine");
                break;
            }
            if (code != RUN_RECONFIGURE) break;
            if (hooks_.showPropertiesDialog && !StopRequested()) {
                if (hooks_.showPropertiesDialog()) continue;
                exitStatus = kExitReconfigure;
                break;
            }
            support::LogPrintf('*', "RunEngine %s t[No properties dialog to correct it; the engine ends]",
                               lastRunFailure_.c_str());
            exitStatus = kExitReconfigure;
            break;
        }
        support::LogUnloaded();
    }
    instance.Unlock();
    return exitStatus;
}

int CEngineApp::RunEngine(CWaitDlg* progress) {
    const std::string portName = platform::Ini::GetString("Net", "Port", "", iniFile_, 32);
    port_ = CreateBusPort(portName, iniFile_);
    if (!port_) {
        lastRunFailure_ = "t[Unknown port name] port[" + portName + "]";
        return RUN_RECONFIGURE;
    }
    if (!port_->Open()) {
        lastRunFailure_ = "t[The port does not open] port[" + portName + "]";
        port_.reset();
        return RUN_RECONFIGURE;
    }
    if (progress) progress->Step();
    LoadRemoteAccess();
    comServer_.Start(*port_, ReadComServerSettings(iniFile_));
    const engineclient::ModuleWaitSetting wait = engineclient::ReadModuleWait(iniFile_);
    if (!wait.rejectedBecause.empty()) {
        support::LogPrintf('*', "Net: ModuleWait[%s] %s -> %d[ms] used", wait.text.c_str(),
                           wait.rejectedBecause.c_str(), wait.ms);
    }
    support::LogPrintf('.', "Net: %s", engineclient::ModuleWaitUsedText(wait).c_str());
    if (progress) progress->Step();

    const uint16_t broadcastPort =
        static_cast<uint16_t>(GetIniNumber("Net", "BroadcastPort", "991", iniFile_) & 0xFFFF);
    auto broadcast = std::make_unique<CBroadcastSocket>(texts_.Get(EngineText::MainWindowName), broadcastPort);
    std::unique_ptr<QSocketNotifier> broadcastNotifier;
    if (GetIniNumber("Net", "DisableBroadcastServer", "0", iniFile_) == 0 && broadcast->Bind()) {
        broadcastNotifier = std::make_unique<QSocketNotifier>(broadcast->Fd(), QSocketNotifier::Read);
        QObject::connect(broadcastNotifier.get(), &QSocketNotifier::activated,
                         [socket = broadcast.get()] { socket->OnReceive(); });
    }
    if (progress) progress->Step();

    const bool statusEngine = GetIniNumber("Net", "DisableModuleStatusEngine", "0", iniFile_) == 0;
    if (statusEngine && hooks_.startModuleStatusEngine) hooks_.startModuleStatusEngine(*this);
    if (progress) progress->Step();

    services_->StartServicesFromIni();
    if (progress) progress->Step();

    platform::SleepMs(kMainWindowDelayMs);
    if (progress) {
        progress->PumpMessages();
        if (progress->DefaultsRequested()) LoadLanguageTexts(nullptr, true);
        progress->hide();
    }

    const int result = hooks_.runMainWindow ? hooks_.runMainWindow(hidden_) : WaitForStop();

    // Nothing the stop joins may wait for the bus or for a client: a request
    // in flight or made from here on fails at once, and no sink is called
    // any more (a call into another process in flight fails). A sink's call
    // already running in this process is waited for, and its reply still
    // goes within the reply's own waits: a record stored in the stop is
    // acknowledged, not sent again to the next engine to be stored twice.
    port_->StopRequests();
    comServer_.StopDistribution();
    services_->StopAllServices();
    if (hooks_.stopModuleStatusEngine) hooks_.stopModuleStatusEngine(*this);
    comServer_.Stop();
    port_->Close();
    broadcastNotifier.reset();
    broadcast.reset();
    port_.reset();
    return result;
}

int CEngineApp::WaitForStop() {
    if (StopRequested()) return RUN_STOP;
    QEventLoop loop;
    QSocketNotifier stop(StopSignalFd(), QSocketNotifier::Read);
    QObject::connect(&stop, &QSocketNotifier::activated, &loop, [&loop] { loop.exit(RUN_STOP); });
    return loop.exec();
}

}  // namespace engine
