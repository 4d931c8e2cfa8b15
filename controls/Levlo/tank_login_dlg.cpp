/*
 * Decides the tank login from two passwords stored in the system INI file. The typed text is
 * checked against each of them separately, so one entry can grant both kinds of access. The dialog
 * is skipped when both stored passwords are empty.
 */
#include "controls/Levlo/tank_login_dlg.h"

#include <QLineEdit>
#include <string>

#include "controls/framework/control_ini.h"
#include "controls/framework/module_login_dlg.h"
#include "platform/ini/ini.h"
#include "platform/ui/message_box.h"

namespace levlo {
namespace {

// Room for a hashed value: the stored passwords are compared whole.
constexpr size_t kStoredRoom = 1024;

std::string Stored(std::string_view section) {
    return platform::Ini::GetString(section, "password", "", controls::SystemIniPath(),
                                    kStoredRoom);
}

}  // namespace

TankAccess TankLoginAccess(std::string_view controlsPassword, std::string_view managerPassword,
                           std::string_view typed) {
    return {platform::CheckPassword(controlsPassword, typed),
            platform::CheckPassword(managerPassword, typed)};
}

CTankLoginDlg::CTankLoginDlg(QWidget* parent)
    : QDialog(parent), edit_(controls::LayOutLoginDialog(*this, {}, [this] { OnOK(); })) {}

bool CTankLoginDlg::OnInitDialog() {
    // Both kinds of access are granted without showing anything; DoModal then returns IDOK without
    // calling exec.
    if (Stored("password").empty() && Stored("DBManager").empty()) {
        access_ = {true, true};
        return false;
    }
    edit_->setFocus();
    return true;
}

void CTankLoginDlg::OnOK() {
    // The stored passwords are read again at OK, not kept from the start; a cancelled dialog
    // leaves access_ at none.
    access_ = TankLoginAccess(Stored("password"), Stored("DBManager"), edit_->text().toStdString());
    done(QDialog::Accepted);
}

int CTankLoginDlg::DoModal() {
    if (!OnInitDialog()) return platform::IDOK;
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

}  // namespace levlo
