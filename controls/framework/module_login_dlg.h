// The login that guards a control's settings: the password of the system INI
// file ([password] password). Never shown when that is empty. A refused login
// ends with IDOK and Accepted() false; [Esc] ends with IDCANCEL.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <string_view>

#include "controls/framework/framework_dialogs.h"

class QLineEdit;

namespace controls {

// Compares a typed password with the stored one. A hashed stored value is
// checked with the typed text and with its ASCII lower case (a hash made of
// either form); a clear one is compared ASCII case-insensitively on at most
// `compareChars` characters of each.
bool PasswordMatches(std::string_view stored, std::string_view typed, size_t compareChars);

// The login's layout, which a library that checks passwords of its own shares:
// 171 x 64 dialog units, password edit 207 (returned), the login's text, OK (1,
// runs `onOk`) and Cancel (2, rejects).
QLineEdit* LayOutLoginDialog(QDialog& dialog, const LoginSpec& spec, std::function<void()> onOk);

class CModuleLoginDlg : public QDialog {
public:
    explicit CModuleLoginDlg(QWidget* parent, const LoginSpec& spec = {});

    // IDOK or IDCANCEL; without a stored password IDOK at once, accepted.
    int DoModal();
    bool Accepted() const { return accepted_; }

    // The dialog's opening: false (accepted, nothing to ask) when no password
    // is stored. Tests call it and drive the shown dialog themselves.
    bool OnInitDialog();
    void OnOK();

private:
    std::string StoredPassword() const;

    LoginSpec spec_;
    QLineEdit* edit_;
    bool accepted_ = false;
};

// Runs the login as every guarded command does: true when accepted; a refused
// password shows "PasswordError !" (caption "Error"), [Esc] nothing.
bool LoginForSettings(QWidget* parent, const LoginSpec& spec = {});

}  // namespace controls
