/*
 * Builds the confirmation box with OK and Cancel. Each button stores its answer in action_ before
 * it closes the dialog. Ask resets the answer, translates the texts and runs the dialog modally,
 * then returns whatever action_ holds. showEvent puts the focus on Cancel every time the box
 * appears.
 */
#include "manager/shell/frm_delete_verify.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "manager/shell/form_support.h"
#include "manager/shell/translate_form.h"

namespace manager {

CFrmDeleteVerify::CFrmDeleteVerify(const CManagerContext& context, QWidget* parent)
    : QDialog(parent), context_(context) {
    setObjectName("frmDeleteVerify");
    setWindowTitle("Verify operation");
    setProperty(kTextIdProperty, 2252);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    question_ = WithTextId(new QLabel("Are you sure ?", this), 2253);
    question_->setObjectName("Label0");
    question_->setAlignment(Qt::AlignCenter);
    // Cancel comes first in the tab order, so it holds the focus when the box opens.
    cancel_ = MakeCancelButton(this);
    ok_ = MakeOkButton(this);
    // The tab order is Cancel then OK, even though OK sits to the left in the layout.
    setTabOrder(cancel_, ok_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question_, 1);
    layout->addLayout(buttons);
    resize(TwipsToPixels(3800, this), TwipsToPixels(1500, this));

    // The answer is stored before accept(), so it is already set when exec() returns in Ask.
    connect(ok_, &QPushButton::clicked, this, [this] {
        action_ = kConfirmed;
        accept();
    });
    connect(cancel_, &QPushButton::clicked, this, [this] {
        action_ = kNotConfirmed;
        reject();
    });
}

int16_t CFrmDeleteVerify::Ask() {
    SetFormIcon(context_, *this);
    TranslateForm(context_, *this);
    // Esc and the close box reject without running the Cancel lambda, so this reset is what makes
    // them answer kNotConfirmed.
    action_ = kNotConfirmed;
    exec();
    return action_;
}

void CFrmDeleteVerify::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The focus is set after the base showEvent and again on every showing, not only the first.
    cancel_->setFocus(Qt::OtherFocusReason);
}

}  // namespace manager
