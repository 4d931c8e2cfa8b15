// The new PIN code of an internal user of a reel host.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

namespace hose {

class CAddPinDlg : public QDialog {
public:
    explicit CAddPinDlg(QWidget* parent = nullptr);

    // Taken from edit 1001 when OK is pressed.
    std::string pin;

    // IDOK or IDCANCEL.
    int DoModal();
    void reject() override;  // [Esc] is Cancel

private:
    void OnOK();

    QLineEdit* edit_;
};

}  // namespace hose
