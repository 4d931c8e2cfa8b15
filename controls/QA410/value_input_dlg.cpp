/*
 * Builds the one-edit input dialog through the shared edit-dialog layout. OK copies the edit's
 * text into value before accepting, and DoModal turns exec's result into IDOK or IDCANCEL.
 */
#include "controls/QA410/value_input_dlg.h"

#include <QLineEdit>

#include "controls/framework/edit_dialog_layout.h"
#include "platform/ui/message_box.h"

namespace qa {

CValueInputDlg::CValueInputDlg(QWidget* parent, const std::string& caption)
    : QDialog(parent), edit_(controls::LayOutEditDialog(*this, 213, [this] { OnOK(); })) {
    setWindowTitle(QString::fromStdString(caption));
}

void CValueInputDlg::OnOK() {
    value = edit_->text().toStdString();
    accept();
}

int CValueInputDlg::DoModal() {
    edit_->setFocus();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

}  // namespace qa
