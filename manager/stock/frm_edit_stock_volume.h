#pragma once
// frmEditStockVolume: adds a quantity to the stock of the tank being edited in the tank
// form, or removes one. It writes nothing to the database: OK hands the new stock and
// the change to the tank form, which stores both with its next Update. Not modal.

#include <QDialog>

#include "manager/stock/stock_change.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace manager {

class CManagerContext;
class ITankFormLink;

class CFrmEditStockVolume : public QDialog {
public:
    // The window for the tank form, shown; CDataError 13 (and no window) when the tank
    // form's Max or Stock box holds no number.
    static CFrmEditStockVolume* Open(CManagerContext& context, ITankFormLink& tankForm,
                                     QWidget* parent);

    // 1 the current stock, 2 the change, 3 the new stock.
    QLineEdit* Field(int index) const;
    QLabel* Warning() const { return warning_; }
    double Change() const { return change_; }

    void OnOK();
    void OnCancel();
    void reject() override;  // Esc: Cancel

protected:
    // The close box: the window goes, and the tank form's type box stays locked until
    // its edit ends.
    void closeEvent(QCloseEvent* event) override;

private:
    CFrmEditStockVolume(CManagerContext& context, ITankFormLink& tankForm, double capacity,
                        QWidget* parent);
    void RecomputeNewStock();

    ITankFormLink& tankForm_;
    double capacity_;
    double change_ = 0;
    QLineEdit* current_;
    QLineEdit* typed_;
    QLineEdit* newStock_;
    QLabel* warning_;
};

}  // namespace manager
