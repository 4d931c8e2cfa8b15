#pragma once
// A rendering's pages onto paper: a PDF file (A4 in the report's orientation, the pages'
// own paper), a printer (its paper; a page larger than the paper is scaled down to fit,
// never cut) or an image (a preview, a screenshot). Each may run on any thread.

#include <QImage>
#include <QString>
#include <stop_token>

#include "manager/reports/layout_pass.h"

class QPrinter;

namespace manager::reports {

// Writes every page; false when stopped. CDataError when the file cannot be made (75: a
// folder missing or closed, no inode left, a quota, no descriptor) or does not take every
// byte (61: a full disk or device), with the system's reason. A file is written beside
// itself and replaces an earlier one (keeping its permissions) only once whole, so a stop
// or a failure leaves the earlier file as it was and nothing beside it; a device or a pipe
// is written as it is and never removed (export_target.h).
bool WritePdf(const CRenderedReport& report, const QString& path, std::stop_token stop = {});

// Prints pages `from` to `to` (1-based, both included; 0 for the whole report) on a
// printer set up by the caller (destination, copies). The printer takes the report's
// orientation. False when stopped; CDataError (482, with the print system's reason) when
// the printer refuses to begin or the print system does not take the job, as libcups
// tells the thread that ends the painting: this one.
bool PrintReport(const CRenderedReport& report, QPrinter& printer, int from = 0, int to = 0,
                 std::stop_token stop = {});

// One page as a white image at `dotsPerInch`.
QImage RenderPageImage(const CRenderedReport& report, int index, double dotsPerInch);

// The scale that fits a page of the report onto paper of the given size (twips): 1 when
// it fits, below 1 when the paper is smaller in either direction.
double FitScale(const CRenderedReport& report, double paperWidth, double paperHeight);

}  // namespace manager::reports
