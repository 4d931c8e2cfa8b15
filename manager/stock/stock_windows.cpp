/*
 * Registers the tank form and the supplier form, each opened through OpenRecordForm, under their
 * Manage menu item names.
 */
#include "manager/stock/stock_windows.h"

#include "manager/shell/window_host.h"
#include "manager/stock/manage_fluids.h"
#include "manager/stock/manage_suppliers.h"

namespace manager {

void AddStockWindows(CManagerParts& parts) {
    parts.windows["mnuManageTanks"] = &OpenRecordForm<CManageFluids>;
    parts.windows["mnuManageSuppliers"] = &OpenRecordForm<CManageSuppliers>;
}

}  // namespace manager
