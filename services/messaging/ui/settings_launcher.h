// The main window's "Properties" command: the settings dialog, behind the
// password dialog when [System] Password is set. One settings dialog at a
// time: a second command raises it. Both are window-modal to the main window
// and deleted when they close.
#pragma once

#include <string>

#include <QPointer>

#include "services/messaging/ui/worker_link.h"

class QWidget;

namespace notifex {

class CpropertiesDlg;
class CpasswordDlg;

class CSettingsLauncher {
public:
    CSettingsLauncher(QWidget* mainWindow, std::string iniPath, RunOnWorker runOnWorker);

    void OnProperties();
    CpropertiesDlg* SettingsDialog() const;
    CpasswordDlg* PasswordDialog() const;

private:
    void OpenSettings();

    QWidget* mainWindow_;
    std::string iniPath_;
    RunOnWorker runOnWorker_;
    QPointer<CpropertiesDlg> settings_;
    QPointer<CpasswordDlg> password_;
};

}  // namespace notifex
