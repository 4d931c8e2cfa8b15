/*
 * Builds the one-edit dialog from fixed dialog-unit rectangles, naming each widget "id<n>" so
 * DialogChild finds it, and returns the edit for the caller to fill and read.
 */
#include "controls/framework/edit_dialog_layout.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/qt/dialog_units.h"

namespace controls {

QLineEdit* LayOutEditDialog(QDialog& dialog, int resourceId, std::function<void()> onOk) {
    dialog.setObjectName(QString("id%1").arg(resourceId));
    const platform::CDialogUnits du(dialog);
    // Dialog units are converted for this dialog's font, and the fixed size keeps the user from
    // resizing it.
    dialog.setFixedSize(du.Rect(0, 0, 124, 44).size());
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName("id204");
    edit->setGeometry(du.Rect(7, 7, 54, 12));
    auto* ok = new QPushButton("OK", &dialog);
    ok->setObjectName("id1");
    ok->setDefault(true);
    ok->setGeometry(du.Rect(67, 6, 50, 14));
    auto* cancel = new QPushButton("Cancel", &dialog);
    cancel->setObjectName("id2");
    cancel->setGeometry(du.Rect(67, 23, 50, 14));
    // OK does not close the dialog by itself; onOk decides whether to accept.
    QObject::connect(ok, &QPushButton::clicked, &dialog, std::move(onOk));
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    return edit;
}

}  // namespace controls
