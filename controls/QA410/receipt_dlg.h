// The printer module's receipt template: read from its memory, edited as
// text, written back; the built-in templates, one from a file, a test print,
// and the report templates behind "Report >>>".
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controls/QA410/printer_library.h"
#include "controls/framework/whole_block.h"

class QPlainTextEdit;

namespace qa {

class CReceiptDlg : public QDialog {
public:
    CReceiptDlg(QWidget* parent, const PrinterLibrary& library);

    // Set by the control before DoModal.
    int32_t address = 0;
    std::string serverName;
    // Picks the template file (title, filter, starting folder); "" for none.
    // Tests give their own.
    std::function<std::string(QWidget*, const std::string& folder)> chooseFile;

    int DoModal();
    // Caption, login (refused: nothing can be changed, printed or opened),
    // "Wait..." and the load 200 ms later. The edit stays read-only until the
    // module's template was read or a whole one loaded.
    void OnInitDialog();
    void Load();
    bool LoadRan() const { return loadRan_; }

    void OnSaveAndExit();   // 1
    void OnLoadDefault();   // 215
    void OnLoadCompact();   // 216
    void OnLoadFromFile();  // 217
    void OnPrintTest();     // 218
    void OnReports();       // 219

private:
    void ShowModuleForm(const std::vector<uint8_t>& bytes);
    void ShowBuiltIn(const std::vector<uint8_t>& templ);
    // The edit's text form; nothing after refusing it.
    std::optional<std::string> Text();

    const PrinterLibrary& library_;
    QPlainTextEdit* edit_;
    // "Wait..." and "Server Error" are no template: never written.
    controls::CWholeBlock template_;
    bool loadRan_ = false;
};

}  // namespace qa
