// The tank's properties: name, maximum, reorder and stop volumes, colours and
// warning sounds, and the stock through "Add or remove volume". It opens with
// the tank login: full access edits everything, manager access only the stock
// and the sounds, no access shows the tank without OK.
#pragma once

#include <QDialog>

#include "controls/Levlo/tank_login_dlg.h"
#include "controls/Levlo/tank_options.h"
#include "controls/Levlo/tank_values.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace levlo {

class CTankPropertiesDlg : public QDialog {
public:
    explicit CTankPropertiesDlg(QWidget* parent);

    // IDOK (the fields hold what the user set) or IDCANCEL.
    int DoModal();
    // The caption, the login (its result decides what can be changed) and
    // the fields shown. Tests call it and drive the shown dialog themselves.
    void OnInitDialog();
    TankAccess Access() const { return access_; }
    void OnOK();
    void OnFluidColour();
    void OnBackColour();
    void OnCurrentVolume();

    TankValues tank;
    TankOptions options;

private:
    QWidget* Control(int id) const;

    TankAccess access_;
    QLineEdit* name_;
    QLineEdit* maximum_;
    QPushButton* stock_;
    QLineEdit* reorder_;
    QLineEdit* stop_;
    QCheckBox* reorderSound_;
    QCheckBox* stopSound_;
};

}  // namespace levlo
