#include "manager/reports/window/report_dialogs.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace manager::reports {

CReportDialogs CReportDialogs::Standard() {
    CReportDialogs dialogs;
    dialogs.askPrinter = [](QPrinter& printer, int pages, QWidget* parent) {
        QPrintDialog dialog(&printer, parent);
        dialog.setMinMax(1, pages);
        dialog.setOptions(QAbstractPrintDialog::PrintPageRange |
                          QAbstractPrintDialog::PrintShowPageSize);
        return dialog.exec() == QDialog::Accepted;
    };
    dialogs.askPdfFile = [](const QString& suggestedName, QWidget* parent) {
        QString path =
            QFileDialog::getSaveFileName(parent, QStringLiteral("Export PDF"), suggestedName,
                                         QStringLiteral("PDF files (*.pdf)"));
        if (!path.isEmpty() && !path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
            path += QStringLiteral(".pdf");
        }
        return path;
    };
    return dialogs;
}

}  // namespace manager::reports
