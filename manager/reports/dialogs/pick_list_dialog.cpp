#include "manager/reports/dialogs/pick_list_dialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <optional>

#include "manager/shell/data/data_error.h"
#include "manager/shell/data/record_form.h"
#include "manager/shell/form_support.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/translate_form.h"
#include "platform/odbc/odbc.h"

namespace manager::reports {
namespace {

// A work-order list may hold a hundred thousand values: the box's width must not be
// measured over all of them.
constexpr int kShownCharacters = 24;

}  // namespace

CPickListDialog::CPickListDialog(const CManagerContext& context, const CInputDialogDesign& design)
    : CParameterDialog(context, design) {
    box_ = new QComboBox(this);
    box_->setObjectName(QString::fromLatin1(design.input));
    box_->setEditable(true);
    box_->setInsertPolicy(QComboBox::NoInsert);
    box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box_->setMinimumContentsLength(kShownCharacters);
    Prompt().setBuddy(box_);
    Grid().addWidget(box_, 1, 0);
}

// The system's order: the icon, the dialog's own connection, the texts, the list; the
// connection closes when the list is read.
void CPickListDialog::Load() {
    SetFormIcon(Context(), *this);
    std::optional<platform::odbc::Connection> connection;
    try {
        connection.emplace(Context().ConnectionText());
    } catch (const platform::odbc::DbError& error) {
        throw CDataError::FromDb(error, {});
    }
    TranslateForm(Context(), *this);
    Unload();
    FillComboList(*box_, *connection, Design().query);
    box_->setFocus(Qt::OtherFocusReason);
}

void CPickListDialog::Unload() {
    box_->clear();
    box_->setEditText({});
}

QWidget& CPickListDialog::Input() const {
    return *box_;
}

QString CPickListDialog::Text() const {
    return box_->currentText();
}

}  // namespace manager::reports
