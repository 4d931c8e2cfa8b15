// One fast menu entry edited: its code (two hexadecimal code values), its
// information text and its PIN.
#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

namespace pad {

class CFastMenuItemDlg : public QDialog {
public:
    explicit CFastMenuItemDlg(QWidget* parent);

    // In before DoModal, out after IDOK.
    QString code;
    QString info;
    QString pin;

    int DoModal();
    // Takes the three texts; a code the fast menu cannot hold is refused
    // with a message and the dialog stays open.
    void OnOK();

private:
    QLineEdit* code_;
    QLineEdit* info_;
    QLineEdit* pin_;
};

}  // namespace pad
