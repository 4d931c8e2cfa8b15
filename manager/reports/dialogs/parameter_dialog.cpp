/*
 * Builds what every parameter dialog shares and runs its life. The constructor lays out the
 * labels, OK and Cancel from the design. ShowModal loads the dialog only when it is not loaded,
 * and a Cancel unloads it again. OK goes through Confirm before the dialog closes with ok_ true.
 * Each subclass adds its input to the grid and supplies Input, Unload and Text, which Load and
 * Confirm call.
 */
#include "manager/reports/dialogs/parameter_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "manager/shell/error_box.h"
#include "manager/shell/form_support.h"
#include "manager/shell/language_texts.h"
#include "manager/shell/translate_form.h"

namespace manager::reports {

CParameterDialog::CParameterDialog(const CManagerContext& context, const CInputDialogDesign& design)
    : QDialog(nullptr), context_(context), design_(design) {
    setObjectName(QString::fromLatin1(design.name));
    setWindowTitle(QString::fromLatin1(design.title));
    setProperty(kTextIdProperty, design.titleId);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    prompt_ = WithTextId(new QLabel(QString::fromLatin1(design.prompt), this), design.promptId);
    prompt_->setObjectName(design.kind == CInputKind::Period ? "label0" : "Label0");
    hint_ = WithTextId(new QLabel(QString::fromLatin1(design.hint), this), design.hintId);
    hint_->setObjectName("Label1");
    QPushButton* ok = MakeOkButton(this);
    QPushButton* cancel = MakeCancelButton(this);

    grid_ = new QGridLayout;
    grid_->addWidget(prompt_, 0, 0);
    // The period's hint stands beside its start picker, the others' below their input.
    if (design.kind == CInputKind::Period) {
        grid_->addWidget(hint_, 0, 2);
    } else {
        grid_->addWidget(hint_, 2, 0);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid_);
    layout->addLayout(buttons);
    // Fixed size: the dialog takes the size its layout asks for and cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(ok, &QPushButton::clicked, this, &CParameterDialog::OnOk);
    connect(cancel, &QPushButton::clicked, this, &CParameterDialog::reject);
}

bool CParameterDialog::ShowModal() {
    if (!loaded_) {
        // loaded_ is set only after Load returns, so a load that throws leaves the dialog
        // unloaded, and the next ShowModal tries again.
        Load();
        loaded_ = true;
    }
    // The result of exec is not used: OnOk sets ok_ and reject clears it, so the flag of the last
    // OK or Cancel is returned.
    exec();
    return ok_;
}

void CParameterDialog::Load() {
    SetFormIcon(context_, *this);
    TranslateForm(context_, *this);
    // The focus goes to the input after the texts are set, each time the dialog loads.
    Input().setFocus(Qt::OtherFocusReason);
}

// QDialog sends Escape and the frame's close button here as well. Unload runs before loaded_ is
// cleared, so the next ShowModal loads afresh.
void CParameterDialog::reject() {
    ok_ = false;
    Unload();
    loaded_ = false;
    QDialog::reject();
}

bool CParameterDialog::Confirm() {
    // The period dialog overrides this, so an empty Text never stops its OK.
    if (!Text().isEmpty()) return true;
    ShowMessage(GetLanguageText(context_, design_.emptyPromptId),
                GetLanguageText(context_, design_.emptyTitleId));
    Input().setFocus(Qt::OtherFocusReason);
    return false;
}

void CParameterDialog::OnOk() {
    // A refused OK leaves the dialog open and ok_ as it was.
    if (!Confirm()) return;
    ok_ = true;
    accept();
}

}  // namespace manager::reports
