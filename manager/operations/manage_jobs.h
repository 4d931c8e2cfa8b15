#pragma once
// The work-order form (ManageJobsByjob): a work order is every row of table JobNumber with
// one number; its lines (line, part number, allocated and dispensed volume, status) are
// edited in the grid. The part number and the status are set only with their pickers,
// which write into the line they were opened for, and only while that work order is
// still being edited.

#include <QPointer>
#include <optional>

#include "manager/operations/key_grid_form.h"
#include "manager/operations/select_part_no.h"
#include "manager/operations/select_status.h"

namespace manager {

class CManageJobsByjob : public CKeyGridForm {
public:
    CManageJobsByjob(CManagerContext& context, QWidget* parent = nullptr);

    void OnEdit() override;

    // A pick button of the grid: the picker of the cell's column, or the one already
    // open brought to the front.
    void OpenPicker(const QModelIndex& cell);
    CSelectPartNo* PartPicker() const { return partPicker_; }
    CSelectStatus* StatusPicker() const { return statusPicker_; }

protected:
    void ReportGridFailure(const CErrorInfo& info) override;
    bool AcceptRename(const std::string& newKey) override;

private:
    // The line a picker was opened for: its work order and its row (none for the
    // add-row line, where the pick begins a new line).
    struct CPickTarget {
        CValue workOrder;
        std::optional<CBookmark> line;
    };
    CPickTarget TargetOf(const QModelIndex& cell);
    void WritePick(const CPickTarget& target, const char* field, const CValue& value);

    QPointer<CSelectPartNo> partPicker_;
    QPointer<CSelectStatus> statusPicker_;
};

}  // namespace manager
