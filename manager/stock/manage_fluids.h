#pragma once
// ManageFluids: the record form of table Fluid, one tank per row: the fluid, its
// volumes with their scaled values, the units, the settings the database service uses
// for the tank monitor and the pump, the numeric stock update switch and the messaging
// status. It follows the shared record form and differs in: the tank-type rule (a third
// character "1" takes manual stock handling away), its own button sets, the stock window
// whose change is stored with the tank as a filling-history row in one transaction, the
// recipient form, and the reset of the messaging status.

#include <QPointer>
#include <map>

#include "manager/shell/data/record_form.h"
#include "manager/shell/window_host.h"
#include "manager/stock/frm_edit_stock_volume.h"
#include "manager/stock/tank_form_link.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace manager {

class CManageFluids : public CRecordForm, public ITankFormLink, public IHiddenBehindWindow {
public:
    explicit CManageFluids(CManagerContext& context, QWidget* parent = nullptr);

    // txtFields(index) as the system numbers them: 0 to 15 and 19 (13 and 14 are the
    // hidden boxes of the pending stock change).
    QLineEdit* Field(int index) const { return fields_.at(index); }
    QComboBox* SupplierBox() const { return supplier_; }
    QCheckBox* NumericUpdateBox() const { return numericUpdate_; }
    // Scaled(4) to Scaled(7): Max, Reorder, Min and Stock times the tank unit scale.
    QLabel* Scaled(int index) const { return scaled_.at(index); }
    QPushButton* EditStockButton() const { return editStock_; }
    CFrmEditStockVolume* StockWindow() const { return stockWindow_; }
    QWidget* RecipientForm() const { return recipientForm_; }

    void OnAdd() override;
    void OnEdit() override;
    void OnUpdate() override;
    void OnCancel() override;
    void SetButtons(bool browsing) override;
    void EnterEditButtons(bool browsing);
    void ApplyTankType();
    // Scaled(4..7) from the boxes' texts; an empty scale keeps them; a box that holds no
    // number raises CDataError 13.
    void ShowScaledValues();
    void OnEditStock();
    void OnRecipientTable();
    void OnResetMessageStatus();
    void ShowTankTypeHelp();

    // ITankFormLink
    std::string MaxText() const override;
    std::string StockText() const override;
    std::string DispenseUnitText() const override;
    std::string TankNoText() const override;
    void SetStockText(const std::string& text) override;
    void SetStockChange(const std::string& removed, const std::string& added) override;
    void FocusStock() override;
    void UnlockTankType() override;
    void HideEditStock() override;
    void ShowAgain() override;

    // IHiddenBehindWindow: the recipient list while it is open.
    QWidget* WindowInFront() const override;

protected:
    void AfterMove() override { ShowScaledValues(); }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildControls();
    void LoadSupplierList();
    void OnTankFieldChanged(int index);
    void SetScaled(int index);
    // The boxes Edit (not Stock) or Add (Stock too) unlock; all of them when locking.
    void LockTankBoxes(bool locked, bool withStock);
    // Stores the row and, with a pending stock change, its filling-history row in one
    // transaction. False after a failed history row has been reported.
    bool WriteTankAndHistory();
    void CloseStockWindow();
    void Track(QWidget* window);

    std::map<int, QLineEdit*> fields_;
    std::map<int, QLabel*> scaled_;
    QComboBox* supplier_ = nullptr;
    QCheckBox* numericUpdate_ = nullptr;
    QLabel* typeCaption_ = nullptr;
    QPushButton* editStock_ = nullptr;
    QPushButton* recipientTable_ = nullptr;
    QPushButton* resetMessageStatus_ = nullptr;
    QPointer<CFrmEditStockVolume> stockWindow_;
    QPointer<QWidget> recipientForm_;
    bool closing_ = false;
};

}  // namespace manager
