/*
 * Edits one fast menu entry. DoModal copies the public code, info and pin into the three edits and
 * runs the dialog. OnOK checks the code with IsFastMenuCode and checks that the other two texts
 * fit Latin-1. Only when both checks pass does it copy the edits back to the public fields and
 * accept. A refused OK keeps the dialog open, and Cancel leaves the public fields as the caller
 * set them.
 */
#include "controls/PAD310/fast_menu_item_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controls/PAD310/keypad_memory.h"
#include "controls/framework/module_code_page.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace pad {

CFastMenuItemDlg::CFastMenuItemDlg(QWidget* parent)
    : QDialog(parent),
      code_(new QLineEdit(this)),
      info_(new QLineEdit(this)),
      pin_(new QLineEdit(this)) {
    setObjectName("id203");
    setWindowTitle("Add / Edit Fast Menu Item");
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 148, 54).size());
    // Rows sit 14 dialog units apart (tops 7, 21, 35), and each label is 2 units lower than its
    // edit so their texts line up.
    int top = 7;
    // Each edit is named from its id, giving "id203", "id204" and "id205".
    for (auto [edit, id, label] : {std::tuple{code_, 203, "Code:"}, std::tuple{info_, 204, "Info:"},
                                   std::tuple{pin_, 205, "Pin:"}}) {
        (new QLabel(label, this))->setGeometry(du.Rect(7, top + 2, 22, 8));
        edit->setObjectName(QString("id%1").arg(id));
        edit->setGeometry(du.Rect(30, top, 58, 12));
        top += 14;
    }
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    ok->setGeometry(du.Rect(93, 7, 50, 14));
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("id2");
    cancel->setGeometry(du.Rect(93, 24, 50, 14));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CFastMenuItemDlg::DoModal() {
    code_->setText(code);
    info_->setText(info);
    pin_->setText(pin);
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CFastMenuItemDlg::OnOK() {
    // The code is checked as Latin-1 bytes; on refusal, focus returns to the code edit and the
    // dialog stays open.
    if (!IsFastMenuCode(code_->text().toLatin1().toStdString())) {
        platform::MessageBox(
            "The code is up to eight hexadecimal digits, and the first four are not all 0.", "PAD",
            platform::MB_OK);
        code_->setFocus();
        return;
    }
    // The keypad keeps single bytes: another character would reach it as '?'.
    if (!controls::ModuleTextsFit({{"Info", info_, info_->text()}, {"Pin", pin_, pin_->text()}},
                                  controls::CodePage::Latin1, "keypad"))
        return;
    // Reached only after both checks pass, so a refused OK never changes the public fields.
    code = code_->text();
    info = info_->text();
    pin = pin_->text();
    done(QDialog::Accepted);
}

}  // namespace pad
