/*
 * Runs the login dialog. LoggedInUserName gets the name of the effective user from the password
 * database, and the constructor puts it in the user-name box after the texts are translated. OnOk
 * reads both passwords again from the INI file and lets LoginLevel rank the entry. On success it
 * stores the level in the context, sets ok_ and accepts the dialog. On failure it shows a message
 * and selects the password so it can be typed again. The user name takes no part in the check.
 */
#include "manager/shell/frm_login.h"

#include <pwd.h>
#include <unistd.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <vector>

#include "manager/shell/error_box.h"
#include "manager/shell/form_support.h"
#include "manager/shell/ini_values.h"
#include "manager/shell/language_texts.h"
#include "manager/shell/manage_password.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/translate_form.h"

namespace manager {

std::string LoggedInUserName() {
    constexpr size_t kNameBuffer = 255;
    // Scratch space that getpwuid_r needs for the entry's strings. If it is too small the call
    // fails and the result is "".
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return std::string(found->pw_name).substr(0, kNameBuffer - 1);
    // A failed lookup, no matching entry or a null name all give "".
    return {};
}

CFrmLogin::CFrmLogin(CManagerContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setObjectName("frmLogin");
    setWindowTitle("Login");
    setProperty(kTextIdProperty, 1101);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    // The password box comes first in the tab order.
    password_ = MakePasswordBox(this);
    userName_ = new QLineEdit(this);
    userName_->setObjectName("txtUserName");
    userName_->setToolTip("It is set to the logged in user.");
    auto* userLabel = WithTextId(new QLabel("User Name:", this), 1102);
    userLabel->setObjectName("lblLabels0");
    userLabel->setBuddy(userName_);
    auto* passwordLabel = WithTextId(new QLabel("Password:", this), 1103);
    passwordLabel->setObjectName("lblLabels1");
    passwordLabel->setBuddy(password_);
    okButton_ = MakeOkButton(this);
    cancelButton_ = MakeCancelButton(this);
    // The tab order runs password, OK, Cancel, then user name.
    setTabOrder(password_, okButton_);
    setTabOrder(okButton_, cancelButton_);
    setTabOrder(cancelButton_, userName_);

    auto* grid = new QGridLayout(this);
    grid->addWidget(userLabel, 0, 0);
    grid->addWidget(userName_, 0, 1);
    grid->addWidget(passwordLabel, 1, 0);
    grid->addWidget(password_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    grid->addLayout(buttons, 2, 0, 1, 2);
    resize(TwipsToPixels(3900, this), TwipsToPixels(1700, this));

    connect(okButton_, &QPushButton::clicked, this, &CFrmLogin::OnOk);
    // Cancel, Esc and the close box all end here with OK false.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    SetFormIcon(context_, *this);
    TranslateForm(context_, *this);
    // Filled after TranslateForm, so the translation cannot replace it.
    userName_->setText(QString::fromStdString(LoggedInUserName()));
    password_->setFocus(Qt::OtherFocusReason);
}

void CFrmLogin::OnOk() {
    // Read again: the file is the truth, not what was read at start.
    const std::string manage = ReadIniValue("DBManager", "ManagePassword", context_.IniPath());
    const std::string level1 = ReadIniValue("DBManager", "Password", context_.IniPath());
    // kAccessNone means the entry matched neither stored password.
    const int16_t level = LoginLevel(manage, level1, password_->text().toStdString());
    if (level != kAccessNone) {
        // The access level is stored before accept(), so it is already set when the caller reads
        // OK().
        context_.SetAccessLevel(level);
        ok_ = true;
        accept();
        return;
    }
    // The message uses language texts 901 and 900. The dialog stays open.
    ShowMessage(GetLanguageText(context_, 901), GetLanguageText(context_, 900));
    password_->setFocus(Qt::OtherFocusReason);
    // The whole entry is selected, so the next keystrokes replace it.
    password_->selectAll();
}

}  // namespace manager
