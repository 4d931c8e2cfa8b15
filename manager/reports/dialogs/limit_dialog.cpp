/*
 * Builds the limit dialog's text box at (1, 0) of the shared grid, as the prompt's buddy. Cancel
 * clears the typed text, and Text hands it unchanged to the base Confirm, which refuses only the
 * empty text.
 */
#include "manager/reports/dialogs/limit_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace manager::reports {

CLimitDialog::CLimitDialog(const CManagerContext& context, const CInputDialogDesign& design)
    : CParameterDialog(context, design) {
    box_ = new QLineEdit(this);
    box_->setObjectName(QString::fromLatin1(design.input));
    Prompt().setBuddy(box_);
    Grid().addWidget(box_, 1, 0);
}

void CLimitDialog::Unload() {
    box_->clear();
}

QWidget& CLimitDialog::Input() const {
    return *box_;
}

QString CLimitDialog::Text() const {
    return box_->text();
}

}  // namespace manager::reports
