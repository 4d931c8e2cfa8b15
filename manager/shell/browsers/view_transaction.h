#pragma once
// ViewTransaction: the dispense transactions one at a time, newest first, with the
// dispense unit of the tank each came from beside both volumes. It only browses; its
// Refresh keeps the transaction on screen, so new ones are reached with First.

#include "manager/shell/data/record_form.h"

namespace manager {

class CViewTransaction : public CRecordForm {
public:
    explicit CViewTransaction(CManagerContext& context, QWidget* parent = nullptr);

    // The bound box of a column, as the system numbers them (0 JobNo ... 15 LineNo).
    QLineEdit* Field(int index) const;

private:
    std::vector<QLineEdit*> boxes_;
};

}  // namespace manager
