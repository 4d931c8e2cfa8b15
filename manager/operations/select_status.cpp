/*
 * Offers the three work-order states in their language texts and maps the chosen text back to its
 * stored value. Load fills texts_ in kStates order and preselects the entry whose English cell
 * text matches. HandOn finds the typed text in texts_ and passes that index's value to the
 * callback.
 */
#include "manager/operations/select_status.h"

#include <QComboBox>

#include "manager/shell/language_texts.h"

namespace manager {
namespace {

// What the work-order grid shows for each state, whatever the language, with the value
// stored for it.
struct CState {
    const char* shown;
    int16_t textId;
    std::optional<std::string> value;
};
// Order matters: texts_ is filled in this order, so index i of texts_ maps back to
// kStates[i].value in HandOn.
const CState kStates[] = {{"Open", 6311, "0"}, {"Closed", 6312, "-1"}, {"NA", 6313, std::nullopt}};

}  // namespace

CSelectStatus::CSelectStatus(const CManagerContext& context, Chosen chosen, QWidget* parent)
    : CPickerDialog(context, {"Select_Status", "Set status", 6310, "Status", 2311, "Status"},
                    parent),
      chosen_(std::move(chosen)) {}

void CSelectStatus::Load(const QString& shown) {
    Translate();
    for (const CState& state : kStates) {
        texts_ << QString::fromStdString(GetLanguageText(Context(), state.textId));
        Box().addItem(texts_.back());
    }
    // The box is cleared first, so a cell text that matches none of the three leaves the box empty
    // instead of at the first item.
    Box().setEditText({});
    for (size_t i = 0; i < std::size(kStates); ++i) {
        if (shown == kStates[i].shown) Box().setEditText(texts_[static_cast<int>(i)]);
    }
}

void CSelectStatus::HandOn() {
    const QString typed = Box().currentText();
    // Matches are exact and case-sensitive. If two language texts are equal, the first one wins; a
    // text that matches none calls nothing.
    for (int i = 0; i < texts_.size(); ++i) {
        if (typed == texts_[i]) {
            if (chosen_) chosen_(kStates[i].value);
            return;
        }
    }
}

}  // namespace manager
