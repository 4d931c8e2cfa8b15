#pragma once
// ManageSuppliers: the record form of table Suppliers. It checks none of the values; its
// Update writes the key box's text into SupplierID (so a supplier can be renamed; tanks
// keep the id they name), reads the table again and finds the stored supplier.

#include "manager/shell/data/record_form.h"

class QComboBox;
class QLineEdit;

namespace manager {

class CManageSuppliers : public CRecordForm {
public:
    explicit CManageSuppliers(CManagerContext& context, QWidget* parent = nullptr);

    QComboBox* KeyBox() const { return KeyCombo(); }
    // txtFields(1) to txtFields(7).
    QLineEdit* Field(int index) const { return fields_.at(static_cast<size_t>(index - 1)); }

    void OnUpdate() override;

private:
    std::vector<QLineEdit*> fields_;
};

}  // namespace manager
