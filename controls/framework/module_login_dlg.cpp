/*
 * Builds and runs the password login that guards a control's settings. The stored password is read
 * from the system INI file at each check; when it is empty, the dialog is not shown and the login
 * counts as accepted. OK closes the dialog as Accepted whatever was typed, and the verdict of
 * PasswordMatches goes to accepted_ instead. That lets LoginForSettings tell a wrong password from
 * a cancel.
 */
#include "controls/framework/module_login_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controls/framework/control_ini.h"
#include "platform/ini/ini.h"
#include "platform/text/ascii.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace controls {
namespace {

// Room for a hashed value; a clear one is cut to the compared length after.
constexpr size_t kStoredRoom = 1024;
// The edit holds what its 128-byte buffer did.
constexpr int kTypedRoom = 127;

}  // namespace

bool PasswordMatches(std::string_view stored, std::string_view typed, size_t compareChars) {
    if (platform::IsPasswordHash(stored))
        return platform::CheckPassword(stored, typed) ||
               platform::CheckPassword(stored, platform::AsciiLower(typed));
    // Both sides are cut to compareChars first. For example, with 8, a typed "SECRET12x" matches a
    // stored "secret12".
    return platform::EqualsNoCase(stored.substr(0, compareChars), typed.substr(0, compareChars));
}

QLineEdit* LayOutLoginDialog(QDialog& dialog, const LoginSpec& spec, std::function<void()> onOk) {
    dialog.setObjectName(QString("id%1").arg(spec.resourceId));
    dialog.setWindowTitle("Login...");
    const platform::CDialogUnits du(dialog);
    dialog.setFixedSize(du.Rect(0, 0, 171, 64).size());
    auto* label = new QLabel("Password:", &dialog);
    label->setGeometry(du.Rect(7, 10, 40, 8));
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName("id207");
    edit->setEchoMode(QLineEdit::Password);
    // At most 127 characters, one less than the 128-byte buffer, leaving room for its terminator.
    edit->setMaxLength(kTypedRoom);
    edit->setGeometry(du.Rect(50, 8, 60, 12));
    auto* text = new QLabel(QString::fromStdString(spec.text), &dialog);
    text->setObjectName("text");
    text->setWordWrap(true);
    text->setGeometry(du.Rect(7, 28, 105, 30));
    auto* ok = new QPushButton("OK", &dialog);
    ok->setObjectName("id1");
    ok->setDefault(true);
    ok->setGeometry(du.Rect(114, 7, 50, 14));
    auto* cancel = new QPushButton("Cancel", &dialog);
    cancel->setObjectName("id2");
    cancel->setGeometry(du.Rect(114, 24, 50, 14));
    QObject::connect(ok, &QPushButton::clicked, &dialog, std::move(onOk));
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return edit;
}

CModuleLoginDlg::CModuleLoginDlg(QWidget* parent, const LoginSpec& spec)
    : QDialog(parent), spec_(spec), edit_(LayOutLoginDialog(*this, spec_, [this] { OnOK(); })) {}

std::string CModuleLoginDlg::StoredPassword() const {
    return platform::Ini::GetString("password", "password", "", SystemIniPath(), kStoredRoom);
}

bool CModuleLoginDlg::OnInitDialog() {
    if (StoredPassword().empty()) {
        accepted_ = true;
        return false;
    }
    edit_->setFocus();
    return true;
}

void CModuleLoginDlg::OnOK() {
    const std::string typed = edit_->text().toStdString();
    accepted_ = PasswordMatches(StoredPassword(), typed, spec_.compareChars);
    // Closes as Accepted even on a wrong password; accepted_ carries the verdict.
    done(QDialog::Accepted);
}

int CModuleLoginDlg::DoModal() {
    if (!OnInitDialog()) return platform::IDOK;
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

bool LoginForSettings(QWidget* parent, const LoginSpec& spec) {
    CModuleLoginDlg login(parent, spec);
    if (login.DoModal() != platform::IDOK) return false;
    if (login.Accepted()) return true;
    platform::MessageBox("PasswordError !", "Error", platform::MB_OK);
    return false;
}

}  // namespace controls
