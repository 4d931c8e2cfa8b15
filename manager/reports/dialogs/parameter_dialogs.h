#pragma once
// How a report command asks for its parameters: one dialog at a time, modally, with the
// dialog's answer when the user confirmed it. CParameterDialogs holds the nine dialogs
// as program-wide objects, each made on its first use and kept, so that a dialog shows
// its last list, text or dates again after OK. Tests put scripted answers in its place.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "manager/reports/dialogs/input_dialog_designs.h"
#include "manager/reports/dialogs/time_period_dialog.h"
#include "manager/reports/run_parameters.h"

namespace manager::reports {

struct CDialogAnswer {
    std::string text;  // a pick list's or a limit's text, as typed
    CPeriod period;    // the period dialog's
};

class IParameterDialogs {
public:
    virtual ~IParameterDialogs() = default;
    // Shows the dialog modally: its answer when the showing ended with OK, nothing
    // otherwise. A dialog that cannot load raises CDataError and shows nothing.
    virtual std::optional<CDialogAnswer> Ask(CInputDialog dialog) = 0;
};

class CParameterDialog;

class CParameterDialogs final : public IParameterDialogs {
public:
    explicit CParameterDialogs(const CManagerContext& context, CPeriodDialogOptions period = {});
    ~CParameterDialogs() override;

    std::optional<CDialogAnswer> Ask(CInputDialog dialog) override;
    // The dialog, made on first use.
    CParameterDialog& Dialog(CInputDialog dialog);

private:
    const CManagerContext& context_;
    CPeriodDialogOptions period_;
    std::map<CInputDialog, std::unique_ptr<CParameterDialog>> dialogs_;
};

}  // namespace manager::reports
