#pragma once
// The two questions a report window asks: the printer (QPrintDialog: the printers CUPS
// offers, page range, copies) and the PDF file to export to (a file dialog). Tests
// answer them through these functions instead, and hear of a print's progress.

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

    // Told on the printing thread as a print goes: after each page painted and before the
    // hand-over to the print system (tests stop a print there); none in the real ones.
    std::function<void(int page)> pagePrinted;
    std::function<void()> handingOver;

    // The real dialogs.
    static CReportDialogs Standard();
};

}  // namespace manager::reports
