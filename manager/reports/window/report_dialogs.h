#pragma once
// The two questions a report window asks: the printer (QPrintDialog: the printers CUPS
// offers, page range, copies) and the PDF file to export to (a file dialog). Tests
// answer them through these functions instead.

#include <QString>
#include <functional>

class QPrinter;
class QWidget;

namespace manager::reports {

struct CReportDialogs {
    // Sets up the printer for a report of `pages` pages; false when the user cancels.
    std::function<bool(QPrinter& printer, int pages, QWidget* parent)> askPrinter;
    // The file to write, or "" when the user cancels (or will not replace the file that a
    // name typed without ".pdf" comes to).
    std::function<QString(const QString& suggestedName, QWidget* parent)> askPdfFile;

    // The real dialogs.
    static CReportDialogs Standard();
};

}  // namespace manager::reports
