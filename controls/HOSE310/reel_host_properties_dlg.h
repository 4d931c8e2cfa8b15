// The settings of a whole reel host: the sphere number it puts into its
// transactions, the PIN codes it accepts by itself ("internal users") and
// its logic program, loaded when the dialog opens and saved on OK.
#pragma once

#include <QDialog>
#include <QPoint>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/framework/module_ctrl_base.h"
#include "controls/framework/whole_block.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace controls {
class CProgramEdit;
}

namespace hose {

// The user list's commands.
enum ReelHostCommand {
    ID_DELETE_USER = 110,
    ID_ADD_USER = 111,
};

class CReelHostPropertiesDlg : public QDialog {
public:
    explicit CReelHostPropertiesDlg(QWidget* parent = nullptr);

    // Set by the control before DoModal.
    uint32_t address = 0;
    std::string serverName;
    std::string moduleType;  // the control's data source name

    // IDOK after OK, IDCANCEL after Cancel, 0 when the loading was given up.
    int DoModal();

    // The handlers, public so that tests can run them on the dialog as it is.
    // OnInitDialog: false when the dialog ended while loading.
    bool OnInitDialog();
    void OnOK();
    void OnFactoryDefault();
    void OnPlcCodeChange();
    // The list's menu for a right click on the item in `row` (-1: on no item),
    // and the run of its command.
    std::vector<controls::MenuEntry> UserListMenu(int row) const;
    void OnUserListCommand(int id, int row);

    // The PIN codes as listed, in order.
    std::vector<std::string> Pins() const;
    bool EditPermission() const { return editPermission_; }

    void reject() override;  // [Esc] is Cancel

private:
    void OnUserListRClick(const QPoint& position);
    // One loading; 0 done, else the error (1 users, 3 program) with its stage.
    int Load(const char** stage);
    void AddPin(const std::string& pin);
    int Save();

    QLineEdit* sphere_;
    QTreeWidget* users_;
    controls::CProgramEdit* program_;
    QLabel* size_;
    QPushButton* ok_;
    QPushButton* factory_;
    // Open to changes only once the program was read, or the user chose to
    // start anew on a module that could not give it.
    controls::CWholeBlock programBlock_;
    bool editPermission_ = false;
};

}  // namespace hose
