/*
 * Asks for a new PIN in a fixed-size dialog laid out in dialog units, and hands it back as
 * single-byte Latin-1 text in `pin`. OK runs through OnOK, which converts the edit's text and
 * refuses any text that Latin-1 cannot hold, keeping the dialog open. Accepted text ends the
 * dialog with IDOK. Cancel and Esc end it with IDCANCEL and leave `pin` unchanged.
 */
#include "controls/HOSE310/add_pin_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "controls/framework/module_code_page.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace hose {

CAddPinDlg::CAddPinDlg(QWidget* parent) : QDialog(parent), edit_(new QLineEdit(this)) {
    setObjectName("id202");
    setWindowTitle("Add New PIN code");
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 187, 47).size());
    (new QLabel("New PIN:", this))->setGeometry(du.Rect(7, 9, 40, 10));
    edit_->setObjectName("id1001");
    edit_->setGeometry(du.Rect(50, 7, 73, 12));
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("id1");
    ok->setGeometry(du.Rect(130, 7, 50, 14));
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("id2");
    cancel->setGeometry(du.Rect(130, 26, 50, 14));
    // OK goes through OnOK rather than accept(), so the text is checked before the dialog can
    // close.
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

int CAddPinDlg::DoModal() {
    return exec();
}

void CAddPinDlg::OnOK() {
    // The host keeps single bytes: another character would reach it as '?'.
    const auto bytes = controls::ModuleTextBytes(edit_->text(), controls::CodePage::Latin1);
    if (!bytes) {
        // A refused PIN leaves `pin` untouched and the dialog open, with focus back in the edit
        // for a correction.
        controls::RefuseModuleText(controls::CodePage::Latin1, "module", "New PIN");
        edit_->setFocus();
        return;
    }
    pin = *bytes;
    done(platform::IDOK);
}

void CAddPinDlg::reject() {
    done(platform::IDCANCEL);
}

}  // namespace hose
