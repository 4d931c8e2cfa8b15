/*
 * A modal dialog that edits one UserEntry. OnInitDialog fills the three text fields and the group
 * buttons from `user`, and OnOK writes the typed values back into `user` before accepting. groups_
 * holds the eight-bit group mask. The All, None and letter buttons all go through SetGroups, which
 * stores the mask and sets the checked state of all ten buttons to match it.
 */
#include "controls/QA410/user_edit_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controls/QA410/dialog_support.h"
#include "controls/QA410/module_text.h"
#include "platform/text/ascii.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace qa {
namespace {

// The group buttons' ids, A to H.
constexpr std::array<int, 8> kLetterIds{212, 216, 218, 220, 213, 217, 219, 221};

}  // namespace

CUserEditDlg::CUserEditDlg(QWidget* parent, const std::string& caption)
    : QDialog(parent),
      employee_(new QLineEdit(this)),
      pin_(new QLineEdit(this)),
      name_(new QLineEdit(this)),
      all_(new QPushButton("All", this)),
      none_(new QPushButton("None", this)) {
    setObjectName("id205");
    setWindowTitle(QString::fromStdString(caption));
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 221, 81).size());
    auto label = [&](const char* text, QRect where) {
        (new QLabel(text, this))->setGeometry(where);
    };
    label("Employe Number:", du.Rect(5, 9, 62, 8));
    employee_->setObjectName("id214");
    employee_->setGeometry(du.Rect(68, 7, 48, 12));
    label("Pin:", du.Rect(5, 25, 62, 8));
    pin_->setObjectName("id215");
    pin_->setGeometry(du.Rect(68, 23, 48, 12));
    label("Name (8 char):", du.Rect(5, 41, 62, 8));
    name_->setObjectName("id224");
    name_->setGeometry(du.Rect(68, 39, 48, 12));
    label("Group:", du.Rect(122, 9, 30, 8));
    all_->setObjectName("id222");
    all_->setGeometry(du.Rect(122, 19, 44, 12));
    none_->setObjectName("id223");
    none_->setGeometry(du.Rect(170, 19, 44, 12));
    for (size_t i = 0; i < letters_.size(); ++i) {
        // Letter i sits in column i % 4 and row i / 4, so A to D form the top row and E to H the
        // second. For example, F (i = 5) lands at x 145, y 49. A click flips bit i of the current
        // mask.
        letters_[i] = MakeButton(
            this, kLetterIds[i], QString(QChar('A' + static_cast<int>(i))),
            du.Rect(122 + 23 * static_cast<int>(i % 4), 35 + 14 * static_cast<int>(i / 4), 21, 12),
            [this, i] { SetGroups(static_cast<uint8_t>(groups_ ^ (1u << i))); });
        // Qt toggles a checkable button by itself on a click, and SetGroups then overwrites that
        // state with the mask.
        letters_[i]->setCheckable(true);
    }
    all_->setCheckable(true);
    none_->setCheckable(true);
    // All is checked only while the mask is 0xFF, so clicking it again keeps every letter set.
    connect(all_, &QPushButton::clicked, this, [this] { SetGroups(0xFF); });
    connect(none_, &QPushButton::clicked, this, [this] { SetGroups(0); });
    MakeButton(this, 1, "OK", du.Rect(110, 62, 50, 14), [this] { OnOK(); })->setDefault(true);
    MakeButton(this, 2, "Cancel", du.Rect(164, 62, 50, 14), [this] { reject(); });
}

void CUserEditDlg::SetGroups(uint8_t mask) {
    groups_ = mask;
    // Every change shows all ten buttons again.
    all_->setChecked(mask == 0xFF);
    none_->setChecked(mask == 0);
    for (size_t i = 0; i < letters_.size(); ++i) letters_[i]->setChecked((mask >> i & 1) != 0);
}

void CUserEditDlg::OnInitDialog() {
    // An employee number of 0 leaves the field empty rather than showing "0".
    if (user.employee != 0) employee_->setText(QString::number(user.employee));
    if (!user.pin.empty()) pin_->setText(FromModuleBytes(user.pin));
    if (!user.name.empty()) name_->setText(FromModuleBytes(user.name));
    SetGroups(user.groups);
}

void CUserEditDlg::OnOK() {
    const auto pin = ToModuleBytes(pin_->text());
    const auto name = ToModuleBytes(name_->text());
    // Both texts are checked before `user` changes, so a refusal leaves the user as it was opened
    // and the dialog stays open.
    if (!pin || !name) {
        RefuseText();
        return;
    }
    user.employee = static_cast<uint32_t>(platform::AtoiValue(employee_->text().toStdString()));
    user.pin = *pin;
    user.name = *name;
    user.groups = groups_;
    accept();
}

int CUserEditDlg::DoModal() {
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

}  // namespace qa
