#pragma once
// The users form (ManageUsers): the operators who identify themselves at the modules with
// a PIN. The name is chosen and typed in a combo box that is not bound to the row; a
// rename is stored with the row's other edits in one transaction; every Update reads
// the table again and comes back to the stored name. The employee number and the PIN
// are checked on every change and warned about, never refused.
//
// The PIN is stored as typed, because the database service finds the operator by
// comparing the PIN keyed at a module with the stored text; the form shows it only while
// a row is added or edited, one '*' per character otherwise.

#include "manager/operations/user_checks.h"
#include "manager/shell/data/record_form.h"

class QComboBox;
class QLabel;
class QLineEdit;

namespace manager {

class CManageUsers : public CRecordForm {
public:
    CManageUsers(CManagerContext& context, QWidget* parent = nullptr);

    // False when the data could not be read (reported): the window is not to be shown.
    bool Loaded() const { return loaded_; }
    bool EditState() const { return editState_; }

    void OnAdd() override;
    void OnEdit() override;
    void OnUpdate() override;
    void SetButtons(bool browsing) override;

    void ValidateEmployeeNumber();
    void ValidatePin();

protected:
    void OnKeyTextChanged(const QString& text) override;

private:
    void ShowWarning(QLineEdit& box, QLabel& alert, const CUserWarning& warning);
    void HideAlerts();
    void SetStatusColour(const QColor& colour);
    std::string Position() const;

    QComboBox* name_;
    QLineEdit* pin_;
    QLineEdit* employeeNumber_;
    QLabel* userIdAlert_;
    QLabel* pinCodeAlert_;
    bool editState_ = false;
    bool loaded_ = false;
};

}  // namespace manager
