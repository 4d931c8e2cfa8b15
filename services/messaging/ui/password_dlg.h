// The password dialog that guards the settings dialog when [System] Password
// is set. OK (1013) checks the entry and opens the settings on a match;
// Enter closes it unchecked.
#pragma once

#include <functional>
#include <string>

#include <QDialog>

class QLineEdit;

namespace notifex {

class CpasswordDlg : public QDialog {
public:
    CpasswordDlg(std::string iniPath, std::function<void()> openSettings, QWidget* parent = nullptr);

    void OnOK();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::string iniPath_;
    std::function<void()> openSettings_;
    QLineEdit* entry_;
};

}  // namespace notifex
