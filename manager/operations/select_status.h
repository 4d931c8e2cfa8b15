#pragma once
// The status picker (Select_Status) of a work-order line: open, closed or not applicable,
// as the language names them, preselected from what the line's cell shows ("Open",
// "Closed", "NA"). OK hands on 0, -1 or NULL for a text that is exactly one of the three;
// any other typed text hands on nothing. Non-modal.

#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "manager/operations/picker_dialog.h"

namespace manager {

class CSelectStatus : public CPickerDialog {
public:
    // The value to write: 0, -1 or NULL (nothing).
    using Chosen = std::function<void(const std::optional<std::string>& status)>;
    CSelectStatus(const CManagerContext& context, Chosen chosen, QWidget* parent = nullptr);

    // The three texts, and the one the cell's text stands for preselected (none when the
    // cell shows something else). Nothing here can fail: a missing text is reported by
    // the language lookup and listed empty.
    void Load(const QString& shown);

    QComboBox& Status() const { return Box(); }

protected:
    void HandOn() override;

private:
    Chosen chosen_;
    QStringList texts_;  // texts 6311, 6312, 6313
};

}  // namespace manager
