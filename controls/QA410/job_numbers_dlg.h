// The job numbers the printer module accepts: its list of 64 numbers read
// into a list, edited there and written back whole with "Save and Exit".
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/QA410/list_edit_dlg.h"

class QLineEdit;

namespace qa {

class CJobNumbersDlg : public CListEditDlg {
public:
    explicit CJobNumbersDlg(QWidget* parent);

    // Set by the control before DoModal.
    int32_t address = 0;
    std::string rpName;
    std::string serverName;

    int DoModal();
    // Caption, login (refused: the list stays editable, only saving is off),
    // the column, "Wait..." and the load 100 ms later.
    void OnInitDialog();
    void Load();
    void OnSaveAndExit();

    bool LoadRan() const { return loadRan_; }
    // The numbers as the list holds them (module bytes).
    std::vector<std::string> Jobs() const;

private:
    void OnAdd() override;
    void OnEdit(QTreeWidgetItem* item) override;

    bool loadRan_ = false;
};

// One job number: edit 221, OK and Cancel; the caller sets the caption.
class CJobNumberEditDlg : public QDialog {
public:
    CJobNumberEditDlg(QWidget* parent, const std::string& caption);

    std::string jobNumber;  // module bytes; shown at opening, typed after OK

    int DoModal();
    void OnOK();

private:
    QLineEdit* edit_;
};

}  // namespace qa
