/*
 * Non-modal dialog that changes a tank's stock, working only through the ITankFormLink it was
 * opened for. Open reads the tank form's Max and Stock texts before any window exists. The
 * constructor builds the current, change and new-stock rows, translates them, seeds the change
 * with "0" and computes the first result. Every edit of the change box recomputes the new stock
 * and the over-capacity warning. OK hands the last good result to the tank form, while Cancel and
 * Esc only give back its focus and type box; the dialog deletes itself when closed.
 */
#include "manager/stock/frm_edit_stock_volume.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "manager/shell/data/data_error.h"
#include "manager/shell/form_support.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/translate_form.h"
#include "manager/stock/tank_form_link.h"
#include "platform/ui/message_box.h"

namespace manager {
namespace {

QLabel* Caption(QWidget* parent, const char* name, const char* design, int textId) {
    // WithTextId tags the label with its language id for TranslateForm; the design text shows
    // until then.
    auto* label = WithTextId(new QLabel(design, parent), textId);
    label->setObjectName(name);
    return label;
}

}  // namespace

CFrmEditStockVolume* CFrmEditStockVolume::Open(CManagerContext& context, ITankFormLink& tankForm,
                                               QWidget* parent) {
    const double capacity = NumberInText(tankForm.MaxText());
    // The value is unused: the call only checks that Stock holds a number, so a non-number stops
    // Open before the window is built.
    NumberInText(tankForm.StockText());
    auto* window = new CFrmEditStockVolume(context, tankForm, capacity, parent);
    window->show();
    // The change box starts focused with its "0" selected by the constructor, so the first key
    // typed replaces it.
    window->typed_->setFocus();
    return window;
}

CFrmEditStockVolume::CFrmEditStockVolume(CManagerContext& context, ITankFormLink& tankForm,
                                         double capacity, QWidget* parent)
    : QDialog(parent), tankForm_(tankForm), capacity_(capacity) {
    setObjectName("frmEditStockVolume");
    // close() in OnOK and OnCancel therefore also deletes the dialog, so nothing may use it after
    // those calls.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle("Add quantity to or remove quantity from stock");
    WithTextId(this, 2260);
    SetFormIcon(context, *this);

    auto* layout = new QGridLayout(this);
    current_ = new QLineEdit(this);
    typed_ = new QLineEdit(this);
    newStock_ = new QLineEdit(this);
    // Each row is a caption, its box and the object name of its unit label.
    const std::tuple<QLabel*, QLineEdit*, const char*> rows[] = {
        {Caption(this, "lblLabels5", "Current Stock:", 2235), current_, "Label4"},
        {Caption(this, "Label1", "Volume change:", 2261), typed_, "Label5"},
        {Caption(this, "Label2", "New Stock", 2262), newStock_, "Label6"}};
    const QString unit = QString::fromStdString(tankForm.DispenseUnitText());
    for (int i = 0; i < 3; ++i) {
        auto [caption, box, unitName] = rows[i];
        // i + 1 makes the names txtFields1 to txtFields3, matching Field's indices.
        box->setObjectName(QString("txtFields%1").arg(i + 1));
        caption->setBuddy(box);
        auto* unitLabel = new QLabel(unit, this);
        unitLabel->setObjectName(unitName);
        layout->addWidget(caption, i, 0);
        layout->addWidget(box, i, 1);
        layout->addWidget(unitLabel, i, 2);
    }
    // The current and the new stock only show: locked and out of the Tab order.
    for (QLineEdit* shown : {current_, newStock_}) {
        shown->setReadOnly(true);
        shown->setFocusPolicy(Qt::ClickFocus);
    }
    warning_ = Caption(this, "Label3", "Warning ! -The result is over the tank capacity.", 2263);
    QPalette red = warning_->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    warning_->setPalette(red);
    // Shown only while RecomputeNewStock reports the result over capacity.
    warning_->hide();
    layout->addWidget(warning_, 3, 0, 1, 3);

    auto* buttons = new QHBoxLayout;
    QPushButton* ok = MakeOkButton(this);
    QPushButton* cancel = MakeCancelButton(this);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, 4, 0, 1, 3);
    connect(ok, &QPushButton::clicked, this, &CFrmEditStockVolume::OnOK);
    connect(cancel, &QPushButton::clicked, this, &CFrmEditStockVolume::OnCancel);

    // The unit labels carry no textId, so translation leaves the tank form's unit text on them.
    TranslateForm(context, *this);
    current_->setText(QString::fromStdString(tankForm.StockText()));
    typed_->setText("0");
    typed_->selectAll();
    RecomputeNewStock();
    // Connected after the "0" and the first recompute, so that setText does not trigger a second
    // run.
    connect(typed_, &QLineEdit::textChanged, this, &CFrmEditStockVolume::RecomputeNewStock);
}

QLineEdit* CFrmEditStockVolume::Field(int index) const {
    // Indices 1 and 2 pick the current and change boxes; every other index, 0 included, gives the
    // new-stock box.
    switch (index) {
        case 1:
            return current_;
        case 2:
            return typed_;
        default:
            return newStock_;
    }
}

void CFrmEditStockVolume::RecomputeNewStock() {
    try {
        // Qualified with manager:: because inside this member an unqualified call would name the
        // member itself. The result sets the warning, the red or black text of the new stock, and
        // change_, which OK reads.
        const CNewStock result = manager::RecomputeNewStock(
            current_->text().toStdString(), typed_->text().toStdString(), capacity_);
        warning_->setVisible(result.overCapacity);
        QPalette palette = newStock_->palette();
        palette.setColor(QPalette::Text, result.overCapacity ? QColor(255, 0, 0) : QColor(0, 0, 0));
        newStock_->setPalette(palette);
        newStock_->setText(QString::fromStdString(result.text));
        change_ = result.change;
    } catch (const CDataError& error) {
        // The last good values stay, and OK hands those over.
        platform::MessageBox(error.Description(), kProgramTitle, platform::MB_OK);
    }
}

void CFrmEditStockVolume::OnOK() {
    // The removed and added volumes are handed over only when StockChangeTexts gives texts for
    // change_; the new stock text goes over in every case.
    if (const std::optional<CStockChangeTexts> texts = StockChangeTexts(change_))
        tankForm_.SetStockChange(texts->removed, texts->added);
    tankForm_.SetStockText(newStock_->text().toStdString());
    tankForm_.FocusStock();
    tankForm_.UnlockTankType();
    tankForm_.HideEditStock();
    close();
}

void CFrmEditStockVolume::OnCancel() {
    tankForm_.FocusStock();
    tankForm_.UnlockTankType();
    close();
}

void CFrmEditStockVolume::reject() {
    // Esc takes the Cancel path, so the tank form gets its focus and type box back just as with
    // the Cancel button.
    OnCancel();
}

void CFrmEditStockVolume::closeEvent(QCloseEvent* event) {
    // Nothing is handed back to the tank form on this path.
    event->accept();
}

}  // namespace manager
