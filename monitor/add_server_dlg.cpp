/*
 * Asks for one server host in a line edit. OK stores the text and accepts; Cancel rejects and
 * leaves Server() empty.
 */
#include "monitor/add_server_dlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/ui/qt/dialog_units.h"

namespace monitor {

CAddServerDlg::CAddServerDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("id148");
    setWindowTitle("Add Server");
    const platform::CDialogUnits du(*this);
    edit_ = new QLineEdit(this);
    edit_->setObjectName("id1009");
    edit_->setGeometry(du.Rect(7, 7, 130, 14));
    auto* example = new QLabel("e.g. WORKSHOP1, workshop1.example.com or 192.168.1.20", this);
    example->setGeometry(du.Rect(7, 26, 130, 26));
    example->setWordWrap(true);
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("id1");
    ok->setDefault(true);
    ok->setGeometry(du.Rect(144, 7, 50, 14));
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("id2");
    cancel->setGeometry(du.Rect(144, 24, 50, 14));
    // The text is copied only on OK, untrimmed and unchecked, so Server() stays empty after Cancel
    // or closing the window.
    connect(ok, &QPushButton::clicked, this, [this] {
        server_ = edit_->text().toStdString();
        accept();
    });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(du.Rect(0, 0, 201, 58).size());
    // Focus is set last, after every widget exists, so typing goes straight into the edit.
    edit_->setFocus();
}

}  // namespace monitor
