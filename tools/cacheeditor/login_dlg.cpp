/*
 * Builds the password dialog and keeps the typed text apart from the widget: accept copies the
 * edit's text into password_ and empties the edit, so after OK the text lives only in the kept
 * string until ClearPassword or the destructor overwrites it.
 */
#include "tools/cacheeditor/login_dlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ulxgui {

CLoginDlg::CLoginDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Login..."));
    edit_ = new QLineEdit(this);
    edit_->setObjectName(QStringLiteral("id207"));
    edit_->setEchoMode(QLineEdit::Password);
    auto* hint =
        new QLabel(QStringLiteral("Type the password.\nPress [Esc] to enter view mode."), this);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("id1"));
    ok->setDefault(true);
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("id2"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CLoginDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CLoginDlg::reject);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Password:"), edit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint);
    layout->addWidget(buttons);
}

CLoginDlg::~CLoginDlg() {
    // edit_ still exists here, since Qt deletes child widgets only in the QObject destructor that
    // runs after this body.
    ClearPassword();
}

void CLoginDlg::ClearPassword() {
    // The characters are zeroed first because clear keeps the buffer and would leave the old bytes
    // in memory.
    std::fill(password_.begin(), password_.end(), '\0');
    password_.clear();
    edit_->clear();
}

void CLoginDlg::accept() {
    password_ = edit_->text().toStdString();
    edit_->clear();
    QDialog::accept();
}

void CLoginDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Focus is set after the base handling, on every show.
    edit_->setFocus();
}

}  // namespace ulxgui
