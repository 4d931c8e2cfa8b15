/*
 * Shows a modal tool dialog listing the drivers a CDriverLayer has loaded, with a right-click menu
 * to unload one, show its properties, or load a new file. After every menu command the list is
 * read again from the layer and redrawn, so the rows always match the layer's current list. Ok
 * saves the layer's driver list and writes the part-number check box to the layer's ini file;
 * Cancel asks the layer to reload its drivers. The file chooser sits behind `chooseFile_`, which
 * defaults to a QFileDialog.
 */
#include "services/database/ui/driver_properties_dialog.h"

#include <unistd.h>

#include <filesystem>
#include <memory>

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "platform/dynlib/dynamic_library.h"
#include "platform/ini/ini.h"
#include "platform/ui/qt/dialog_units.h"
#include "platform/ui/message_box.h"
#include "services/database/driverlayer/driver_layer.h"
#include "support/log_writer.h"
#include "support/msg_error.h"

namespace hubro {

namespace {

// On error it returns an empty path, so the file dialog opens wherever Qt chooses instead of
// failing.
std::string CurrentFolder() {
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    return ec ? std::string() : path.string();
}

std::string DefaultChooser(QWidget* parent) {
    QFileDialog dialog(parent, "Select ULX file", QString::fromStdString(CurrentFolder()),
                       "ULX Files (*.dll *.ulx *.so)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::ReadOnly, true);
    // Cancel, or no file picked, gives an empty string, which LoadNewDriver treats as "do
    // nothing".
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front().toStdString();
}

// The driver is loaded by its bare name, which only finds the program
// folder: a file elsewhere would load another library, or none.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    // False when either path is missing or cannot be compared, so an unresolvable name is refused.
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

CDriverPropertiesDialog::CDriverPropertiesDialog(driverlayer::CDriverLayer& layer, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      layer_(layer),
      chooseFile_(&DefaultChooser) {
    setWindowTitle("Properties");
    setModal(true);
    const platform::CDialogUnits du(*this);
    // Sizes and positions are given in dialog units and converted to pixels for this dialog's
    // font.
    setFixedSize(du.Rect(0, 0, 355, 97).size());

    auto* group = new QGroupBox("ULXs", this);
    group->setGeometry(du.Rect(6, 3, 286, 87));

    list_ = new QTreeWidget(this);
    list_->setGeometry(du.Rect(12, 13, 274, 60));
    list_->setRootIsDecorated(false);
    list_->setColumnCount(4);
    list_->setHeaderLabels({"ULX Identity", "Filename", "Api", "Instance"});
    const int widths[] = {160, 100, 40, 60};
    for (int i = 0; i < 4; ++i) {
        list_->setColumnWidth(i, widths[i]);
        list_->headerItem()->setTextAlignment(i, Qt::AlignLeft);
    }
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { OnRClickList(pos); });

    auto* ok = new QPushButton("Ok", this);
    ok->setGeometry(du.Rect(298, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setGeometry(du.Rect(298, 25, 50, 14));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    usePartno_ = new QCheckBox("Use PartNumber in ULX1 api101", this);
    usePartno_->setGeometry(du.Rect(12, 77, 122, 10));

    // Tab order: list, Ok, Cancel, check box.
    setTabOrder(list_, ok);
    setTabOrder(ok, cancel);
    setTabOrder(cancel, usePartno_);

    usePartno_->setChecked(layer_.ReadUsePartno());
    FillDriverList();
}

void CDriverPropertiesDialog::FillDriverList() {
    list_->clear();
    for (const auto& d : layer_.GetDriverList()) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, QString::fromStdString(d.name));
        item->setText(1, QString::fromStdString(d.file));
        item->setText(2, QString::number(d.apiLevel));
        item->setText(3, QString::fromStdString(d.instance));
    }
}

QMenu* CDriverPropertiesDialog::BuildMenu(int row) {
    const auto drivers = layer_.GetDriverList();
    // A click on empty space gives row -1, which disables the entries that need a driver.
    const bool selected = row >= 0 && static_cast<size_t>(row) < drivers.size();
    auto* menu = new QMenu(this);
    menu->addAction("Unload ULX")->setData(kUnload);
    menu->actions().back()->setEnabled(selected);
    menu->addSeparator();
    menu->addAction("Properties")->setData(kProperties);
    // `selected` is checked first, so drivers[row] is read only when row is in range.
    menu->actions().back()->setEnabled(selected &&
                                       drivers[static_cast<size_t>(row)].hasProperties);
    menu->addAction("Load new ULX")->setData(kLoadNew);
    return menu;
}

void CDriverPropertiesDialog::OnRClickList(const QPoint& pos) {
    QTreeWidgetItem* item = list_->itemAt(pos);
    const int row = item ? list_->indexOfTopLevelItem(item) : -1;
    // The menu has `this` as parent but is deleted here, so repeated right-clicks do not pile up
    // menus.
    std::unique_ptr<QMenu> menu(BuildMenu(row));
    QAction* chosen = menu->exec(list_->viewport()->mapToGlobal(pos));
    // With the menu dismissed, command 0 matches no action, but the list is still redrawn.
    RunCommand(chosen ? chosen->data().toInt() : 0, row);
}

void CDriverPropertiesDialog::RunCommand(int command, int row) {
    // The row is checked again against a fresh list, so an index past its end is never used.
    const auto drivers = layer_.GetDriverList();
    const bool selected = row >= 0 && static_cast<size_t>(row) < drivers.size();
    if (command == kUnload && selected) {
        layer_.UnloadDriver(drivers[static_cast<size_t>(row)].file);
    } else if (command == kLoadNew) {
        LoadNewDriver();
    } else if (command == kProperties && selected) {
        layer_.ShowProperties(drivers[static_cast<size_t>(row)].file);
    }
    // Redrawn after every command so the rows follow the layer's list after an unload or load.
    FillDriverList();
}

void CDriverPropertiesDialog::LoadNewDriver() {
    const std::string chosen = chooseFile_ ? chooseFile_(this) : std::string();
    if (chosen.empty()) return;
    // Only the file name is kept, because the driver is loaded by its bare name.
    const std::string bare = std::filesystem::path(chosen).filename().string();
    try {
        // The bare name is resolved in the program folder and compared with the chosen file. A
        // file chosen elsewhere raises MsgError, which ends up in the message box below.
        if (!SameFile(platform::ResolveInProgramFolder(bare, layer_.ProgramFolder()), chosen))
            throw support::MsgError("f[Create ULX] t[The file is not in the program folder]");
        layer_.LoadDriver(bare.c_str());
    } catch (const support::MsgError& e) {
        const std::string text = "Could not start service [" + bare + "]-> " + e.Text();
        platform::MessageBox(text, "Error while loading Ulx", platform::MB_OK | platform::MB_ICONEXCLAMATION);
    }
}

void CDriverPropertiesDialog::accept() {
    // The driver list is saved before the check box setting is written to the same layer's ini
    // file.
    layer_.SaveDriverList();
    platform::Ini::WriteString("ULX", "UsePartno", usePartno_->isChecked() ? "1" : "0",
                               layer_.IniPath());
    QDialog::accept();
}

void CDriverPropertiesDialog::reject() {
    layer_.ReloadDrivers();
    QDialog::reject();
}

int ShowDriverPropertiesDialog(driverlayer::CDriverLayer& layer) {
    // In a process without a QApplication (a console-only QCoreApplication, or none), no widget
    // can be shown, so the request is only logged; both paths return 0.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        support::LogPrintf('*', "HubroS: Properties -> e[No user interface in this process]");
        return 0;
    }
    CDriverPropertiesDialog dialog(layer);
    dialog.exec();
    return 0;
}

}  // namespace hubro
