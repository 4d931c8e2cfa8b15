// What the users and the job numbers dialogs share: a list the module's table
// fills (one "Wait..." item until it is read), its popup menu (Add new and
// DeleteAll on the empty part; Delete, Edit and DeleteAll on an item), and
// whether a save may write. The table goes back whole, so a list that was
// never read would erase every entry the user did not type again: the menus
// are offered, and the table written, only once the module's table was read.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "controls/framework/module_ctrl_base.h"
#include "controls/framework/whole_block.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace qa {

// The list menus' commands.
constexpr int kCmdAddNew = 104;
constexpr int kCmdDelete = 105;
constexpr int kCmdDeleteAll = 106;
constexpr int kCmdEdit = 107;

class CListEditDlg : public QDialog {
public:
    // The menu at an item, or at the empty part of the list (nullptr), as the
    // popup shows it; empty until the table was read, and without permission.
    std::vector<controls::MenuEntry> ListMenuEntries(QTreeWidgetItem* item) const;
    // What a chosen entry does (the popup's choice; tests call it directly).
    void OnListCommand(int id, QTreeWidgetItem* item);

    QTreeWidget* List() const { return list_; }
    // The items the user works with (the "Wait..." item is none of them).
    std::vector<QTreeWidgetItem*> Items() const;
    // True once the module's table was read (with permission to change it).
    bool MayWrite() const { return table_.MayWrite(); }

protected:
    CListEditDlg(QWidget* parent, std::string deleteAllQuestion, std::string deleteAllCaption);

    // Makes the list (with its id) inside the dialog, at the rectangle.
    void CreateList(int id, QRect where);
    // One "Wait..." item, until the table is read.
    void ShowWaiting();
    // The table was read: the list holds the module's items from now on.
    void BeginItems();
    // The login's answer: without it the list is only shown.
    void SetEditPermission(bool permitted) { table_.SetEditPermission(permitted); }

    // "Add new" and "Edit" open the dialog's edit dialog.
    virtual void OnAdd() = 0;
    virtual void OnEdit(QTreeWidgetItem* item) = 0;

private:
    void ShowMenu(const QPoint& at);

    std::string deleteAllQuestion_;
    std::string deleteAllCaption_;
    QTreeWidget* list_ = nullptr;
    controls::CWholeBlock table_;
};

}  // namespace qa
