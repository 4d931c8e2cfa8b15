/*
 * Builds a fixed-size dialog from dialog-unit rectangles. It lists the engines returned by the
 * discovery function in three columns: name, version and address. The list is filled once while
 * the dialog is being built and again on each Rescan. Save and a double-click both run Choose.
 * Choose records the name column of the first selected row and closes the dialog as accepted. When
 * nothing is selected, Server() keeps "".
 */
#include "monitor/select_server_dlg.h"

#include <QGroupBox>
#include <QPushButton>
#include <QTreeWidget>

#include "platform/ui/qt/dialog_units.h"

namespace monitor {

CSelectServerDlg::CSelectServerDlg(DiscoverFn discover, QWidget* parent)
    : QDialog(parent), discover_(std::move(discover)) {
    setObjectName("id105");
    setWindowTitle("Select server......");
    // Each geometry below is given in dialog units and converted through du.
    const platform::CDialogUnits du(*this);
    auto* group = new QGroupBox("Servers", this);
    group->setGeometry(du.Rect(7, 7, 230, 110));
    list_ = new QTreeWidget(this);
    list_->setObjectName("id1000");
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setHeaderLabels({"Name", "Version", "IP address"});
    list_->setColumnWidth(0, 60);
    list_->setColumnWidth(1, 160);
    list_->setColumnWidth(2, 100);
    list_->setGeometry(du.Rect(14, 20, 216, 90));
    auto* save = new QPushButton("Save", this);
    save->setObjectName("id1");
    save->setDefault(true);
    save->setGeometry(du.Rect(244, 11, 50, 14));
    auto* rescan = new QPushButton("Rescan", this);
    rescan->setObjectName("id1001");
    rescan->setGeometry(du.Rect(244, 29, 50, 14));
    connect(save, &QPushButton::clicked, this, &CSelectServerDlg::Choose);
    connect(rescan, &QPushButton::clicked, this, &CSelectServerDlg::Fill);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, &CSelectServerDlg::Choose);
    // The size comes from the same units, so the window fits the controls at any font.
    setFixedSize(du.Rect(0, 0, 301, 124).size());
    // The discovery runs here, before the dialog is shown.
    Fill();
}

void CSelectServerDlg::Fill() {
    list_->clear();
    // Shown empty while the discovery waits for its answers.
    list_->repaint();
    // Without a discovery function the list stays empty.
    if (!discover_) return;
    for (const DiscoveredEngine& engine : discover_()) {
        auto* row = new QTreeWidgetItem(list_);
        row->setText(0, QString::fromStdString(engine.name));
        row->setText(1, QString::fromStdString(engine.version));
        row->setText(2, QString::fromStdString(engine.address));
    }
}

void CSelectServerDlg::Choose() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // Only the name column is returned; version and address are shown and nothing more.
    if (!selected.isEmpty()) server_ = selected.front()->text(0).toStdString();
    accept();
}

}  // namespace monitor
