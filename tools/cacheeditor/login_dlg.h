#pragma once
// The administrator's login: one hidden password edit (207) that has the
// focus when the dialog opens. OK keeps the typed text for the caller, who
// clears it once it has been checked; Cancel and Esc keep none.

#include <QDialog>
#include <string>

class QLineEdit;

namespace ulxgui {

class CLoginDlg : public QDialog {
public:
    explicit CLoginDlg(QWidget* parent = nullptr);
    ~CLoginDlg() override;

    // The typed password, empty unless the dialog was left with OK.
    const std::string& Password() const { return password_; }
    // Overwrites the kept text.
    void ClearPassword();
    QLineEdit* Edit() const { return edit_; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* edit_ = nullptr;
    std::string password_;
};

}  // namespace ulxgui
