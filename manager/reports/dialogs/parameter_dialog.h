#pragma once
// What the nine report parameter dialogs share: the public flag OK, the caption, prompt
// and hint labels, OK (the default button, Enter) and Cancel, and their life as
// program-wide objects that are loaded on their first showing and after a Cancel.
//
//   CPickListDialog wo(context, DesignOf(CInputDialog::WO));
//   if (wo.ShowModal()) use(wo.Text());   // CDataError when the pick list cannot load
//
// OK hides the dialog and keeps it loaded: the next showing presents the same list, text
// or dates. Cancel, Escape and the window frame's close button clear OK and unload it:
// the next showing loads afresh. Only OK and Cancel change OK.

#include <QDialog>

#include "manager/reports/dialogs/input_dialog_designs.h"

class QGridLayout;
class QLabel;
class QPushButton;

namespace manager {
class CManagerContext;
}

namespace manager::reports {

class CParameterDialog : public QDialog {
public:
    const CInputDialogDesign& Design() const { return design_; }
    // True when the last showing ended with OK.
    bool OK() const { return ok_; }
    bool Loaded() const { return loaded_; }
    // The input's text as typed (a pick list's or a limit's; "" in the period dialog).
    virtual QString Text() const { return {}; }

    // Loads the dialog when it is not loaded and shows it modally, without an owner
    // window; returns OK. A load that fails raises CDataError and shows nothing.
    bool ShowModal();

    // Cancel: OK false, the dialog unloaded (and hidden).
    void reject() override;

protected:
    CParameterDialog(const CManagerContext& context, const CInputDialogDesign& design);

    const CManagerContext& Context() const { return context_; }
    // The dialog's grid: the prompt label at (0, 0); the hint below the input, which
    // goes to (1, 0), or in the period dialog at (0, 2), beside the start picker.
    QGridLayout& Grid() const { return *grid_; }
    QLabel& Prompt() const { return *prompt_; }
    QLabel& Hint() const { return *hint_; }

    // The load: the icon "..\Company.ico" when present and the language texts; the
    // dialogs add their input's own steps. The input gets the focus.
    virtual void Load();
    // What Cancel drops, so that the next load starts afresh.
    virtual void Unload() = 0;
    // The input control, which has the focus when the dialog shows.
    virtual QWidget& Input() const = 0;
    // OK pressed: true when the dialog may close with OK. Refuses an empty text with the
    // design's message, the focus back on the input, and lets anything else pass.
    virtual bool Confirm();

private:
    void OnOk();

    const CManagerContext& context_;
    const CInputDialogDesign& design_;
    bool ok_ = false;
    bool loaded_ = false;
    QGridLayout* grid_;
    QLabel* prompt_;
    QLabel* hint_;
};

}  // namespace manager::reports
