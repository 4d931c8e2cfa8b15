#pragma once
// The part-number picker (Select_PartNo) of a work-order line: the article numbers of the
// tanks' fluids, the line's own part number preselected; OK hands on what the box holds,
// chosen or typed, also empty. Non-modal: the work-order form stays usable meanwhile.

#include <functional>
#include <string>

#include "manager/operations/picker_dialog.h"

namespace manager {

class CSelectPartNo : public CPickerDialog {
public:
    using Chosen = std::function<void(const std::string& partNo)>;
    CSelectPartNo(const CManagerContext& context, Chosen chosen, QWidget* parent = nullptr);

    // Lists the article numbers (not empty; one per tank, so a number several tanks
    // share is listed as often) in article-number order on a connection of its own, and
    // preselects `current`. Raises CDataError when the database cannot be read.
    void Load(const QString& current);

    QComboBox& PartSelect() const { return Box(); }

protected:
    void HandOn() override;

private:
    Chosen chosen_;
};

}  // namespace manager
