#pragma once
// The login dialog the start-up shows when a password is set: the entry is checked
// against ManagePassword (level 2) first, then Password (level 1); a wrong entry is
// refused with a message and may be tried again without limit.

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace manager {

class CManagerContext;

class CFrmLogin : public QDialog {
public:
    // Loads the dialog: icon, texts, the logged-in user's name.
    CFrmLogin(CManagerContext& context, QWidget* parent = nullptr);

    // True after a successful login; false after Cancel, Esc or the close box.
    bool OK() const { return ok_; }

    QLineEdit* UserName() const { return userName_; }
    QLineEdit* PasswordBox() const { return password_; }
    QPushButton* OkButton() const { return okButton_; }
    QPushButton* CancelButton() const { return cancelButton_; }

private:
    void OnOk();

    CManagerContext& context_;
    bool ok_ = false;
    QLineEdit* userName_;
    QLineEdit* password_;
    QPushButton* okButton_;
    QPushButton* cancelButton_;
};

// The name of the user logged in to this session, "" when there is none.
std::string LoggedInUserName();

}  // namespace manager
