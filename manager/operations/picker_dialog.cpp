/*
 * Builds the picker dialog that its subclasses share from a design record: object name, title and
 * label with their text ids, an editable combo box, and OK and Cancel buttons in a fixed-size
 * layout. Subclasses fill the box and call Translate while they load. OK calls their HandOn and
 * then closes the dialog; Cancel only rejects it.
 */
#include "manager/operations/picker_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "manager/shell/form_support.h"
#include "manager/shell/translate_form.h"

namespace manager {

CPickerDialog::CPickerDialog(const CManagerContext& context, const CPickerDesign& design,
                             QWidget* parent)
    : QDialog(parent), context_(context) {
    setObjectName(design.name);
    setWindowTitle(design.title);
    setProperty(kTextIdProperty, design.titleId);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* label = WithTextId(new QLabel(design.label, this), design.labelId);
    label->setObjectName("Label0");
    box_ = new QComboBox(this);
    box_->setObjectName(design.boxName);
    box_->setEditable(true);
    // Typed text is never added to the list, so the list stays as loaded; HandOn still reads the
    // typed text through currentText.
    box_->setInsertPolicy(QComboBox::NoInsert);
    label->setBuddy(box_);
    QPushButton* ok = MakeOkButton(this);
    QPushButton* cancel = MakeCancelButton(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(box_);
    layout->addLayout(buttons);
    // A fixed size follows the layout's size hint, so the dialog cannot be resized by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // HandOn runs before close, so the box is read while the dialog, deleted on close, still
    // stands.
    connect(ok, &QPushButton::clicked, this, [this] {
        HandOn();
        close();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CPickerDialog::Translate() {
    SetFormIcon(context_, *this);
    TranslateForm(context_, *this);
}

}  // namespace manager
