// The small input dialog of the print commands: one edit, OK and Cancel; the
// caller sets the caption and takes the text after OK.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;

namespace qa {

class CValueInputDlg : public QDialog {
public:
    CValueInputDlg(QWidget* parent, const std::string& caption);

    // IDOK (the text is in value) or IDCANCEL.
    int DoModal();
    void OnOK();

    std::string value;  // UTF-8

private:
    QLineEdit* edit_;
};

}  // namespace qa
