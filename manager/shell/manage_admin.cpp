/*
 * Builds and runs the dialog that sets the level-2 password in the INI file. The constructor lays
 * out the label, the box and the OK and Cancel buttons, translates the form, and shows a fixed
 * placeholder when a password is already stored. An edit flag, set only by the user's typing,
 * decides in OnOk whether anything is written. Cancel closes the dialog without touching the file.
 */
#include "manager/shell/manage_admin.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "manager/shell/form_support.h"
#include "manager/shell/ini_values.h"
#include "manager/shell/manage_password.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/translate_form.h"

namespace manager {
namespace {

// What the box shows for a stored password: always the same, whatever is stored.
constexpr const char* kStoredPlaceholder = "********";

}  // namespace

CManageAdmin::CManageAdmin(const CManagerContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setObjectName("ManageAdmin");
    setWindowTitle("Password");
    setProperty(kTextIdProperty, 6000);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // With this attribute Qt deletes the dialog when it closes. It must therefore be created with
    // new, and no one may use it after it closes.
    setAttribute(Qt::WA_DeleteOnClose);

    password_ = MakePasswordBox(this);
    auto* label = WithTextId(new QLabel("Password:", this), 1103);
    label->setObjectName("lblPassword");
    label->setBuddy(password_);
    okButton_ = MakeOkButton(this);
    cancelButton_ = MakeCancelButton(this);
    setTabOrder(password_, okButton_);
    setTabOrder(okButton_, cancelButton_);

    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(password_, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    resize(TwipsToPixels(4200, this), TwipsToPixels(1300, this));

    SetFormIcon(context_, *this);
    // Translation runs before the placeholder is filled in, so only the captions are translated
    // and the box's content is not.
    TranslateForm(context_, *this);
    // Any non-empty stored value, whether a hash or the old form, gets the same eight characters.
    // The selection lets the first keystroke replace them.
    if (!ReadIniValue("DBManager", "ManagePassword", context_.IniPath()).empty()) {
        password_->setText(kStoredPlaceholder);
        password_->selectAll();
    }
    password_->setFocus(Qt::OtherFocusReason);
    // textEdited fires only for the user's edits and not for the setText above. The placeholder
    // alone therefore never counts as an edit.
    connect(password_, &QLineEdit::textEdited, this, [this] { edited_ = true; });
    connect(okButton_, &QPushButton::clicked, this, &CManageAdmin::OnOk);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void CManageAdmin::OnOk() {
    // A failed write has shown its box; the dialog closes all the same and the old value
    // stays in the file.
    if (edited_) {
        // An emptied box gives "" through StoredManagePassword, which clears the stored password.
        WriteIniValue("DBManager", "ManagePassword",
                      StoredManagePassword(password_->text().toStdString()), context_.IniPath());
    }
    accept();
}

}  // namespace manager
