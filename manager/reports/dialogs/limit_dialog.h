#pragma once
// The volume-limit and frequency-limit dialogs: a text box for the warning limit. Any
// text but the empty one passes; the report command converts it.

#include <QString>

#include "manager/reports/dialogs/parameter_dialog.h"

class QLineEdit;

namespace manager::reports {

class CLimitDialog final : public CParameterDialog {
public:
    CLimitDialog(const CManagerContext& context, const CInputDialogDesign& design);

    QString Text() const override;
    QLineEdit& Box() const { return *box_; }

protected:
    void Unload() override;
    QWidget& Input() const override;

private:
    QLineEdit* box_;
};

}  // namespace manager::reports
