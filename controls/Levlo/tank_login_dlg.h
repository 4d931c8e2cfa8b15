// The tank control's own login: the controls' password ([password] password
// of the system INI file) gives full access, the database manager's
// ([DBManager] password) manager access. Each is compared whole and exactly
// (a hashed one through its check); an empty stored password opens its level
// to an empty entry, and with both empty nothing is asked.
#pragma once

#include <QDialog>
#include <string_view>

class QLineEdit;

namespace levlo {

struct TankAccess {
    bool full = false;
    bool manager = false;
};

TankAccess TankLoginAccess(std::string_view controlsPassword, std::string_view managerPassword,
                           std::string_view typed);

class CTankLoginDlg : public QDialog {
public:
    explicit CTankLoginDlg(QWidget* parent);

    // IDOK (the access is decided) or IDCANCEL (none); IDOK at once with both
    // kinds of access when no password is stored.
    int DoModal();
    TankAccess Access() const { return access_; }

    // False (both kinds of access, nothing to ask) when no password is
    // stored. Tests call it and drive the shown dialog themselves.
    bool OnInitDialog();
    void OnOK();

private:
    QLineEdit* edit_;
    TankAccess access_;
};

}  // namespace levlo
