/*
 * Base for the list dialogs. It builds the tree list with a custom context menu, shows a "Wait..."
 * placeholder until the subclass has read the module, and runs the menu's commands. ShowMenu asks
 * ListMenuEntries for the entries at the clicked spot and hands the choice to OnListCommand.
 * OnListCommand acts only on ids those same entries offer: Add and Edit go to the subclass, while
 * Delete and DeleteAll remove items directly. table_ gates all of it, since no entries exist
 * before BeginItems marks it read or without permission.
 */
#include "controls/QA410/list_edit_dlg.h"

#include <QTreeWidget>

#include "platform/ui/message_box.h"

namespace qa {
namespace {

// Marks the "Wait..." item.
constexpr int kPlaceholderRole = Qt::UserRole + 1;

}  // namespace

CListEditDlg::CListEditDlg(QWidget* parent, std::string deleteAllQuestion,
                           std::string deleteAllCaption)
    : QDialog(parent),
      deleteAllQuestion_(std::move(deleteAllQuestion)),
      deleteAllCaption_(std::move(deleteAllCaption)) {}

void CListEditDlg::CreateList(int id, QRect where) {
    list_ = new QTreeWidget(this);
    list_->setObjectName(QString("id%1").arg(id));
    list_->setGeometry(where);
    // A flat list: no expand decorations for top-level rows.
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    // The custom policy makes the list emit the click point, so ShowMenu can build the menu for
    // the item under it.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowMenu(at); });
}

void CListEditDlg::ShowWaiting() {
    list_->clear();
    auto* wait = new QTreeWidgetItem(list_, QStringList{"Wait..."});
    wait->setData(0, kPlaceholderRole, true);
}

void CListEditDlg::BeginItems() {
    // Clearing drops the placeholder; marking the table read is what lets MayWrite and the menus
    // turn on.
    list_->clear();
    table_.MarkRead();
}

std::vector<QTreeWidgetItem*> CListEditDlg::Items() const {
    std::vector<QTreeWidgetItem*> items;
    // Only top-level rows are counted, which is all the dialogs create.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list_->topLevelItem(i);
        if (!item->data(0, kPlaceholderRole).toBool()) items.push_back(item);
    }
    return items;
}

std::vector<controls::MenuEntry> CListEditDlg::ListMenuEntries(QTreeWidgetItem* item) const {
    using K = controls::MenuEntry::Kind;
    // Before reading or without permission, no entry at all, so ShowMenu shows nothing.
    if (!table_.MayWrite()) return {};
    if (!item)
        return {{K::Command, kCmdAddNew, "Add new"}, {K::Command, kCmdDeleteAll, "DeleteAll"}};
    return {{K::Command, kCmdDelete, "Delete"},
            {K::Command, kCmdEdit, "Edit"},
            {K::Command, kCmdDeleteAll, "DeleteAll"}};
}

void CListEditDlg::OnListCommand(int id, QTreeWidgetItem* item) {
    bool offered = false;
    // Checking the id against what is offered at this item makes a direct call do nothing when the
    // command is not on that menu. Examples are Edit with a null item, or any command before the
    // table was read.
    for (const auto& entry : ListMenuEntries(item)) offered = offered || entry.id == id;
    if (!offered) return;
    switch (id) {
        case kCmdAddNew:
            OnAdd();
            break;
        case kCmdEdit:
            OnEdit(item);
            break;
        case kCmdDelete:
            // Deleting a QTreeWidgetItem takes it out of its tree.
            delete item;
            break;
        case kCmdDeleteAll:
            // Only the list is emptied here; nothing is written to the module.
            if (platform::MessageBox(deleteAllQuestion_, deleteAllCaption_, platform::MB_YESNO) ==
                platform::IDYES)
                list_->clear();
            break;
        default:
            break;
    }
}

void CListEditDlg::ShowMenu(const QPoint& at) {
    // itemAt gives nullptr on the empty part, which selects the Add new/DeleteAll menu.
    QTreeWidgetItem* item = list_->itemAt(at);
    const auto entries = ListMenuEntries(item);
    if (entries.empty()) return;
    // The point arrives in viewport coordinates, hence the viewport's mapToGlobal. An id of 0 is
    // taken as no choice.
    if (const int id = controls::ExecMenuEntries(this, entries, list_->viewport()->mapToGlobal(at)))
        OnListCommand(id, item);
}

}  // namespace qa
