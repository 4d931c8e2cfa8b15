#pragma once
// The six pick-list dialogs (work order, fluid name, reel, sphere, tank, user): an
// editable combo box listing the values found in the database, in which a value is
// picked or a pattern typed ("%" as wildcard). Each load opens a connection of its own
// for the query only; OK with an empty text is refused with the dialog's message.

#include <QString>

#include "manager/reports/dialogs/parameter_dialog.h"

class QComboBox;

namespace manager::reports {

class CPickListDialog final : public CParameterDialog {
public:
    CPickListDialog(const CManagerContext& context, const CInputDialogDesign& design);

    QString Text() const override;
    QComboBox& Box() const { return *box_; }

protected:
    void Load() override;
    void Unload() override;
    QWidget& Input() const override;

private:
    QComboBox* box_;
};

}  // namespace manager::reports
