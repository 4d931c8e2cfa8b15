#include "manager/reports/window/report_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPrintDialog>
#include <QPrinter>

#include "manager/shell/manager_context.h"
#include "platform/fs/folder_access.h"
#include "platform/ui/message_box.h"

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
        // The manager works in its own folder, read-only when installed: the dialog then
        // offers the name in the user's home folder.
        const QString start = QString::fromStdString(
            platform::SaveStartPath(suggestedName.toStdString(), QDir::currentPath().toStdString()));
        QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Export PDF"), start,
                                                    QStringLiteral("PDF files (*.pdf)"));
        if (path.isEmpty() || path.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive))
            return path;
        // The dialog asked about the name as typed, not about the file now written: an
        // earlier report of that name (a snapshot that cannot be made again) is asked
        // about here, whichever dialog the desktop gave.
        path += QStringLiteral(".pdf");
        const QFileInfo file(path);
        if (file.exists()) {
            const std::string question =
                file.fileName().toStdString() + " already exists. Do you want to replace it?";
            if (platform::MessageBox(question, kProgramTitle,
                                     platform::MB_YESNO | platform::MB_ICONQUESTION |
                                         platform::MB_DEFBUTTON2) != platform::IDYES) {
                return QString();
            }
        }
        return path;
    };
    return dialogs;
}

}  // namespace manager::reports
