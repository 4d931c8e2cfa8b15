// The four entry points the engine binds by name, on its main thread (the
// GUI thread). Loading the library starts nothing; ExecuteService builds one
// service object holding all state, so a service added again starts afresh.
// Nothing thrown inside crosses them.

#include <memory>
#include <string>

#include <QApplication>

#include "brand/brand.h"
#include "platform/export.h"
#include "services/messaging/backends/mail/notifex_mail.h"
#include "services/messaging/backends/probe/notifex_probe.h"
#include "services/messaging/backends/soap/notifex_soap.h"
#include "services/messaging/messaging_service.h"
#include "services/messaging/ui/main_dlg.h"
#include "services/messaging/ui/qt_main_view.h"
#include "services/messaging/ui/reminder_presenter.h"
#include "services/messaging/ui/settings_launcher.h"
#include "support/export_guard.h"
#include "support/file_version.h"
#include "support/log_writer.h"
#include "support/module_paths.h"

namespace {

// Only a QApplication has widgets; a plain QCoreApplication process runs with CNoView and no
// window.
bool HasWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// The running service: its window (when the process has widgets), the view
// the worker reports to, and the worker.
struct CNotifexInstance {
    std::unique_ptr<notifex::CSettingsLauncher> launcher;
    std::unique_ptr<notifex::CmainDlg> window;
    std::unique_ptr<notifex::IMainView> view;
    std::unique_ptr<notifex::CQtReminderPresenter> reminders;
    std::unique_ptr<notifex::CMessagingService> service;

    // Stop is requested first so duties begin nothing new. The aborts make running mail and SOAP
    // transfers give up. Detaching the reminders and the view leaves the worker's later reports to
    // the GUI without a target. The window is destroyed here, and only then is the worker joined,
    // so the join does not wait out a transfer.
    ~CNotifexInstance() {
        // An instance whose service was never built has nothing to tear down.
        if (!service) return;
        service->RequestStop();
        NotifexMailAbort(1);
        NotifexSOAPAbort(1);
        if (reminders) reminders->Detach();
        if (auto* qtView = dynamic_cast<notifex::CQtMainView*>(view.get())) qtView->Detach();
        window.reset();
        service->Stop();
    }
};

std::unique_ptr<CNotifexInstance>& Instance() {
    // A function-local static holds at most one running instance for the process.
    static std::unique_ptr<CNotifexInstance> instance;
    return instance;
}

notifex::CServiceParts DefaultParts() {
    notifex::CServiceParts parts;
    parts.iniPath = support::GetModuleIniPath();
    const char* key = BrandGetODBCKey();
    // A null brand key leaves an empty connection key.
    parts.odbcKey = key ? key : "";
    parts.mailBackend.mailIt = &mailIt;
    parts.mailBackend.setAbort = &NotifexMailAbort;
    parts.probeBackend.probeIt = [](const notifex::ProbeArguments& a) {
        // The ProbeArguments entries are passed to ProbeIt positionally, a[0] through a[17].
        return ProbeIt(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11],
                       a[12], a[13], a[14], a[15], a[16], a[17]);
    };
    parts.soapBackend.soapUpdate = &SOAP_Update;
    parts.soapBackend.setAbort = &NotifexSOAPAbort;
    return parts;
}

void LogFailure(const char* where, const char* what) {
    support::LogPrintf('*', "Service: %s -> e[%s]", where, what);
}

int Execute() {
    auto& instance = Instance();
    // A second ExecuteService while one runs builds nothing and reports success.
    if (instance) return 1;
    // A previous teardown left both aborts set to 1, and new transfers would refuse to start until
    // they are cleared.
    NotifexMailAbort(0);
    NotifexSOAPAbort(0);
    support::LogInitFromIni();
    support::LogLoaded();

    auto created = std::make_unique<CNotifexInstance>();
    if (HasWidgets()) {
        // The commands reach the worker through the instance, which outlives the window.
        CNotifexInstance* self = created.get();
        notifex::CmainDlg::Commands commands;
        commands.pauseMessaging = [self] { self->service->PostPauseMessaging(); };
        commands.startMessaging = [self] { self->service->PostStartMessaging(); };
        commands.properties = [self] { self->launcher->OnProperties(); };
        created->window = std::make_unique<notifex::CmainDlg>(std::move(commands));
        created->view = std::make_unique<notifex::CQtMainView>(created->window.get());
        // The dialogs' tests run on the worker and report back on the GUI thread.
        notifex::RunOnWorker runOnWorker = [self](notifex::WorkerJob job) {
            self->service->Post([self, job = std::move(job)] {
                notifex::GuiContinuation done = job(self->service->Context());
                if (done) self->view->PostToGui(std::move(done));
            });
        };
        created->reminders = std::make_unique<notifex::CQtReminderPresenter>(created->window.get(),
                                                                             *created->view, runOnWorker);
        // The reminder presenter gets runOnWorker before this line moves it into the launcher; the
        // order of the two is required.
        created->launcher = std::make_unique<notifex::CSettingsLauncher>(
            created->window.get(), support::GetModuleIniPath(), std::move(runOnWorker));
    } else {
        created->view = std::make_unique<notifex::CNoView>();
    }
    notifex::CServiceParts parts = DefaultParts();
    parts.reminders = created->reminders.get();
    parts.minuteMs = notifex::ServiceMinuteMsFromEnvironment();
    if (parts.minuteMs != notifex::kMinuteMs) {
        support::LogPrintf('.', "Service: A minute of the service lasts %lld ms (test time divisor)",
                           static_cast<long long>(parts.minuteMs));
    }
    created->service = std::make_unique<notifex::CMessagingService>(std::move(parts), *created->view);
    // On a failed start, created is destroyed through the same teardown and instance stays empty,
    // so a later ExecuteService can try again.
    if (!created->service->Start()) return 0;
    if (created->window) created->window->show();
    instance = std::move(created);
    return 1;
}

}  // namespace

VANTOR_EXPORT int ExecuteService() {
    // When Execute fails, the failure is logged, any partly stored instance is reset and 0 is
    // returned.
    return support::GuardExport(&Execute, [](const char* what) {
        LogFailure("ExecuteService", what);
        Instance().reset();
        return 0;
    });
}

VANTOR_EXPORT void StopService() {
    support::GuardExport(
        [] {
            auto& instance = Instance();
            if (!instance) return;
            support::LogPrintf('.', "Service: Messaging unloaded");
            // Resetting runs CNotifexInstance's teardown, which joins the worker before the log is
            // flushed.
            instance.reset();
            support::LogFlushAsync();
        },
        [](const char* what) { LogFailure("StopService", what); });
}

VANTOR_EXPORT const char* GetServiceName() {
    return support::ServiceNameText(BrandGetProductGroupName(), "Messaging Service");
}

// The call returns 0 whether or not a window could be shown.
VANTOR_EXPORT int Properties() {
    support::GuardExport(
        [] {
            auto& instance = Instance();
            if (!instance || !instance->window) {
                LogFailure("Properties", "No user interface in this process");
                return;
            }
            instance->window->show();
            instance->window->raise();
            instance->window->activateWindow();
        },
        [](const char* what) { LogFailure("Properties", what); });
    return 0;
}
