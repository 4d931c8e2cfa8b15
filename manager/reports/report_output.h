#pragma once
// A rendering's pages onto paper: a PDF file (A4 in the report's orientation, the pages'
// own paper), a printer (its paper; a page larger than the paper is scaled down to fit,
// never cut) or an image (a preview, a screenshot). Each may run on any thread.

#include <QImage>
#include <QString>
#include <functional>
#include <stop_token>
#include <string>

#include "manager/reports/layout_pass.h"

class QPrinter;

namespace manager::reports {

// Writes every page; false when stopped. CDataError when the file cannot be made (75: a
// folder missing or closed, no inode left, a quota, no descriptor, an earlier file the
// user may not write) or does not take every byte (61: a full disk or device), with the
// system's reason. An earlier file is replaced (keeping its mode, and its group where the
// user is a member of it) only by a whole new one, so a stop or a failure leaves it as it
// was and nothing beside it; a device or a pipe is written as it is and never removed
// (export_target.h).
bool WritePdf(const CRenderedReport& report, const QString& path, std::stop_token stop = {});

// How a print ended: printed (the print system took the job), stopped before the
// hand-over (nothing sent), or stopped while it was handed over (sent all the same).
enum class CPrintEnd { Printed, Cancelled, SentThoughCancelled };

// What a print takes besides its printer.
struct CPrintRun {
    int from = 0;  // the pages to print (1-based, both included); 0 for the whole report
    int to = 0;
    std::string temporaryFolder;  // for the print's file; "" for the system's temporary folder
    // Told on the printing thread: after each page painted, and before the hand-over.
    std::function<void(int page)> pagePainted;
    std::function<void()> handingOver;
};

// Prints on a printer set up by the caller (destination, copies, paper, sides, the print
// system's options); the printer takes the report's orientation, and a page larger than
// its paper is scaled down to fit. The pages go into a temporary file, and only a whole
// file goes to the print system (print_job.h); a stop before the hand-over sends nothing.
// CDataError (482, with the reason) when the printer refuses to begin, the temporary file
// cannot be made or does not take every byte, or the print system does not take the job,
// as libcups tells the thread that hands it over: this one. A printer the print dialog set
// to print into a file writes that file as it paints.
CPrintEnd PrintReport(const CRenderedReport& report, QPrinter& printer, const CPrintRun& run,
                      std::stop_token stop = {});

// One page as a white image at `dotsPerInch`.
QImage RenderPageImage(const CRenderedReport& report, int index, double dotsPerInch);

// The scale that fits a page of the report onto paper of the given size (twips): 1 when
// it fits, below 1 when the paper is smaller in either direction.
double FitScale(const CRenderedReport& report, double paperWidth, double paperHeight);

}  // namespace manager::reports
