#include "controls/HOSE310/add_pin_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

int CAddPinDlg::DoModal() {
    return exec();
}

void CAddPinDlg::OnOK() {
    pin = edit_->text().toLatin1().toStdString();
    done(platform::IDOK);
}

void CAddPinDlg::reject() {
    done(platform::IDCANCEL);
}

}  // namespace hose
