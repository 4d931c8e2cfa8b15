/*
 * Opens the settings dialog for the main window's Properties command, going through a password
 * dialog when the INI file's system password entry is non-empty. QPointer fields track each open
 * dialog, so a repeated command raises the existing one. The password dialog gets a callback that
 * opens the settings.
 */
#include "services/messaging/ui/settings_launcher.h"

#include "services/messaging/settings_file.h"
#include "services/messaging/settings_keys.h"
#include "services/messaging/ui/password_dlg.h"
#include "services/messaging/ui/properties_dlg.h"

namespace notifex {

namespace {

void OpenWindowModal(QDialog* dialog) {
    // Deletion on close nulls the QPointer, so the next command builds a new dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

}  // namespace

CSettingsLauncher::CSettingsLauncher(QWidget* mainWindow, std::string iniPath, RunOnWorker runOnWorker)
    : mainWindow_(mainWindow), iniPath_(std::move(iniPath)), runOnWorker_(std::move(runOnWorker)) {}

CpropertiesDlg* CSettingsLauncher::SettingsDialog() const { return settings_; }

CpasswordDlg* CSettingsLauncher::PasswordDialog() const { return password_; }

void CSettingsLauncher::OnProperties() {
    if (settings_) {
        settings_->raise();
        settings_->activateWindow();
        return;
    }
    SettingsFile settings(iniPath_);
    // The INI file is read on every command, so a password saved meanwhile applies to the next
    // open.
    if (settings.ReadString(keys::kSystem, keys::kPassword).empty()) {
        OpenSettings();
        return;
    }
    if (password_) {
        password_->raise();
        return;
    }
    password_ = new CpasswordDlg(iniPath_, [this] { OpenSettings(); }, mainWindow_);
    password_->setWindowFlag(Qt::Dialog);
    OpenWindowModal(password_);
}

void CSettingsLauncher::OpenSettings() {
    if (settings_) {
        settings_->raise();
        return;
    }
    settings_ = new CpropertiesDlg(iniPath_, runOnWorker_, mainWindow_);
    settings_->setWindowFlag(Qt::Dialog);
    OpenWindowModal(settings_);
}

}  // namespace notifex
