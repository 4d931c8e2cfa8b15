// The printer module's report templates: the 1024-byte block at 0xF800, one
// edit per field, read from the module and written back whole.
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "controls/QA410/printer_library.h"
#include "controls/framework/whole_block.h"

class QPlainTextEdit;

namespace qa {

class CReportsDlg : public QDialog {
public:
    CReportsDlg(QWidget* parent, const PrinterLibrary& library);

    // Set by the receipt editor before DoModal.
    int32_t address = 0;
    std::string serverName;

    int DoModal();
    // Caption, "Wait..." and the load 100 ms later; the edits are read-only
    // until the module's block was read or the built-in one loaded.
    void OnInitDialog();
    void Load();
    bool LoadRan() const { return loadRan_; }

    void OnSaveAndExit();  // 1
    void OnLoadDefault();  // 215

    // The block the edits make (each cut to its field); nothing after a
    // character the module cannot store was refused.
    std::optional<std::vector<uint8_t>> Block();

private:
    QPlainTextEdit* Edit(int id) const;

    const PrinterLibrary& library_;
    // Written only whole: the fields of a block never read are "Wait..." and empties.
    controls::CWholeBlock block_;
    bool loadRan_ = false;
};

}  // namespace qa
