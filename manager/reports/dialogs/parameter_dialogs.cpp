/*
 * Makes each of the nine dialogs on its first request, according to its design's kind, and keeps
 * it in the map. Later asks therefore reuse the same object with its loaded state. Ask shows the
 * dialog and turns an OK into an answer: the text, plus the period when the dialog is the period
 * dialog.
 */
#include "manager/reports/dialogs/parameter_dialogs.h"

#include "manager/reports/dialogs/limit_dialog.h"
#include "manager/reports/dialogs/pick_list_dialog.h"

namespace manager::reports {

CParameterDialogs::CParameterDialogs(const CManagerContext& context, CPeriodDialogOptions period)
    : context_(context), period_(std::move(period)) {}

CParameterDialogs::~CParameterDialogs() = default;

CParameterDialog& CParameterDialogs::Dialog(CInputDialog dialog) {
    // operator[] inserts an empty pointer for a dialog not yet asked for, and the switch below
    // fills it.
    std::unique_ptr<CParameterDialog>& made = dialogs_[dialog];
    if (!made) {
        const CInputDialogDesign& design = DesignOf(dialog);
        switch (design.kind) {
            case CInputKind::PickList:
                made = std::make_unique<CPickListDialog>(context_, design);
                break;
            case CInputKind::Limit:
                made = std::make_unique<CLimitDialog>(context_, design);
                break;
            case CInputKind::Period:
                // The period dialog finds its own design and gets the options given to
                // CParameterDialogs.
                made = std::make_unique<CTimePeriodDialog>(context_, period_);
                break;
        }
    }
    return *made;
}

std::optional<CDialogAnswer> CParameterDialogs::Ask(CInputDialog which) {
    CParameterDialog& dialog = Dialog(which);
    if (!dialog.ShowModal()) return std::nullopt;
    CDialogAnswer answer;
    answer.text = dialog.Text().toStdString();
    // For every other dialog the answer's period stays default-constructed.
    if (const auto* period = dynamic_cast<const CTimePeriodDialog*>(&dialog)) {
        answer.period = period->Period();
    }
    return answer;
}

}  // namespace manager::reports
