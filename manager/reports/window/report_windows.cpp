/*
 * Turns a request to show a named report into a run in that report's window. The name is looked
 * up, the run's values are bound and the set-up is done on the calling thread, and only then is a
 * window found or made and the job started. Windows are kept per report name in reportWindows_.
 */
#include "manager/reports/window/report_windows.h"

#include "manager/reports/report_painter.h"
#include "manager/reports/report_setup.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/manager_context.h"
#include "manager/shell/window_host.h"

namespace manager::reports {
namespace {

constexpr long kErrItemNotFound = 3265;

}  // namespace

CReportWindows::CReportWindows(CManagerContext& context, IManagerWindows& windows,
                               CReportWindowOptions options)
    : context_(context), windows_(windows), options_(std::move(options)) {
    // After this, options_.files is never null.
    if (!options_.files) options_.files = &CReportFiles::BuiltIn();
    InstallReportFonts();
}

CReportWindow* CReportWindows::Window(const std::string& report) const {
    const auto it = reportWindows_.find(report);
    // QPointer reads null once its window has been deleted, so a deleted window is made anew at
    // the next showing.
    return it == reportWindows_.end() ? nullptr : it->second.data();
}

void CReportWindows::ShowReport(const std::string& report, const CRunParameters& run) {
    const CReportLayout* layout = options_.files->FindLayout(report);
    const CReportCommand* command = layout ? options_.files->FindCommand(layout->command) : nullptr;
    if (!command) {
        throw CDataError({kErrItemNotFound, kErrorSource, "There is no report " + report});
    }
    // This throws before any window is touched, so a bad value leaves the report's window and any
    // run in it as they were.
    BindRunValues(*command, run.values);

    CReportJob job;
    job.layout = *layout;
    job.command = *command;
    job.run = run;
    job.connectionText = context_.ConnectionText();
    job.locale = options_.locale;
    job.date = options_.today();
    job.spoolFolder = options_.spoolFolder;
    job.setup = RunReportSetup(job.layout, context_, run, options_.locale);

    CReportWindow* window = Window(report);
    if (!window) {
        window = new CReportWindow(report, options_.dialogs, windows_.MainWindow());
        windows_.Track(window, CWindowClosing::Hides);
        reportWindows_[report] = window;
    }
    window->StartRun(std::move(job));
}

}  // namespace manager::reports
