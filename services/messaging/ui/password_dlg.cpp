/*
 * Asks for the settings password and checks it against the value stored under [System] Password in
 * the ini file at iniPath_. On a match it closes and runs the openSettings_ callback. Each check
 * reopens the file, so a changed password counts at once.
 */
#include "services/messaging/ui/password_dlg.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ini/ini.h"
#include "platform/ui/message_box.h"
#include "services/messaging/settings_file.h"
#include "services/messaging/settings_keys.h"
#include "support/log_writer.h"

namespace notifex {

CpasswordDlg::CpasswordDlg(std::string iniPath, std::function<void()> openSettings, QWidget* parent)
    : QDialog(parent), iniPath_(std::move(iniPath)), openSettings_(std::move(openSettings)) {
    setObjectName("135");
    setWindowTitle("Password");
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Password:", this), 0, 0);
    entry_ = new QLineEdit(this);
    entry_->setObjectName("1014");
    entry_->setEchoMode(QLineEdit::Password);
    entry_->setMaxLength(99);
    grid->addWidget(entry_, 0, 1, 1, 2);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("1013");
    // Neither button becomes the default, so Return reaches keyPressEvent rather than clicking OK.
    ok->setAutoDefault(false);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("2");
    cancel->setAutoDefault(false);
    grid->addWidget(ok, 1, 1);
    grid->addWidget(cancel, 1, 2);
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CpasswordDlg::keyPressEvent(QKeyEvent* event) {
    // The dialog's own OK command: closes without a check.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CpasswordDlg::OnOK() {
    SettingsFile settings(iniPath_);
    const std::string stored = settings.ReadString(keys::kSystem, keys::kPassword);
    // The entry is cut to 99 characters, matching the field's maximum length.
    std::string entered = entry_->text().left(99).toStdString();
    const bool match = platform::CheckPassword(stored, entered);
    // Overwrites the entered characters with zeros and clears the field before the result is acted
    // on.
    entered.assign(entered.size(), '\0');
    entry_->clear();
    if (match) {
        support::LogPrintf('m', "Service: Password -> SUCCESS");
        accept();
        // The callback runs after accept(), so the settings open once this dialog has closed.
        if (openSettings_) openSettings_();
        return;
    }
    support::LogPrintf('*', "Service: Password -> FAILED");
    platform::MessageBox("Wrong Password", "Error", platform::MB_OK | platform::MB_ICONERROR);
    accept();
}

}  // namespace notifex
