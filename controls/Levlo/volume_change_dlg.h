// "Add or remove volume": the change typed in edit 204 added to the current
// stock gives the new stock, bounded to 0 and the tank's maximum; the warning
// line (206) says when a bound was applied.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace levlo {

class CVolumeChangeDlg : public QDialog {
public:
    explicit CVolumeChangeDlg(QWidget* parent);

    // IDOK (newStock holds the result) or IDCANCEL.
    int DoModal();
    void OnInitDialog();
    void OnChangeVolume();
    void OnOK();

    double maximum = 0;
    double stock = 0;
    double newStock = 0;

private:
    // The new stock from edit 204, bounded; the warning line when asked.
    void Compute(bool showWarning);

    QLabel* current_;
    QLineEdit* change_;
    QLabel* result_;
    QLabel* warning_;
};

}  // namespace levlo
