#pragma once
// The report windows: one per report, made on its first showing and kept when the user
// closes it, listed with the main window's windows (arranged by the Window items,
// closed with the main window). Each showing runs the report's set-up on the GUI thread,
// checks the run's values at once, and starts the layout pass in the report's window,
// stopping one still going there.
//
//   CReportWindows windows(context, mainWindow);
//   windows.ShowReport("StockRpt", run);   // CDataError for values that do not fit

#include <QDate>
#include <QLocale>
#include <QPointer>
#include <functional>
#include <map>
#include <string>

#include "manager/reports/report_files.h"
#include "manager/reports/window/report_dialogs.h"
#include "manager/reports/window/report_viewer.h"
#include "manager/reports/window/report_window.h"

namespace manager {
class CManagerContext;
class IManagerWindows;
}  // namespace manager

namespace manager::reports {

struct CReportWindowOptions {
    const CReportFiles* files = nullptr;  // nullptr: the built-in files
    QLocale locale = QLocale::system();
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    std::string spoolFolder;  // "" for the system's temporary folder
    CReportDialogs dialogs = CReportDialogs::Standard();
};

class CReportWindows final : public IReportViewer {
public:
    CReportWindows(CManagerContext& context, IManagerWindows& windows,
                   CReportWindowOptions options = {});

    void ShowReport(const std::string& report, const CRunParameters& run) override;

    // The report's window; nullptr before its first showing.
    CReportWindow* Window(const std::string& report) const;

private:
    CManagerContext& context_;
    IManagerWindows& windows_;
    CReportWindowOptions options_;
    std::map<std::string, QPointer<CReportWindow>> reportWindows_;
};

}  // namespace manager::reports
