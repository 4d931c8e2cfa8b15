#pragma once
// The Reports menu's commands behind the shell's IReportCommands: Run(menu item) makes
// the start folder current, runs the item's flow (its dialogs, then its report through
// the report windows with this run's values and texts). A failure anywhere, a dialog's
// pick list included, shows the error box (number, source, description) and ends the
// command; the manager goes on. A name that is no report command is logged and does
// nothing.
//
//   manager::CManagerParts parts;
//   manager::reports::AddReportCommands(parts);   // in manager/main.cpp

#include <QDate>
#include <QLocale>
#include <functional>
#include <memory>

#include "manager/reports/dialogs/parameter_dialogs.h"
#include "manager/reports/window/report_viewer.h"
#include "manager/reports/window/report_windows.h"
#include "manager/shell/report_commands.h"
#include "manager/shell/window_host.h"

namespace manager::reports {

class CReportCommands final : public IReportCommands {
public:
    CReportCommands(const CManagerContext& context, IParameterDialogs& dialogs,
                    IReportViewer& viewer, QLocale locale = QLocale::system());

    void Run(const std::string& menuItemName) override;

private:
    const CManagerContext& context_;
    IParameterDialogs& dialogs_;
    IReportViewer& viewer_;
    QLocale locale_;
};

struct CReportMenuOptions {
    // The report windows' options; their locale and date serve the dialogs and the
    // limits too.
    CReportWindowOptions windows;
    // The dialogs the commands ask with (tests answer through their own); empty: the
    // program's dialogs.
    std::function<std::unique_ptr<IParameterDialogs>(const CManagerContext&)> dialogs;
};

// Gives the manager its report commands: the report windows, the dialogs and the
// commands, made when the main window is.
void AddReportCommands(CManagerParts& parts, CReportMenuOptions options = {});

}  // namespace manager::reports
