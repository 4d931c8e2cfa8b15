// The tank's properties: name, maximum, reorder and stop volumes, colours and
// warning sounds, and the stock through "Add or remove volume". It opens with
// the tank login: full access edits everything, manager access only the stock
// and the sounds, no access shows the tank without OK. Before the tank's
// values were read from its source there are none to edit: only the colours
// and the sounds can change.
#pragma once

#include <QDialog>

#include "controls/Levlo/tank_edit.h"
#include "controls/Levlo/tank_login_dlg.h"
#include "controls/Levlo/tank_options.h"
#include "controls/Levlo/tank_values.h"
#include "controls/framework/dialog_controls.h"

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

    // The tank as the dialog shows it when it opens; its stock follows "Add
    // or remove volume".
    TankValues tank;
    TankOptions options;
    // After OK: what the user changed (nothing before the values were read).
    TankEdit edit;
    // Set by the control: whether `tank` came from the tank's source, and
    // whether it goes to a printer module's record, whose eight digits and
    // Windows-1252 name OK checks before it takes the values.
    bool valuesRead = true;
    bool printerRecord = false;

private:
    template <class W>
    W* Named(W* widget, int id);
    QWidget* Control(int id) const;
    // The four volumes and the name the record can keep; else the first that
    // it cannot is named in a box, and focused.
    bool RecordFits(const TankValues& edited);
    // The fields whose text differs from the one they were filled with, and
    // the stock's change since the dialog opened.
    TankEdit EditMade() const;

    controls::DialogControls controls_;
    TankAccess access_;
    QLineEdit* name_;
    QLineEdit* maximum_;
    QPushButton* stock_;
    QLineEdit* reorder_;
    QLineEdit* stop_;
    QCheckBox* reorderSound_;
    QCheckBox* stopSound_;
    // As the dialog opened: the texts the fields were filled with, and the stock.
    QString filledName_, filledMaximum_, filledReorder_, filledStop_;
    double openedStock_ = 0;
};

}  // namespace levlo
