#pragma once
// The receipt set-up (ManagePrinting): the rows of table ReceiptTable that tell the
// database service which receipts to print for a dispense on a reel and sphere, with the
// template, the destination and whether the printing system prints it. The window checks
// none of the values; a new row starts with the default template and Windows printing
// off, and stays last until Refresh.

#include <string>
#include <vector>

#include "manager/shell/data/record_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace manager {

class CManagePrinting : public CRecordForm {
public:
    CManagePrinting(CManagerContext& context, QWidget* parent = nullptr);

    // False when the data could not be read (reported): the window is not to be shown.
    bool Loaded() const { return loaded_; }
    // The program folder's receipt folder; the site's is looked in before it.
    const std::string& TemplateFolder() const { return templateFolder_; }
    QComboBox& TemplateBox() const { return *template_; }

    void OnAdd() override;
    void OnEdit() override;
    void SetButtons(bool browsing) override;

private:
    // The boxes of Add and Edit: all but the record number unlocked, Update available.
    void BeginChange();

    std::string templateFolder_;
    std::vector<std::string> templateFolders_;
    QLineEdit* printId_;
    QComboBox* template_;
    QCheckBox* printType_;
    bool loaded_ = false;
};

}  // namespace manager
