/*
 * Connects the Reports menu to the manager. AddReportCommands stores a factory in the parts, and
 * that factory builds a CReportMenu when the main window is made. The menu holds the report
 * windows, the parameter dialogs and a CReportCommands that keeps references to both.
 * CReportCommands::Run finds the menu item's row in the command table, makes the start folder
 * current, asks the row's dialogs through AskRun and passes the run to the viewer. A failure that
 * RunGuarded reports opens the error box.
 */
#include "manager/reports/menu/report_commands.h"

#include "manager/reports/menu/report_flows.h"
#include "manager/shell/data/data_error.h"
#include "manager/shell/error_box.h"
#include "manager/shell/manager_context.h"
#include "support/log_writer.h"

namespace manager::reports {
namespace {

constexpr long kErrPathNotFound = 76;

// What the main window holds: the commands with the windows and dialogs they use.
class CReportMenu final : public IReportCommands {
public:
    // Members are built in declaration order: windows_, then dialogs_, then commands_. That order
    // is why commands_ can take references to the other two, and moving those fields below it
    // would hand it unbuilt objects. Without a dialogs factory, CParameterDialogs gets the
    // windows' locale and today.
    CReportMenu(CManagerContext& context, IManagerWindows& windows, CReportMenuOptions options)
        : windows_(context, windows, options.windows),
          dialogs_(options.dialogs ? options.dialogs(context)
                                   : std::make_unique<CParameterDialogs>(
                                         context, CPeriodDialogOptions{options.windows.locale,
                                                                       options.windows.today})),
          commands_(context, *dialogs_, windows_, options.windows.locale) {}

    void Run(const std::string& menuItemName) override { commands_.Run(menuItemName); }

private:
    CReportWindows windows_;
    std::unique_ptr<IParameterDialogs> dialogs_;
    CReportCommands commands_;
};

}  // namespace

CReportCommands::CReportCommands(const CManagerContext& context, IParameterDialogs& dialogs,
                                 IReportViewer& viewer, QLocale locale)
    : context_(context), dialogs_(dialogs), viewer_(viewer), locale_(std::move(locale)) {}

void CReportCommands::Run(const std::string& menuItemName) {
    const CReportCommandRow* row = FindReportCommand(menuItemName);
    if (!row) {
        support::LogPrintf('*', "Reports menu: there is no report command %s",
                           menuItemName.c_str());
        return;
    }
    CErrorInfo error;
    // The guarded body both throws the missing-folder CDataError and runs AskRun, so a limit
    // AskRun rejects also ends here. The error box opens only after RunGuarded has returned false.
    const bool done = RunGuarded(
        [&] {
            // The reports' pictures are found beside the program, whatever a file
            // dialog left current.
            if (!context_.RestoreStartFolder()) {
                throw CDataError(
                    {kErrPathNotFound, kErrorSource, "Path not found: " + context_.StartFolder()});
            }
            if (std::optional<CRunParameters> run = AskRun(*row, dialogs_, locale_)) {
                viewer_.ShowReport(row->report, *run);
            }
        },
        error);
    if (!done) ShowErrorBox(error);
}

void AddReportCommands(CManagerParts& parts, CReportMenuOptions options) {
    // The options are moved into the lambda once, and each CReportMenu it makes gets its own copy.
    parts.reports = [options = std::move(options)](CManagerContext& context,
                                                   IManagerWindows& windows) {
        return std::make_unique<CReportMenu>(context, windows, options);
    };
}

}  // namespace manager::reports
