#pragma once
// The seam between the report commands and the report windows: show report X for this
// run. The report commands hold this interface, so their tests can put a recorder in
// the place of the windows.

#include <string>

#include "manager/reports/run_parameters.h"

namespace manager::reports {

class IReportViewer {
public:
    virtual ~IReportViewer() = default;
    // Shows the report for the run: its set-up, its window, its pages once laid out.
    // Values that do not fit the report's command raise CDataError before any window
    // opens; so does an unknown report. Runs on the GUI thread.
    virtual void ShowReport(const std::string& report, const CRunParameters& run) = 0;
};

}  // namespace manager::reports
