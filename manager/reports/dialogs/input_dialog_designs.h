#pragma once
// The nine parameter dialogs the report commands ask with, as one table: their names,
// design texts and text ids, the input control's name, the pick list's query and the
// ids of the message that refuses an empty input. Three classes build them: the six
// pick-list dialogs (an editable combo box filled from the database), the two limit
// dialogs (a text box) and the period dialog (two date pickers).

#include <cstdint>
#include <vector>

namespace manager::reports {

enum class CInputDialog {
    WO,
    Grade,
    ReelNo,
    SphereNo,
    TankNo,
    User,
    VolLimit,
    FreqLimit,
    TimePeriod
};

enum class CInputKind { PickList, Limit, Period };

struct CInputDialogDesign {
    CInputDialog dialog;
    CInputKind kind;
    const char* name;  // the dialog's name ("Input_WO")
    const char* title;
    int16_t titleId;
    const char* prompt;  // Label0 ("label0" in the period dialog)
    int16_t promptId;
    const char* hint;  // Label1
    int16_t hintId;
    const char* input;  // the input control ("WO_Input"; the start picker of the period)
    const char* query;  // the pick list's query, its first column listed; "" for the others
    // The message that refuses an empty input: its text id and its caption's id (0: the
    // dialog refuses nothing).
    int16_t emptyPromptId;
    int16_t emptyTitleId;
};

const std::vector<CInputDialogDesign>& InputDialogDesigns();
const CInputDialogDesign& DesignOf(CInputDialog dialog);

}  // namespace manager::reports
