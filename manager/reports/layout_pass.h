#pragma once
// The layout pass: a run's rows laid out into pages, page after page into a spool. It
// runs on any thread with a connection of its own, can be stopped between any two rows,
// and reports the rows and pages done. One page is held in memory at a time.
//
// Pagination: the report header and then the page header on page 1; the page header at
// the top and the page footer at the bottom margin of every page; the report footer
// after the last row, on the next page if it does not fit (one without controls prints
// nothing and never starts a page). No section is split: one that does not fit on the
// rest of a page starts the next one. Pages are A4 in the report's
// orientation.

#include <QDate>
#include <QLocale>
#include <functional>
#include <map>
#include <memory>
#include <stop_token>
#include <string>

#include "manager/reports/page_spool.h"
#include "manager/reports/report_command.h"
#include "manager/reports/report_layout.h"
#include "manager/reports/report_setup.h"
#include "manager/reports/run_parameters.h"

namespace platform::odbc {
class Connection;
}

namespace manager::reports {

// A4 in twips.
inline constexpr int kA4ShortSide = 11906;
inline constexpr int kA4LongSide = 16838;

// A finished rendering: the pages and what painting them needs besides.
struct CRenderedReport {
    std::shared_ptr<const CPageSpool> spool;
    bool landscape = false;
    int paperWidth = kA4ShortSide;  // twips
    int paperHeight = kA4LongSide;
    int marginLeft = 0, marginRight = 0, marginTop = 0, marginBottom = 0;
    std::map<std::string, QImage> pictures;  // by image control name
    QString dateText;                        // what "%d" prints

    int PageCount() const { return spool ? spool->PageCount() : 0; }
};

struct CPassProgress {
    int64_t rows = 0;
    int pages = 0;
};

// Everything one run needs, copied so that the pass owns it on its thread.
struct CReportJob {
    CReportLayout layout;
    CReportCommand command;
    CReportSetup setup;
    CRunParameters run;
    std::string connectionText;
    QLocale locale = QLocale::system();
    QDate date = QDate::currentDate();  // what "%d" prints
    std::string spoolFolder;            // "" for the system's temporary folder
};

using ProgressCallback = std::function<void(const CPassProgress&)>;

// Opens the job's connection and lays the report out. Returns nothing when stopped (the
// spool is gone then). Failures raise CDataError (parameters, layout and command that do
// not fit, the spool) or DbError (the database).
std::shared_ptr<const CRenderedReport> RunLayoutPass(const CReportJob& job, std::stop_token stop,
                                                     const ProgressCallback& progress = {});

// The same on a connection the caller opened.
std::shared_ptr<const CRenderedReport> RunLayoutPass(const CReportJob& job,
                                                     platform::odbc::Connection& connection,
                                                     std::stop_token stop,
                                                     const ProgressCallback& progress = {});

}  // namespace manager::reports
