#pragma once
// The password administration: sets the level-2 password [DBManager] ManagePassword.
//
// A stored hash cannot be shown, and the password itself must not be: with a password
// stored, the box starts with a fixed masked placeholder (neither the password nor its
// length), selected so that typing replaces it and Delete empties it. OK writes the hash
// of a typed text, "" for an emptied box, and nothing for an untouched one.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace manager {

class CManagerContext;

class CManageAdmin : public QDialog {
public:
    CManageAdmin(const CManagerContext& context, QWidget* parent = nullptr);

    QLineEdit* PasswordBox() const { return password_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

private:
    void OnOk();

    const CManagerContext& context_;
    bool edited_ = false;
    QLineEdit* password_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};

}  // namespace manager
