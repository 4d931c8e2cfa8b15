#include "manager/operations/operations_windows.h"

#include "manager/operations/manage_jobs.h"
#include "manager/operations/manage_presets.h"
#include "manager/operations/manage_printing.h"
#include "manager/operations/manage_users.h"
#include "manager/shell/window_host.h"

namespace manager {
namespace {

// A form that could not read its data has said so and is not shown.
template <class Form>
WindowFactory FormFactory() {
    return [](CManagerContext& context, QWidget* parent) -> QWidget* {
        auto* form = new Form(context, parent);
        if (form->Loaded()) return form;
        delete form;
        return nullptr;
    };
}

}  // namespace

void AddOperationsWindows(CManagerParts& parts) {
    parts.windows["mnuManageUsers"] = FormFactory<CManageUsers>();
    parts.windows["mnuManagePresets"] = FormFactory<CManagePresets>();
    parts.windows["mnuManageJobs"] = FormFactory<CManageJobsByjob>();
    parts.windows["mnuManagePrinting"] = FormFactory<CManagePrinting>();
}

}  // namespace manager
