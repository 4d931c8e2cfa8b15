/*
 * Connects the engine app's run hooks to the Qt windows. runMainWindow builds a window context
 * from the app's current port, servers, tables, ini file and folder, then runs a CEngineDlg
 * modally. While it runs, a suspend watcher forwards power suspends to the window, and the hook
 * returns the window's end code. showPropertiesDialog is installed only when a display can answer
 * the dialog or the options ask for it.
 */
#include "engine/ui/engine_windows.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <memory>

#include "engine/app/engine_app.h"
#include "engine/app/stop_signal.h"
#include "engine/ui/engine_dlg.h"
#include "engine/ui/properties_dlg.h"
#include "engine/ui/suspend_watcher.h"

namespace engine {

bool ShowPropertiesBeforeRun(CEngineApp& app) {
    CPropertiesDlg dialog(app.Texts(), *app.Services(), app.IniFile(), app.Folder(),
                          CPropertiesDlg::Origin::BeforeRun);
    // Checked after the dialog is built, so a stop that was already requested returns false (no
    // OK) without showing anything.
    if (StopRequested()) return false;
    std::unique_ptr<QSocketNotifier> stop;
    if (StopSignalFd() >= 0) {
        stop = std::make_unique<QSocketNotifier>(StopSignalFd(), QSocketNotifier::Read);
        // The notifier is local to this call and is destroyed before the dialog, so the captured
        // dialog reference never outlives it.
        QObject::connect(stop.get(), &QSocketNotifier::activated, &dialog, [&dialog] { dialog.reject(); });
    }
    return dialog.exec() == QDialog::Accepted;
}

void InstallEngineWindows(CEngineApp& app, EngineWindowOptions options) {
    EngineRunHooks& hooks = app.Hooks();
    hooks.runMainWindow = [&app](bool hidden) {
        EngineWindowContext context{app.Texts(),  *app.CurrentPort(), app.ComServer(), app.ModuleTable(),
                                    *app.Services(), app.IniFile(),   app.Folder(),    {}};
        // The rescan is wrapped only when the app has the hook; otherwise it stays empty and the
        // module list clears the table itself.
        if (app.Hooks().forgetAllModules) context.forgetAllModules = [&app] { app.Hooks().forgetAllModules(app); };
        CEngineDlg window(std::move(context));
        CSuspendWatcher suspend([&window] { window.OnPowerSuspend(); });
        return window.RunModal(hidden);
    };
    // On the offscreen platform without the option the hook stays unset.
    if (options.propertiesDialogWithoutDisplay || QGuiApplication::platformName() != QLatin1String("offscreen")) {
        hooks.showPropertiesDialog = [&app] { return ShowPropertiesBeforeRun(app); };
    }
}

}  // namespace engine
