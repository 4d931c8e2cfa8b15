// One operator of the printer module: employee number, PIN, name and the
// group letters A to H (All, None, or each letter on its own).
#pragma once

#include <QDialog>
#include <array>
#include <cstdint>
#include <string>

#include "controls/QA410/user_table.h"

class QLineEdit;
class QPushButton;

namespace qa {

class CUserEditDlg : public QDialog {
public:
    CUserEditDlg(QWidget* parent, const std::string& caption);

    // The user shown at opening, and after OK the one typed (PIN and name
    // in the module's bytes).
    UserEntry user;

    int DoModal();
    void OnInitDialog();
    void OnOK();

    uint8_t Groups() const { return groups_; }

private:
    void SetGroups(uint8_t mask);

    QLineEdit* employee_;
    QLineEdit* pin_;
    QLineEdit* name_;
    QPushButton* all_;
    QPushButton* none_;
    std::array<QPushButton*, 8> letters_{};
    uint8_t groups_ = 0;
};

}  // namespace qa
