#pragma once
// The six flows of the report commands (see report_command_table.h): each asks its
// row's dialogs in order and makes the run of the row's report from the answers.

#include <QLocale>
#include <optional>

#include "manager/reports/dialogs/parameter_dialogs.h"
#include "manager/reports/menu/report_command_table.h"
#include "manager/reports/run_parameters.h"

namespace manager::reports {

// The run the row's command passes its report; nothing when the user did not confirm a
// dialog, which ends the command: no later dialog opens and what an earlier one gave is
// dropped. A limit that is no number, or out of its range, raises CDataError after the
// period was asked.
std::optional<CRunParameters> AskRun(const CReportCommandRow& row, IParameterDialogs& dialogs,
                                     const QLocale& locale);

}  // namespace manager::reports
