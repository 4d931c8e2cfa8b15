// The keypad's fast menu: up to 16 quick entries (a code, a short text and an
// optional PIN) read from the module when the dialog opens, edited in a list
// and written back on OK.
#pragma once

#include <QDialog>
#include <QPoint>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/PAD310/keypad_memory.h"
#include "controls/framework/module_ctrl_base.h"

class QPushButton;
class QTreeWidget;

namespace pad {

// The list's menu.
constexpr int kCmdEditItem = 108;
constexpr int kCmdDeleteItem = 109;
constexpr int kCmdAddItem = 110;

class CFastMenuDlg : public QDialog {
public:
    explicit CFastMenuDlg(QWidget* parent);

    // Set by the control before DoModal.
    int32_t address = 0;
    std::string rpName;
    std::string serverName;

    int DoModal();
    // Caption, login, the list's columns and "Wait...".
    void OnInitDialog();
    // Reads the fast menu into the list; false when the user cancelled (the
    // dialog ends).
    bool Load();
    void OnOK();

    // The list's menu for a point of the list, and its commands on the item
    // there (tests run them directly).
    std::vector<controls::MenuEntry> ListMenuEntries(QPoint at) const;
    void RunListCommand(int id, QPoint at);

    bool EditPermission() const { return editPermission_; }
    const std::vector<FastMenuItem>& Items() const { return items_; }

private:
    void ShowItems();
    int ItemAt(QPoint at) const;
    void ShowListMenu(QPoint at);

    QTreeWidget* list_;
    QPushButton* ok_;
    std::vector<FastMenuItem> items_;
    bool editPermission_ = false;
};

}  // namespace pad
