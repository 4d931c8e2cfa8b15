/*
 * Runs a fixed-size Qt dialog, laid out in dialog units, in which the user types a volume change
 * for a tank. The caller sets stock and maximum; DoModal fills both stock labels through
 * OnInitDialog and runs the dialog. Every edit of the change text recomputes newStock, the New
 * Stock label and the warning line. OK computes once more without touching the warning line and
 * accepts, and after IDOK the caller reads newStock.
 */
#include "controls/Levlo/volume_change_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>

#include "controls/Levlo/tank_edit.h"
#include "engineclient/bcd_volume.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace levlo {
namespace {

// A non-zero id names the label "id<id>" so it can be found by name; with id 0 the label stays
// unnamed. Each label is a child of the dialog and is deleted with it.
QLabel* Static(QDialog& dialog, const char* text, const QRect& at, int id = 0) {
    auto* label = new QLabel(text, &dialog);
    if (id) label->setObjectName(QString("id%1").arg(id));
    label->setGeometry(at);
    return label;
}

}  // namespace

CVolumeChangeDlg::CVolumeChangeDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("id206");
    setWindowTitle("Add or remove volume");
    // du converts dialog units to pixels for this dialog, so every Rect below is in dialog units.
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 190, 85).size());
    Static(*this, "Current stock", du.Rect(7, 9, 60, 8));
    current_ = Static(*this, "", du.Rect(70, 9, 55, 8), 215);
    Static(*this, "Volume Change", du.Rect(7, 27, 60, 8));
    change_ = new QLineEdit(this);
    change_->setObjectName("id204");
    change_->setGeometry(du.Rect(70, 25, 55, 12));
    Static(*this, "New Stock", du.Rect(7, 45, 60, 8));
    result_ = Static(*this, "", du.Rect(70, 45, 55, 8), 205);
    warning_ = Static(*this, "", du.Rect(7, 64, 176, 10), 206);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    ok->setGeometry(du.Rect(133, 7, 50, 14));
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("id2");
    cancel->setGeometry(du.Rect(133, 24, 50, 14));
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // textChanged fires on each keystroke, so the New Stock line and the warning follow the
    // typing.
    connect(change_, &QLineEdit::textChanged, this, [this] { OnChangeVolume(); });
}

void CVolumeChangeDlg::OnInitDialog() {
    // Before anything is typed, the new stock equals the current stock, so both labels start with
    // the same text.
    const QString text = QString::fromStdString(FormatVolume(stock));
    current_->setText(text);
    result_->setText(text);
    warning_->clear();
    change_->setFocus();
}

void CVolumeChangeDlg::Compute(bool showWarning) {
    // As atof reads it: a text that is no number adds nothing.
    newStock = std::atof(change_->text().toStdString().c_str()) + stock;
    QString warning;
    // With maximum 500, stock 480 and "50" typed, newStock is 530 and the over-capacity text is
    // chosen; "-500" with stock 100 gives the negative text.
    switch (BoundStock(newStock, maximum)) {
        case StockBound::Negative:
            warning = "Warning! - The result is negative";
            break;
        case StockBound::OverCapacity:
            warning = "Warning! - The result is over tank capacity";
            break;
        case StockBound::None:
            break;
    }
    if (showWarning) warning_->setText(warning);
}

void CVolumeChangeDlg::OnChangeVolume() {
    Compute(true);
    result_->setText(QString::fromStdString(FormatVolume(newStock)));
}

void CVolumeChangeDlg::OnOK() {
    // Without this, OK pressed before any typing would leave newStock at its previous value
    // instead of the stock plus the change.
    Compute(false);
    accept();
}

int CVolumeChangeDlg::DoModal() {
    // OnInitDialog must run first so the labels show the stock the caller set.
    OnInitDialog();
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

}  // namespace levlo
