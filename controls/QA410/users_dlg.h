// The printer module's operators: the user table read from the module's
// memory into a list, edited there, and written back whole with "Ok".
#pragma once

#include <cstdint>
#include <string>

#include "controls/QA410/list_edit_dlg.h"
#include "controls/QA410/printer_library.h"
#include "controls/QA410/user_table.h"

namespace qa {

class CUsersDlg : public CListEditDlg {
public:
    CUsersDlg(QWidget* parent, const PrinterLibrary& library);

    // Set by the control before DoModal.
    int32_t address = 0;
    std::string rpName;  // the module type: its table
    std::string serverName;

    // Opening, then the load once the dialog shows.
    int DoModal();
    // Caption, login (refused: view mode), columns and "Wait...".
    void OnInitDialog();
    void Load();
    void OnOK();

    // View mode: the login was refused; PINs show as "****", nothing is saved.
    bool ViewMode() const { return viewMode_; }
    // The users as the list holds them (module bytes).
    std::vector<UserEntry> Users() const;

private:
    void OnAdd() override;
    void OnEdit(QTreeWidgetItem* item) override;
    void Show(QTreeWidgetItem* item, const UserEntry& user);
    UserEntry UserOf(const QTreeWidgetItem* item) const;

    const PrinterLibrary& library_;
    bool viewMode_ = false;
};

}  // namespace qa
