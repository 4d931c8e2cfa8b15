#pragma once
// The presets form (ManagePresets): a preset is every row of table PresetsPerCode with
// one code; its tasks (reel, tank, volume, function, information) are edited in the grid.
// Typing a code acts while adding and while editing; a change in the grid makes Update
// available; the Function column's header explains the function codes.

#include "manager/operations/key_grid_form.h"

namespace manager {

class CManagePresets : public CKeyGridForm {
public:
    CManagePresets(CManagerContext& context, QWidget* parent = nullptr);

    // The help box of the Function column's header.
    void ShowFunctionHelp();

protected:
    void EnableGridEditing() override;
    void DisableGridEditing() override;
    void ReportGridFailure(const CErrorInfo& info) override;

private:
    QLabel* functionHelp_;
};

// The help box's text: one line per function code, in the system's order and spacing.
std::string FunctionHelpText(const CManagerContext& context);

}  // namespace manager
