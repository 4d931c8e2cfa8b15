/*
 * Runs the keypad's fast menu editor. DoModal sets the caption, asks for the settings login and
 * shows "Wait..." before Load reads the fast menu image from the module over an engine link and
 * decodes it into items_. The list's context menu edits items_ in memory only, and ShowItems
 * redraws the list after each change so row numbers stay equal to indexes in items_. OK encodes
 * items_ and writes the whole image back. Without the login, the list and OK stay disabled and
 * PINs are masked.
 */
#include "controls/PAD310/fast_menu_dlg.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdio>

#include "controls/PAD310/fast_menu_item_dlg.h"
#include "controls/PAD310/keypad_dialog_support.h"
#include "controls/framework/module_login_dlg.h"
#include "engineclient/module_requests.h"
#include "platform/ui/message_box.h"
#include "platform/ui/qt/dialog_units.h"

namespace pad {
namespace {

// The stage number shown in the retry boxes for the fast menu read and write.
constexpr int kStageFastMenu = 1;

QString Latin1(const std::string& text) {
    // The explicit size keeps embedded zero bytes. Each byte becomes one character, and Bytes
    // turns it back unchanged.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string Bytes(const QString& text) {
    // Characters outside Latin-1 become '?' here, which is why the item dialog refuses them before
    // they reach this point.
    return text.toLatin1().toStdString();
}

}  // namespace

CFastMenuDlg::CFastMenuDlg(QWidget* parent)
    : QDialog(parent), list_(new QTreeWidget(this)), ok_(new QPushButton("OK", this)) {
    setObjectName("id202");
    setWindowTitle("PAD FastMenu");
    const platform::CDialogUnits du(*this);
    setFixedSize(du.Rect(0, 0, 270, 100).size());
    list_->setObjectName("id202");
    list_->setGeometry(du.Rect(7, 7, 200, 86));
    list_->setRootIsDecorated(false);
    // For a tree view, customContextMenuRequested gives the point in viewport coordinates, which
    // itemAt and the viewport's mapToGlobal both expect.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](QPoint at) { ShowListMenu(at); });
    ok_->setObjectName("id1");
    ok_->setDefault(true);
    ok_->setGeometry(du.Rect(213, 7, 50, 14));
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("id2");
    cancel->setGeometry(du.Rect(213, 24, 50, 14));
    connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

int CFastMenuDlg::DoModal() {
    OnInitDialog();
    // Shown before Load so the window with "Wait..." is visible while the read blocks. When Load
    // gives up, IDCANCEL returns without exec.
    show();
    if (!Load()) return platform::IDCANCEL;
    return exec() == QDialog::Accepted ? platform::IDOK : platform::IDCANCEL;
}

void CFastMenuDlg::OnInitDialog() {
    char title[64];
    // %4.4X pads the address to at least four uppercase hexadecimal digits: 0x12 prints as "0012".
    // snprintf cuts a long rpName at 63 characters.
    std::snprintf(title, sizeof title, "Fast menu for %s %4.4X", rpName.c_str(),
                  static_cast<unsigned>(address));
    setWindowTitle(title);
    // Asked each time the dialog opens. A refused login leaves the items readable but not
    // editable.
    editPermission_ = controls::LoginForSettings(this);
    list_->setEnabled(editPermission_);
    ok_->setEnabled(editPermission_);
    list_->setHeaderLabels({"Code", "Info", "PIN"});
    list_->setColumnWidth(0, 80);
    list_->setColumnWidth(1, 100);
    list_->setColumnWidth(2, 60);
    list_->clear();
    new QTreeWidgetItem(list_, QStringList{"Wait..."});
}

bool CFastMenuDlg::Load() {
    for (;;) {
        // A new link on each try; the loop ends on success or when the user cancels a retry box.
        ComPtr<IEngineLink> link = ConnectKeypadEngine(serverName);
        if (!link) {
            if (RetryNoEngine()) continue;
            return false;
        }
        FastMenuImage image{};
        // The cast keeps the low 16 bits of the address: 0x13005 reads module 0x3005.
        if (ReadModuleMemory(link.Get(), static_cast<uint16_t>(address), kFastMenu, image.data(),
                             image.size()) != MODULE_OK) {
            // The failed link is dropped before asking the user, and a retry makes a fresh one.
            link.Reset();
            if (RetryLoading(kStageFastMenu)) continue;
            return false;
        }
        items_ = DecodeFastMenu(image);
        ShowItems();
        return true;
    }
}

void CFastMenuDlg::ShowItems() {
    list_->clear();
    for (const FastMenuItem& item : items_) {
        // Without the password the PINs stay hidden.
        const QString pin = editPermission_ || item.pin.empty() ? Latin1(item.pin) : "****";
        new QTreeWidgetItem(list_, QStringList{Latin1(item.code), Latin1(item.info), pin});
    }
}

void CFastMenuDlg::OnOK() {
    // Encoded once, so every retry writes the same image.
    const FastMenuImage image = EncodeFastMenu(items_);
    for (;;) {
        ComPtr<IEngineLink> link = ConnectKeypadEngine(serverName);
        if (!link) {
            if (RetryNoEngine()) continue;
            break;
        }
        if (WriteModuleMemory(link.Get(), static_cast<uint16_t>(address), kFastMenu, image.data(),
                              image.size()) == MODULE_OK)
            break;
        link.Reset();
        if (!RetrySaving(kStageFastMenu)) break;
    }
    done(QDialog::Accepted);
}

int CFastMenuDlg::ItemAt(QPoint at) const {
    QTreeWidgetItem* item = list_->itemAt(at);
    // -1 when the point is on no row.
    return item ? list_->indexOfTopLevelItem(item) : -1;
}

std::vector<controls::MenuEntry> CFastMenuDlg::ListMenuEntries(QPoint at) const {
    using K = controls::MenuEntry::Kind;
    const bool onItem = ItemAt(at) >= 0;
    // The module holds 16 entries: a list that is full takes no more.
    const bool room = items_.size() < static_cast<size_t>(kFastMenuEntries);
    return {{K::Command, kCmdEditItem, "Edit This Item", onItem},
            {K::Command, kCmdDeleteItem, "Delete This Item", onItem},
            {K::Command, kCmdAddItem, "Add New Item", room}};
}

void CFastMenuDlg::RunListCommand(int id, QPoint at) {
    // A disabled command does nothing even when called directly, which also ensures index is at
    // least 0 for Edit and Delete.
    for (const controls::MenuEntry& entry : ListMenuEntries(at))
        if (entry.id == id && !entry.enabled) return;
    const int index = ItemAt(at);
    if (id == kCmdEditItem) {
        // A reference into items_, which stays unchanged while the item dialog runs.
        FastMenuItem& item = items_[static_cast<size_t>(index)];
        CFastMenuItemDlg dialog(this);
        dialog.code = Latin1(item.code);
        dialog.info = Latin1(item.info);
        dialog.pin = Latin1(item.pin);
        if (dialog.DoModal() != platform::IDOK) return;
        // The item is replaced only after IDOK, with the texts turned back into bytes.
        item = {Bytes(dialog.code), Bytes(dialog.info), Bytes(dialog.pin)};
    } else if (id == kCmdDeleteItem) {
        if (platform::MessageBox("Do you want to delete this item", "Delete??",
                                 platform::MB_YESNO) != platform::IDYES)
            return;
        // Later items move up one place; ShowItems below renumbers the rows to match.
        items_.erase(items_.begin() + index);
    } else if (id == kCmdAddItem) {
        CFastMenuItemDlg dialog(this);
        if (dialog.DoModal() != platform::IDOK) return;
        items_.push_back({Bytes(dialog.code), Bytes(dialog.info), Bytes(dialog.pin)});
    } else {
        return;
    }
    ShowItems();
}

void CFastMenuDlg::ShowListMenu(QPoint at) {
    // A zero result means no command was chosen.
    if (const int id = controls::ExecMenuEntries(this, ListMenuEntries(at),
                                                 list_->viewport()->mapToGlobal(at)))
        RunListCommand(id, at);
}

}  // namespace pad
