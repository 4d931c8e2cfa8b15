/*
 * Answers each dialog from the test's script first and otherwise with the standing answer for its
 * kind, recording every dialog it is asked.
 */
#include "tests/manager/reports/menu/scripted_dialogs.h"

#include <algorithm>

namespace reports_test {

std::optional<CDialogAnswer> CScriptedDialogs::Ask(CInputDialog dialog) {
    asked.push_back(dialog);
    if (onAsk) onAsk(dialog);
    // The script is searched from the front and the matching entry is erased, so two entries
    // queued for the same dialog answer its first and second showings in the order they were
    // added.
    const auto scripted = std::find_if(script.begin(), script.end(), [dialog](const auto& entry) {
        return entry.first == dialog;
    });
    if (scripted != script.end()) {
        std::optional<CDialogAnswer> answer = scripted->second;
        script.erase(scripted);
        return answer;
    }
    CDialogAnswer answer;
    switch (DesignOf(dialog).kind) {
        case CInputKind::PickList:
            answer.text = picked;
            break;
        case CInputKind::Limit:
            answer.text = limit;
            break;
        case CInputKind::Period:
            answer.period = period;
            break;
    }
    return answer;
}

}  // namespace reports_test
